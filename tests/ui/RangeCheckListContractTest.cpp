// The window's check list passes the same range-list contract as the in-memory list, and keeps
// the bytes of texts that are not UTF-8.
#include <QApplication>
#include <gtest/gtest.h>

#include "tests/ranges/RangeListContract.h"
#include "ui/RangeCheckList.h"

namespace {

struct CheckListFactory {
  std::unique_ptr<vantrel::RangeList> Make() { return std::make_unique<vantrel::ui::RangeCheckList>(); }
};

TEST(RangeCheckList, TextThatIsNotUtf8KeepsItsBytesAndShowsReplacementCharacters) {
  vantrel::ui::RangeCheckList list;
  const std::string cp932 = "\x83\x65\x83\x58\x83\x67 10.0.0.1";  // "テスト" in CP932
  list.Append(cp932);
  list.Append("10.0.0.2");
  list.Move(0, 1);
  EXPECT_EQ(list.Text(1), cp932);
  EXPECT_TRUE(list.item(1)->text().contains(QChar::ReplacementCharacter));
  EXPECT_TRUE(list.item(1)->text().endsWith(QStringLiteral(" 10.0.0.1")));
}

}  // namespace

namespace vantrel::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(CheckList, RangeListContract, ::testing::Types<CheckListFactory>);
}  // namespace vantrel::testing

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
