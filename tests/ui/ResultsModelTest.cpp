// The results grid's model on its own, checked throughout by QAbstractItemModelTester.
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

ScanRow Row(int last, std::string name = {}) {
  return {Ipv4Address::FromOctets(192, 168, 0, last), std::move(name)};
}

}  // namespace

class ResultsModelTest : public QObject {
  Q_OBJECT

 private:
  ResultsModel model_;
  QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::QtTest};

 private slots:
  void init() { model_.Clear(); }

  void emptyModelShowsHeadersAndOneEmptyRow() {
    QCOMPARE(model_.columnCount(), 2);
    QCOMPARE(model_.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("ＩＰアドレス"));
    QCOMPARE(model_.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("コンピュータ名"));
    QCOMPARE(Rows(model_), QStringList{","});
  }

  void appendedRowsAndNamesAppearInOrder() {
    QSignalSpy inserted(&model_, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
    model_.Append(std::vector<ScanRow>{Row(1, "pc01")});
    QCOMPARE(Rows(model_), QStringList{"192.168.0.1,pc01"});
    QCOMPARE(inserted.count(), 0);  // the first row takes the empty row's place
    QCOMPARE(changed.count(), 1);

    model_.Append(std::vector<ScanRow>{Row(10), Row(255)});
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.front().at(1).toInt(), 1);
    QCOMPARE(inserted.front().at(2).toInt(), 2);

    model_.SetName(1, "pc10");
    model_.SetName(3, "no such row");
    QCOMPARE(Rows(model_), (QStringList{"192.168.0.1,pc01", "192.168.0.10,pc10", "192.168.0.255,"}));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.back().at(0).toModelIndex(), model_.index(1, 1));

    model_.Clear();
    QCOMPARE(Rows(model_), QStringList{","});
  }
};

VANTREL_UI_TEST_MAIN(ResultsModelTest)
#include "ResultsModelTest.moc"
