// The IPv4 entry field on its own: typing, clamping, moving between boxes, pasting, focus.
#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>

#include "tests/ui/UiTestSupport.h"
#include "ui/AddressEntryField.h"

using vantrel::ui::AddressEntryField;

// Drives the IPv4 entry field with simulated keys, clipboard text and focus changes, then checks
// the text of its four boxes, its 32-bit value and which box holds the focus. Each run builds a
// new Host, shows and activates its window, and gives a widget the focus before sending keys,
// because keys and pastes go to the widget that has it. Nothing carries over between runs except
// the application's clipboard.
class AddressEntryFieldTest : public QObject {
  Q_OBJECT

 private:
  // A window with the field between two plain line edits, so Tab has somewhere to go.
  struct Host {
    QWidget window;
    // Qt's default Tab order is the order of construction, so these three must stay declared as
    // before, field, after. The window owns them as their parent and deletes them.
    QLineEdit* before = new QLineEdit(&window);
    AddressEntryField* field = new AddressEntryField(&window);
    QLineEdit* after = new QLineEdit(&window);
    Host() {
      auto* layout = new QVBoxLayout(&window);
      layout->addWidget(before);
      layout->addWidget(field);
      layout->addWidget(after);
      field->setFixedSize(129, 25);
    }
    // Octet box 0..3 of the field.
    QLineEdit* Box(int index) const { return field->findChild<QLineEdit*>(QStringLiteral("octet%1").arg(index + 1)); }
    QStringList Boxes() const {
      QStringList texts;
      for (int i = 0; i < 4; ++i) texts << Box(i)->text();
      return texts;
    }
  };

 private slots:
  void typing_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("focusedBox");
    QTest::newRow("dotted address") << "192.168.0.1" << QStringList{"192", "168", "0", "1"} << quint32{0xC0A80001} << 3;
    QTest::newRow("three digits move on")
        << "1921681" << QStringList{"192", "168", "1", ""} << quint32{0xC0A80100} << 2;
    // 200 fills its box and moves the focus on by itself, so the dot after it arrives in the empty
    // third box and must not skip it.
    QTest::newRow("dot after three digits is not a second move")
        << "10.200.3" << QStringList{"10", "200", "3", ""} << quint32{0x0AC80300} << 2;
    QTest::newRow("above 255 is clamped") << "300.1" << QStringList{"255", "1", "", ""} << quint32{0xFF010000} << 1;
    QTest::newRow("letters and signs are ignored")
        << "1a0-.x5" << QStringList{"10", "5", "", ""} << quint32{0x0A050000} << 1;
    QTest::newRow("dot in an empty box stays") << ".7" << QStringList{"7", "", "", ""} << quint32{0x07000000} << 0;
    // The first backspace only moves back to "12"; the second deletes the 2, and typing 3 gives
    // "13".
    QTest::newRow("backspace in an empty box moves back")
        << "12.\b\b3" << QStringList{"13", "", "", ""} << quint32{0x0D000000} << 0;
    QTest::newRow("blank boxes read as 0") << "" << QStringList{"", "", "", ""} << quint32{0} << 0;
  }

  void typing() {
    QFETCH(QString, keys);
    QFETCH(QStringList, boxes);
    QFETCH(quint32, value);
    QFETCH(int, focusedBox);
    Host host;
    vantrel::testing::ShowAndActivate(host.window);
    host.field->setFocus(Qt::TabFocusReason);
    vantrel::testing::TypeKeys(keys.toLatin1().constData());
    QCOMPARE(host.Boxes(), boxes);
    QCOMPARE(host.field->Value(), value);
    QCOMPARE(QApplication::focusWidget(), host.Box(focusedBox));
  }

  // The paste starts in the third box yet replaces the 1 and 2 already typed. Outer spaces are
  // dropped and 300 becomes 255, the FF in the value.
  void pasteOfDottedAddressFillsAllFour() {
    Host host;
    vantrel::testing::ShowAndActivate(host.window);
    host.field->setFocus(Qt::TabFocusReason);
    vantrel::testing::TypeKeys("1.2.");
    QApplication::clipboard()->setText(QStringLiteral(" 10.20.300.40 "));
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
    QCOMPARE(host.Boxes(), (QStringList{"10", "20", "255", "40"}));
    QCOMPARE(host.field->Value(), quint32{0x0A14FF28});
  }

  void focusGoesToFirstBlankBoxAndTabLeavesTheField() {
    Host host;
    vantrel::testing::ShowAndActivate(host.window);
    host.field->setFocus(Qt::TabFocusReason);
    vantrel::testing::TypeKeys("10.1");
    host.before->setFocus(Qt::OtherFocusReason);

    QTest::keyClick(host.before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), host.Box(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), host.after);
    // Coming back from behind also lands on the first blank box, not on the last one.
    QTest::keyClick(host.after, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), host.Box(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), host.before);
  }
};

VANTREL_UI_TEST_MAIN(AddressEntryFieldTest)
#include "AddressEntryFieldTest.moc"
