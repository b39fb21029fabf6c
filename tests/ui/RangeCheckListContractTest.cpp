// The window's check list passes the same range-list contract as the in-memory list.
#include <QApplication>
#include <gtest/gtest.h>

#include "tests/ranges/RangeListContract.h"
#include "ui/RangeCheckList.h"

namespace {

struct CheckListFactory {
  std::unique_ptr<vantrel::RangeList> Make() { return std::make_unique<vantrel::ui::RangeCheckList>(); }
};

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
