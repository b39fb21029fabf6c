// An IPv4 entry field: four octet boxes ("octet1" .. "octet4") with dots between them. Its value
// is the 32-bit entry value: octet 1 in the top byte, blank boxes read as 0.
#pragma once

#include <QFrame>
#include <array>
#include <cstdint>

namespace vantrel::ui {

class OctetBox;

class AddressEntryField final : public QFrame {
  Q_OBJECT

 public:
  explicit AddressEntryField(QWidget* parent = nullptr);

  std::uint32_t Value() const;
  // Names the field, and each box as the field's name and its octet's number, for a screen reader.
  void SetAccessibleNames(const QString& name);

 protected:
  // Focus that arrives at the field goes to its first blank box (the first box when none is).
  void focusInEvent(QFocusEvent* event) override;
  // Tab and Shift+Tab leave the field as one stop, whichever box they start from.
  bool focusNextPrevChild(bool next) override;

 private:
  friend class OctetBox;
  OctetBox* At(int index) const;
  // Fills the boxes from pasted text: a whole dotted address fills all four, a shorter dotted
  // text fills from box `from` on, plain digits go into box `from`. Anything else is ignored.
  void Paste(const QString& text, int from);
  // Puts the caret into box `index`; the whole text is selected unless caretAtEnd.
  void FocusBox(int index, bool caretAtEnd);
  // Clamps box `index` to 255 and moves on after its third digit.
  void AfterEdit(int index);

  std::array<OctetBox*, 4> boxes_{};
};

}  // namespace vantrel::ui
