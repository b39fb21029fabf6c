/*
 * An entry field for an IPv4 address, made of four one-octet line edits that behave as one
 * control. The frame is the tab stop and hands focus on to a box; the boxes catch the keys that
 * cross their borders and call back into the field to move focus, paste or tidy up after an edit.
 * The text of the boxes is the only state, and the address is computed from it on request. Boxes
 * are numbered from 0 at the left, the highest octet.
 */
#include "ui/AddressEntryField.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace vantrel::ui {
namespace {

constexpr int kMaxOctet = 255;
constexpr int kDigitsPerBox = 3;
constexpr int kLastBox = 3;

bool IsDigitText(const QString& text) {
  return text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

}  // namespace

// One octet: up to three digits, 0..255.
class OctetBox final : public QLineEdit {
 public:
  OctetBox(AddressEntryField* field, int index) : QLineEdit(field), field_(field), index_(index) {
    setObjectName(QStringLiteral("octet%1").arg(index + 1));
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setMaxLength(kDigitsPerBox);
    // The pattern limits only the characters and their number, so 999 can be typed; AfterEdit
    // brings it down to 255.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
    // The field is the tab stop; a box takes focus only from a click or from the field.
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(false);
    // textEdited is not emitted for setText(), so the correction AfterEdit makes does not call it
    // again.
    connect(this, &QLineEdit::textEdited, this, [this] { field_->AfterEdit(index_); });
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Taken before QLineEdit sees it, so that a whole dotted address can be spread over the boxes.
    if (event->matches(QKeySequence::Paste)) {
      field_->Paste(QApplication::clipboard()->text(), index_);
      return;
    }
    const QString text = event->text();
    // Shift still counts as plain; Ctrl and Alt combinations skip the character filters below, so
    // shortcuts such as copy reach QLineEdit.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain && text == QLatin1String(".")) {
      // An empty box swallows the dot: after typing 192 focus has already moved on, and the dot
      // typed next must not skip the empty box it moved to.
      if (!this->text().isEmpty() && index_ < kLastBox) field_->FocusBox(index_ + 1, false);
      return;
    }
    // At the left edge Backspace only moves to the end of the previous box; the next press deletes
    // there.
    if (event->key() == Qt::Key_Backspace && cursorPosition() == 0 && !hasSelectedText()) {
      if (index_ > 0) field_->FocusBox(index_ - 1, true);
      return;
    }
    if (event->key() == Qt::Key_Left && plain && cursorPosition() == 0 && index_ > 0) {
      field_->FocusBox(index_ - 1, true);
      return;
    }
    if (event->key() == Qt::Key_Right && plain && cursorPosition() == this->text().size() && index_ < kLastBox) {
      field_->FocusBox(index_ + 1, false);
      // FocusBox has selected the whole text; setting the caret drops the selection and continues
      // from the left edge.
      field_->At(index_ + 1)->setCursorPosition(0);
      return;
    }
    if (plain && IsDigitText(text) && this->text().size() == kDigitsPerBox && !hasSelectedText() &&
        cursorPosition() == kDigitsPerBox) {
      // A full box passes the digit on to the next one, as typing runs on.
      if (index_ < kLastBox) {
        // FocusBox selects the next box's text, so the insert replaces it. In the last box the
        // digit is dropped.
        field_->FocusBox(index_ + 1, false);
        field_->At(index_ + 1)->insert(text);
        field_->AfterEdit(index_ + 1);
      }
      return;
    }
    if (plain && !text.isEmpty() && text.at(0).isPrint() && !IsDigitText(text)) {
      return;  // letters and signs are not part of an address
    }
    QLineEdit::keyPressEvent(event);
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu* menu = createStandardContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
      // The standard action would paste into this box alone; its connections are removed so that
      // the menu pastes the same way as the keyboard.
      disconnect(paste, &QAction::triggered, nullptr, nullptr);
      connect(paste, &QAction::triggered, this, [this] { field_->Paste(QApplication::clipboard()->text(), index_); });
    }
    menu->popup(event->globalPos());
  }

 private:
  AddressEntryField* field_;
  int index_;
};

AddressEntryField::AddressEntryField(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setLineWidth(1);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::IBeamCursor);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(0);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      auto* dot = new QLabel(QStringLiteral("."), this);
      dot->setAlignment(Qt::AlignCenter);
      dot->setFixedWidth(5);
      layout->addWidget(dot);
    }
    auto* box = new OctetBox(this, i);
    box->setMinimumWidth(10);
    boxes_[static_cast<std::size_t>(i)] = box;
    layout->addWidget(box, 1);
  }
}

std::uint32_t AddressEntryField::Value() const {
  std::uint32_t value = 0;
  for (const OctetBox* box : boxes_) {
    value = (value << 8) | static_cast<std::uint32_t>(box->text().toInt() & 255);
  }
  return value;
}

OctetBox* AddressEntryField::At(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }

// Four parts fill the field from the first box wherever the caret is; two or three start at box
// `from`, and parts past the last box are dropped. "10.300" pasted at box 1 sets boxes 1 and 2 to
// 10 and 255. Text of any other form, apart from one to three digits, changes nothing.
void AddressEntryField::Paste(const QString& text, int from) {
  const QString trimmed = text.trimmed();
  // Parts after the first may be empty, so "10." matches and clears the box after the 10.
  static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{0,3}){1,3}$"));
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
  if (dotted.match(trimmed).hasMatch()) {
    const QStringList parts = trimmed.split(QLatin1Char('.'));
    const int first = parts.size() == 4 ? 0 : from;
    int box = first;
    for (const QString& part : parts) {
      if (box > kLastBox) break;
      At(box)->setText(part.toInt() > kMaxOctet ? QString::number(kMaxOctet) : part);
      ++box;
    }
    // The loop leaves `box` one past the last box filled.
    FocusBox(box - 1, true);
  } else if (digits.match(trimmed).hasMatch()) {
    At(from)->insert(trimmed.left(kDigitsPerBox));
    AfterEdit(from);
  }
}

// Goes to the first empty box, or to the first box when all are filled.
void AddressEntryField::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  int target = 0;
  for (int i = 0; i <= kLastBox; ++i) {
    if (At(i)->text().isEmpty()) {
      target = i;
      break;
    }
  }
  FocusBox(target, false);
}

// QWidget passes Tab from a child to its parent, so this also serves the boxes. The search starts
// at the field, not at the focused box: Shift+Tab would otherwise land on the field, whose
// focusInEvent puts focus back into a box. Coming round to the field again means no other widget
// qualifies, and Qt's own handling takes over.
bool AddressEntryField::focusNextPrevChild(bool next) {
  QWidget* candidate = this;
  for (;;) {
    candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    if (candidate == this || candidate == nullptr) return QFrame::focusNextPrevChild(next);
    const bool takesTab = (candidate->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    if (!isAncestorOf(candidate) && takesTab && candidate->isEnabled() && candidate->isVisibleTo(window()) &&
        candidate->window() == window()) {
      candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
}

// Selecting the text lets the next digit replace the old octet; the caret at the end suits moves
// backwards, where typing or deleting continues.
void AddressEntryField::FocusBox(int index, bool caretAtEnd) {
  OctetBox* box = At(index);
  box->setFocus(Qt::OtherFocusReason);
  if (caretAtEnd) {
    box->deselect();
    box->setCursorPosition(static_cast<int>(box->text().size()));
  } else {
    box->selectAll();
  }
}

// 300 becomes 255, and as setText() leaves the caret at the end, focus then moves on. 25 stays,
// since a third digit may follow, and so does a full box edited in the middle.
void AddressEntryField::AfterEdit(int index) {
  OctetBox* box = At(index);
  if (box->text().toInt() > kMaxOctet) box->setText(QString::number(kMaxOctet));
  if (box->text().size() == kDigitsPerBox && box->cursorPosition() == kDigitsPerBox && index < kLastBox) {
    FocusBox(index + 1, false);
  }
}

void AddressEntryField::SetAccessibleNames(const QString& name) {
  setAccessibleName(name);
  for (int i = 0; i < static_cast<int>(boxes_.size()); ++i)
    boxes_[static_cast<std::size_t>(i)]->setAccessibleName(QStringLiteral("%1 第%2オクテット").arg(name).arg(i + 1));
}

}  // namespace vantrel::ui
