// The window's range list model and view: the model follows every change of the list (the list's
// contract runs with the model and Qt's model checker watching), the view shows what the list
// holds, and the selection and check marks go both ways between the view and the list.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QItemSelectionModel>

#include "tests/ranges/RangeListContract.h"
#include "ui/RangeListModel.h"
#include "ui/RangeListView.h"

namespace vantrel::testing {
namespace {

struct WatchedList {
  RangeList& List() { return list; }
  RangeList list;
  ui::RangeListModel model{list};
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// The rows as the view shows them, "*" for a checked box, as ListItems writes the list.
std::vector<std::string> ShownItems(const QAbstractItemModel& model) {
  std::vector<std::string> items;
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, 0);
    items.push_back(index.data().toString().toStdString() +
                    (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? "*" : ""));
  }
  return items;
}

int ViewSelection(const ui::RangeListView& view) {
  const QModelIndexList rows = view.selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

TEST(RangeListView, ShowsTheListThroughEveryEditAndFollowsItsSelection) {
  WatchedList watched;
  ui::RangeListView view{watched.model};
  RangeList& list = watched.List();
  const auto expectShown = [&](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(ShownItems(*view.model()), ListItems(list));
    EXPECT_EQ(ViewSelection(view), list.SelectedIndex());
  };
  FillList(list, {"A*", "B", "C", "D*"}, 1);
  expectShown("filled");
  list.Move(1, 3);
  expectShown("moved down");
  list.Move(3, 0);
  expectShown("moved up");
  list.Delete(2);
  expectShown("deleted another");
  list.Delete(0);
  expectShown("deleted the selected");
  list.Append(RangeItem("E", true));
  list.SetChecked(0, true);
  list.SetSelectedIndex(2);
  expectShown("appended, checked, selected");
  list.Assign({RangeItem("F"), RangeItem("G", true)});
  expectShown("assigned");
  list.Clear();
  expectShown("cleared");
}

TEST(RangeListView, ClicksAndCheckBoxesEditTheList) {
  WatchedList watched;
  ui::RangeListView view{watched.model};
  RangeList& list = watched.List();
  FillList(list, {"A", "B*", "C"}, -1);
  view.selectionModel()->setCurrentIndex(view.model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(list.SelectedIndex(), 2);
  EXPECT_TRUE(view.model()->setData(view.model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(view.model()->setData(view.model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(ListItems(list), (std::vector<std::string>{"A*", "B", "C"}));
  view.selectionModel()->clearSelection();
  EXPECT_EQ(list.SelectedIndex(), -1);
}

TEST(RangeListView, TextThatIsNotUtf8KeepsItsBytesAndShowsReplacementCharacters) {
  WatchedList watched;
  ui::RangeListView view{watched.model};
  RangeList& list = watched.List();
  const std::string cp932 = "\x83\x65\x83\x58\x83\x67 10.0.0.1";  // "テスト" in CP932
  list.Append(cp932);
  list.Append("10.0.0.2");
  list.Move(0, 1);
  EXPECT_EQ(list.Text(1), cp932);
  const QString shown = view.model()->index(1, 0).data().toString();
  EXPECT_TRUE(shown.contains(QChar::ReplacementCharacter));
  EXPECT_TRUE(shown.endsWith(QStringLiteral(" 10.0.0.1")));
}

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Watched, RangeListContract, ::testing::Types<WatchedList>);

}  // namespace vantrel::testing

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
