// The results grid's model on its own, checked throughout by QAbstractItemModelTester. The test
// plays the scan driver: it hands the model rows and names through the row events, and nothing
// else; no driver stands behind the model.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <vector>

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
  ResultsModel model_;
  QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::QtTest};

  // Hands the rows over from a buffer of their own that is gone once the event has returned, as
  // the driver's rows are only lent for the call.
  void Append(std::size_t first, std::initializer_list<ScanRow> rows) {
    std::vector<ScanRow> lent(rows);
    model_.RowsAppended(first, lent);
    lent.assign(lent.size(), Row(0, "overwritten"));
  }

 private slots:
  void init() { model_.RowsCleared(); }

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
    Append(0, {Row(1, "pc01")});
    QCOMPARE(Rows(model_), QStringList{"192.168.0.1,pc01"});
    QCOMPARE(inserted.count(), 0);  // the first row takes the empty row's place
    QCOMPARE(changed.count(), 1);

    Append(1, {Row(10), Row(255)});
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.front().at(1).toInt(), 1);
    QCOMPARE(inserted.front().at(2).toInt(), 2);

    model_.NameFound(1, "pc10");
    model_.NameFound(3, "nowhere");  // no such row: ignored
    QCOMPARE(Rows(model_), (QStringList{"192.168.0.1,pc01", "192.168.0.10,pc10", "192.168.0.255,"}));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.back().at(0).toModelIndex(), model_.index(1, 1));

    model_.RowsCleared();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(Rows(model_), QStringList{","});
  }

  // A batch of several rows into the empty grid: the first takes the empty row's place, the rest
  // are inserted after it in one go. Rows the model holds already, or none, change nothing.
  void batchesFillTheEmptyRowFirstAndOnlyNewRowsCount() {
    QSignalSpy inserted(&model_, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
    Append(0, {Row(1), Row(2), Row(3)});
    QCOMPARE(Rows(model_), (QStringList{"192.168.0.1,", "192.168.0.2,", "192.168.0.3,"}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.back().at(1).toInt(), 1);
    QCOMPARE(inserted.back().at(2).toInt(), 2);

    Append(3, {});  // nothing new: no signal
    Append(1, {Row(2), Row(3)});
    QCOMPARE(inserted.count(), 1);
    Append(2, {Row(3), Row(4)});  // only row 3 is new
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted.back().at(1).toInt(), 3);
    QCOMPARE(inserted.back().at(2).toInt(), 3);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(Rows(model_), (QStringList{"192.168.0.1,", "192.168.0.2,", "192.168.0.3,", "192.168.0.4,"}));
  }
};

VANTREL_UI_TEST_MAIN(ResultsModelTest)
#include "ResultsModelTest.moc"
