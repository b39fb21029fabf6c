// The results grid's model on its own, checked throughout by QAbstractItemModelTester. The test
// plays the scan driver: it owns the rows, changes them, then tells the model as the events do.
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "tests/ui/UiTestSupport.h"
#include "ui/ResultsGrid.h"

using vantrel::Ipv4Address;
using vantrel::ScanRow;
using vantrel::ui::ResultsModel;

namespace {

// The model's rows as "address,name".
QStringList Rows(const ResultsModel& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row)
    rows << model.index(row, 0).data().toString() + "," + model.index(row, 1).data().toString();
  return rows;
}

ScanRow Row(int last, std::string name = {}) { return {Ipv4Address::FromOctets(192, 168, 0, last), std::move(name)}; }

}  // namespace

class ResultsModelTest : public QObject {
  Q_OBJECT

 private:
  std::vector<ScanRow> rows_;  // the driver's rows
  ResultsModel model_{[this] { return std::span<const ScanRow>(rows_); }};
  QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::QtTest};

  void Append(std::initializer_list<ScanRow> rows) {
    rows_.insert(rows_.end(), rows);
    model_.RowsAppended();
  }

 private slots:
  void init() {
    rows_.clear();
    model_.RowsCleared();
  }

  void emptyModelShowsHeadersAndOneEmptyRow() {
    QCOMPARE(model_.columnCount(), 2);
    QCOMPARE(model_.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("ＩＰアドレス"));
    QCOMPARE(model_.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("コンピュータ名"));
    QCOMPARE(Rows(model_), QStringList{","});
  }

  void appendedRowsAndNamesAppearInOrder() {
    QSignalSpy inserted(&model_, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model_, &QAbstractItemModel::modelReset);
    Append({Row(1, "pc01")});
    QCOMPARE(Rows(model_), QStringList{"192.168.0.1,pc01"});
    QCOMPARE(inserted.count(), 0);  // the first row takes the empty row's place
    QCOMPARE(changed.count(), 1);

    Append({Row(10), Row(255)});
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.front().at(1).toInt(), 1);
    QCOMPARE(inserted.front().at(2).toInt(), 2);

    rows_[1].name = "pc10";
    model_.NameChanged(1);
    model_.NameChanged(3);  // no such row
    QCOMPARE(Rows(model_), (QStringList{"192.168.0.1,pc01", "192.168.0.10,pc10", "192.168.0.255,"}));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.back().at(0).toModelIndex(), model_.index(1, 1));

    rows_.clear();
    model_.RowsCleared();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(Rows(model_), QStringList{","});
  }

  // The driver changes its rows before the event comes: until then the views see what they were
  // told of, and nothing reads past the rows the driver still holds.
  void rowsCountOnlyOnceAnnounced() {
    QSignalSpy inserted(&model_, &QAbstractItemModel::rowsInserted);
    Append({Row(1), Row(2)});
    rows_.push_back(Row(3));
    QCOMPARE(Rows(model_), (QStringList{"192.168.0.1,", "192.168.0.2,"}));
    model_.RowsAppended();
    QCOMPARE(Rows(model_), (QStringList{"192.168.0.1,", "192.168.0.2,", "192.168.0.3,"}));
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted.back().at(1).toInt(), 2);
    QCOMPARE(inserted.back().at(2).toInt(), 2);
    model_.RowsAppended();  // nothing new: no signal
    QCOMPARE(inserted.count(), 2);

    rows_.clear();  // the reset has not come yet
    QCOMPARE(model_.rowCount(), 3);
    QCOMPARE(model_.index(2, 0).data().toString(), QString());
    model_.RowsCleared();
    QCOMPARE(Rows(model_), QStringList{","});
  }
};

VANTREL_UI_TEST_MAIN(ResultsModelTest)
#include "ResultsModelTest.moc"
