// The table model over a real data set: lazy fetching, consistency under Qt's model
// tester, cell colours, editing rules.
#include "GridTestEnv.h"

#include "platform/db/Query.h"
#include "platform/grid/DataSetModel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::grid;
using zelvo::gridtest::GRID_ROWS;
using zelvo::gridtest::GridDb;

namespace {

// ";;#" makes a zero quantity show nothing, and FLAG is drawn from a check image, not as text.
Columns testColumns()
{
    ColumnDef id(QStringLiteral("ID"), QStringLiteral("Код"), 50);
    ColumnDef name(QStringLiteral("NAME"), QStringLiteral("Товар|Наименование"), 160);
    ColumnDef price(QStringLiteral("PRICE"), QStringLiteral("Товар|Цена"), 70);
    price.displayFormat = QStringLiteral("0.00");
    ColumnDef qty(QStringLiteral("QTY"), QStringLiteral("Заявка"), 60);
    qty.displayFormat = QStringLiteral(";;#");
    qty.readOnly = false;
    ColumnDef d(QStringLiteral("D"), QStringLiteral("Дата"), 80);
    ColumnDef flag(QStringLiteral("FLAG"), QStringLiteral("Отм."), 40);
    flag.makeCheckImage();
    return {id, name, price, qty, d, flag};
}

// Rolls back what a test wrote, so the shared table stays as built.
struct Rollback {
    // rollbackRetaining keeps the shared transaction open for the next test in the process.
    ~Rollback() { GridDb::instance().tr().rollbackRetaining(); }
};

} // namespace

TEST(DataSetModel, PassesModelTesterThroughFetchEditInsertRemoveAndReopen)
{
    Rollback rollback;
    auto ds = GridDb::instance().dataSet();
    DataSetModel model(ds.get());
    model.setColumns(testColumns());
    model.setFetchChunk(300);
    // Fatal mode aborts on the first inconsistency the tester sees in any signal below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // With 300-row fetch chunks, opening reads fewer rows than the table holds; the fetchMore loop
    // then reads the rest.
    ds->open();
    EXPECT_GT(model.rowCount(), 0);
    EXPECT_LT(model.rowCount(), GRID_ROWS) << "opening must not read the whole table";
    while (model.canFetchMore({}))
        model.fetchMore({});
    EXPECT_EQ(model.rowCount(), GRID_ROWS);
    // Row 41 is ID 42, with price 0.42 shown as "0,42" and an even ID, so QTY is NULL and shows as
    // empty. Row 40 is ID 41, with QTY 20.5.
    EXPECT_EQ(model.index(41, 1).data().toString(), QStringLiteral("Товар 00042"));
    EXPECT_EQ(model.index(41, 2).data().toString(), QStringLiteral("0,42"));
    EXPECT_EQ(model.index(41, 3).data().toString(), QString()) << "NULL quantity";
    EXPECT_EQ(model.index(40, 3).data().toString(), QStringLiteral("20,5"));

    // Edit through the data set: the row changes in place.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ds->setRecNo(10);
    ds->edit();
    ds->setFieldValue(QStringLiteral("QTY"), 3.0);
    EXPECT_EQ(model.index(10, 3).data().toString(), QStringLiteral("3")) << "the edit buffer shows while editing";
    // After post() the model must have signalled dataChanged, and the row keeps the posted value.
    ds->post();
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(model.index(10, 3).data().toString(), QStringLiteral("3"));

    // Insert and remove rows in the middle: the tester checks neighbours before and after.
    ds->setRecNo(20);
    // The new row goes in at record 20, so the old row 20, ID 21, moves down to 21. Removing
    // record 5, ID 6, moves ID 7 up to row 5.
    ds->insert();
    ds->setFieldValue(QStringLiteral("ID"), 900001);
    ds->setFieldValue(QStringLiteral("NAME"), QStringLiteral("Новый"));
    ds->post();
    EXPECT_EQ(model.rowCount(), GRID_ROWS + 1);
    EXPECT_EQ(model.index(20, 1).data().toString(), QStringLiteral("Новый"));
    EXPECT_EQ(model.index(21, 1).data().toString(), QStringLiteral("Товар 00021"));
    ds->setRecNo(5);
    ds->remove();
    EXPECT_EQ(model.rowCount(), GRID_ROWS);
    EXPECT_EQ(model.index(5, 0).data().toInt(), 7);

    // Reopen with another order: rows go and come, columns stay.
    ds->close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 6);
    ds->setSelectSql(QStringLiteral("select ID, NAME, PRICE, QTY, D, FLAG from T_GRID order by ID desc"));
    ds->open();
    ASSERT_GT(model.rowCount(), 0);
    EXPECT_EQ(model.index(0, 0).data().toInt(), 900001);
}

TEST(DataSetModel, ColumnsFollowFieldNamesNotPositions)
{
    auto ds = GridDb::instance().dataSet();
    DataSetModel model(ds.get());
    Columns cols = testColumns();
    cols.push_back(ColumnDef(QStringLiteral("NO_SUCH_FIELD"), QStringLiteral("Нет"), 30));
    model.setColumns(cols);
    ds->open();
    // Columns find their field by name. A column with an unknown field gets -1 and shows nothing,
    // and the header keeps the full '|' title.
    EXPECT_EQ(model.fieldIndex(0), ds->fieldIndex(QStringLiteral("ID")));
    EXPECT_EQ(model.fieldIndex(6), -1);
    EXPECT_FALSE(model.index(0, 6).data().isValid()) << "a column without a field shows nothing";
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Товар|Наименование"));
    EXPECT_EQ(model.index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight)
        << "numbers are right-aligned";
    EXPECT_EQ(model.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
}

TEST(DataSetModel, CellStyleHookAndCheckImageColumns)
{
    auto ds = GridDb::instance().dataSet();
    DataSetModel model(ds.get());
    Columns cols = testColumns();
    cols[2].color = QColor(Qt::yellow);
    cols[2].font = QFont(QStringLiteral("DejaVu Sans"), 10, QFont::Bold);
    model.setColumns(cols);
    int calls = 0;
    // Like the price list: a flagged line gets its colour on every cell.
    model.setCellStyleHook([&](int row, int, CellStyle& s) {
        ++calls;
        // Row 6 is ID 7, a multiple of 7, so FLAG is 1 there and the hook colours every cell of
        // that row.
        if (ds->value(row, QStringLiteral("FLAG")).toInt() != 0) {
            s.background = QColor(0xff, 0xe0, 0xe0);
            s.foreground = Qt::darkRed;
        }
    });
    ds->open();
    ds->setRecNo(20); // fetches up to it
    // Row 6 is ID 7 (flagged), row 5 is ID 6.
    EXPECT_EQ(model.index(6, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0xff, 0xe0, 0xe0));
    EXPECT_EQ(model.index(6, 4).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::darkRed));
    EXPECT_FALSE(model.index(5, 1).data(Qt::BackgroundRole).isValid());
    // The hook leaves row 5 alone, so column 2 keeps its own colour and font. Column 1 has
    // neither, and gets invalid values.
    EXPECT_EQ(model.index(5, 2).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::yellow))
        << "the column's own colour where the hook leaves it";
    EXPECT_TRUE(model.index(5, 2).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model.index(5, 1).data(Qt::FontRole).isValid());

    calls = 0;
    // Asking for three roles of one cell may call the hook only once.
    for (int role : {int(Qt::BackgroundRole), int(Qt::ForegroundRole), int(Qt::FontRole)})
        model.index(3, 3).data(role);
    EXPECT_EQ(calls, 1) << "one hook call per cell, not per role";

    // Image column: "1" shows image 0, anything else nothing; no text.
    EXPECT_EQ(model.index(6, 5).data(DataSetModel::ImageIndexRole).toInt(), 0);
    EXPECT_EQ(model.index(5, 5).data(DataSetModel::ImageIndexRole).toInt(), -1);
    EXPECT_FALSE(model.index(6, 5).data(Qt::DisplayRole).isValid());
    EXPECT_EQ(model.displayText(6, 5), QStringLiteral("1")) << "exports still get the value";
}

TEST(DataSetModel, EditingOnlyInChosenColumnsAndThroughTheDataSet)
{
    Rollback rollback;
    auto& g = GridDb::instance();
    auto ds = g.dataSet();
    DataSetModel model(ds.get());
    Columns cols = testColumns();
    // The FLAG column becomes a writable check box, with its images removed.
    cols[5].kind = ColumnKind::CheckBox;
    cols[5].imageKeys.clear();
    cols[5].readOnly = false;
    model.setColumns(cols);
    ds->open();
    // One fetch is enough for rows 2 to 6, which are used below.
    model.fetchMore({});

    const QModelIndex qty = model.index(2, 3), name = model.index(2, 1), flag = model.index(2, 5);
    // A cell is editable only when the model is editable and its column is not read-only. NAME
    // stays read-only even after setEditable(true).
    EXPECT_FALSE(model.flags(qty) & Qt::ItemIsEditable) << "a read-only grid edits nothing";
    EXPECT_FALSE(model.setData(qty, QStringLiteral("5")));
    model.setEditable(true);
    EXPECT_TRUE(model.flags(qty) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(name) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(name, QStringLiteral("Другое")));
    EXPECT_TRUE(model.flags(flag) & Qt::ItemIsUserCheckable);

    // Typed text with a comma is a number; it is posted by the modify statement.
    ASSERT_TRUE(model.setData(qty, QStringLiteral("12,5")));
    EXPECT_EQ(ds->state(), db::DataSet::Browse);
    EXPECT_DOUBLE_EQ(db::SelectValue(g.db(), g.tr(), QStringLiteral("select QTY from T_GRID where ID = 3")).toDouble(),
                     12.5);
    EXPECT_EQ(qty.data().toString(), QStringLiteral("12,5"));

    QSignalSpy errors(&model, &DataSetModel::errorOccurred);
    // Text that is no number is refused with one errorOccurred naming the text, and the stored
    // value stays 12.5.
    EXPECT_FALSE(model.setData(qty, QStringLiteral("12,5абв")));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0][0].toString().contains(QStringLiteral("12,5абв")));
    EXPECT_EQ(qty.data().toString(), QStringLiteral("12,5"));

    // Clearing the cell stores NULL.
    ASSERT_TRUE(model.setData(qty, QString()));
    EXPECT_TRUE(db::SelectValue(g.db(), g.tr(), QStringLiteral("select QTY from T_GRID where ID = 3")).isNull());

    // A check maps to FLAG 1 in the database and reads back as Checked.
    ASSERT_TRUE(model.setData(flag, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(db::SelectValue(g.db(), g.tr(), QStringLiteral("select FLAG from T_GRID where ID = 3")).toInt(), 1);
    EXPECT_EQ(flag.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // A failing post is reported, and the row is not left half-edited.
    ds->setModifySql(QStringLiteral("update T_GRID set QTY = :QTY where ID = :OLD_ID and NO_SUCH_COLUMN = 1"));
    errors.clear();
    EXPECT_FALSE(model.setData(model.index(4, 3), QStringLiteral("7")));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(ds->state(), db::DataSet::Browse);
    EXPECT_EQ(model.index(4, 3).data().toString(), QStringLiteral("2,5"));

    // The window's own commit (the price list calls a procedure instead).
    QVariant seen;
    int seenRow = -1;
    // With a commit hook set, setData() hands it the row, the column and the parsed value. "4.25"
    // with a dot parses to 4.25, and the hook's true counts as success, leaving the data set in
    // Browse.
    model.setCommitEditHook([&](int row, int column, const QVariant& v) {
        seenRow = row;
        seen = v;
        EXPECT_EQ(column, 3);
        return true;
    });
    ASSERT_TRUE(model.setData(model.index(6, 3), QStringLiteral("4.25")));
    EXPECT_EQ(seenRow, 6);
    EXPECT_DOUBLE_EQ(seen.toDouble(), 4.25);
    EXPECT_EQ(ds->state(), db::DataSet::Browse);
}
