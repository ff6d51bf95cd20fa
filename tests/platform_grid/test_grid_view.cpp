// The grid widget: lazy first screen, current-row sync, title clicks and sort markers,
// in-cell editing, layout files, spreadsheet export and a picture of it all.
#include "GridTestEnv.h"

#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/XlsxExport.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::grid;
using zelvo::gridtest::GRID_ROWS;
using zelvo::gridtest::GridDb;

namespace {

// Builds the seven columns the tests use, indexed 0 ID, 1 NAME, 2 PRICE, 3 QTY, 4 D, 5 FLAG, 6
// GRP; the tests below address them by these numbers. A "|" in a title splits it into two title
// levels, so NAME and PRICE share the upper title "Товар".
Columns viewColumns()
{
    ColumnDef id(QStringLiteral("ID"), QStringLiteral("Код"), 50);
    ColumnDef name(QStringLiteral("NAME"), QStringLiteral("Товар|Наименование"), 150);
    ColumnDef price(QStringLiteral("PRICE"), QStringLiteral("Товар|Цена"), 70);
    price.displayFormat = QStringLiteral("0.00");
    ColumnDef qty(QStringLiteral("QTY"), QStringLiteral("Текущая заявка"), 70);
    qty.displayFormat = QStringLiteral(";;#");
    // QTY is the only column made writable, which InCellEditingOnlyInChosenColumns relies on when
    // it edits column 3 and is refused in column 1.
    qty.readOnly = false;
    qty.font = QFont(QApplication::font().family(), QApplication::font().pointSize(), QFont::Bold);
    ColumnDef d(QStringLiteral("D"), QStringLiteral("Дата"), 80);
    d.alignment = Qt::AlignHCenter;
    ColumnDef flag(QStringLiteral("FLAG"), QStringLiteral("Отм."), 40);
    // Tag 3 is what RendersToPicture passes to useCheckImagesForTag, which turns this column into
    // an image column.
    flag.tag = 3;
    ColumnDef grp(QStringLiteral("GRP"), QStringLiteral("Группа"), 90);
    return {id, name, price, qty, d, flag, grp};
}

// Its destructor undoes the shared transaction's changes when the test's scope ends, including the
// early return of a failed ASSERT, so the quantity written by the editing test does not reach
// later tests.
struct Rollback {
    ~Rollback() { GridDb::instance().tr().rollbackRetaining(); }
};

// Reads one archive entry into memory with libzip. An archive that does not open, or a missing
// entry, gives an empty array, which callers check with ASSERT_FALSE(isEmpty()).
QByteArray unzipEntry(const QString& file, const char* entry)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(z, entry, 0, &st) == 0) {
        if (zip_file_t* f = zip_fopen(z, entry, 0)) {
            // The buffer is sized from the size zip_stat reports for the entry before it is read.
            out.resize(qsizetype(st.size));
            zip_fread(f, out.data(), st.size);
            zip_fclose(f);
        }
    }
    // Reached on every path once the archive has opened, whether or not the entry was found.
    zip_close(z);
    return out;
}

// Draws a 14 by 14 green tick on a transparent background with two antialiased lines;
// RendersToPicture supplies it as the image list for the FLAG column.
QPixmap tickImage()
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 128, 0), 2.5));
    p.drawLine(2, 7, 6, 11);
    p.drawLine(6, 11, 12, 2);
    return pm;
}

} // namespace

TEST(DataGrid, FirstScreenFetchesAChunkAndScrollingFetchesMore)
{
    auto ds = GridDb::instance().dataSet();
    DataGrid grid;
    grid.setDataSet(ds.get());
    grid.setColumns(viewColumns());
    grid.resize(700, 400);
    grid.show();
    ds->open();
    QApplication::processEvents();
    const int first = grid.model()->rowCount();
    EXPECT_GT(first, 10) << "the first screen is filled";
    // The upper bound of two fetch chunks tells lazy reading from reading the whole table.
    EXPECT_LE(first, 2 * grid.dataModel()->fetchChunk()) << "but not by reading everything";
    EXPECT_FALSE(ds->allFetched());

    int before = first;
    // Each pass scrolls to the bottom and lets the view ask for its next chunk. The cap of 100
    // passes makes a grid that stops fetching fail on the row count instead of looping forever.
    for (int i = 0; i < 100 && !ds->allFetched(); ++i) {
        grid.scrollToBottom();
        QApplication::processEvents();
        // Only the first pass checks growth; the later passes just read on to the end.
        if (i == 0) {
            EXPECT_GT(grid.model()->rowCount(), before) << "scrolling to the end fetches the next chunk";
        }
    }
    EXPECT_EQ(grid.model()->rowCount(), GRID_ROWS);
}

TEST(DataGrid, CurrentRowFollowsTheDataSetAndMovesIt)
{
    auto ds = GridDb::instance().dataSet();
    DataGrid grid;
    grid.setDataSet(ds.get());
    grid.setColumns(viewColumns());
    grid.resize(700, 400);
    grid.show();
    ds->open();
    QApplication::processEvents();
    EXPECT_EQ(grid.currentRow(), 0);

    QSignalSpy moved(&grid, &DataGrid::currentRowChanged);
    // Row 1500 lies past the first chunk, so following the data set makes the grid read up to that
    // row.
    ds->setRecNo(1500); // beyond the fetched rows
    EXPECT_EQ(grid.currentRow(), 1500);
    EXPECT_EQ(grid.currentIndex().row(), 1500);
    EXPECT_FALSE(moved.isEmpty());

    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(ds->recNo(), 1501);
    // Moving the grid moves the data set too. IDs run one above row numbers, so row 7 holds ID 8.
    grid.setCurrentIndex(grid.model()->index(7, 2));
    EXPECT_EQ(ds->recNo(), 7);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ID")).toInt(), 8);

    ds->locate(QStringLiteral("NAME"), QStringLiteral("Товар 00100"));
    // The same numbering puts "Товар 00100" at row 99.
    EXPECT_EQ(grid.currentRow(), 99);

    // Reopening lands on the first row again.
    ds->close();
    ds->open();
    QApplication::processEvents();
    EXPECT_EQ(grid.currentRow(), 0);

    // With several rows selectable, selectedRows includes the current row 0 and comes back in
    // ascending order, although row 9 was selected before row 4.
    grid.setMultiSelect(true);
    grid.selectionModel()->select(grid.model()->index(9, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid.selectionModel()->select(grid.model()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(grid.selectedRows(), (QVector<int>{0, 4, 9}));
}

TEST(DataGrid, TitleClicksAndSortMarkers)
{
    auto ds = GridDb::instance().dataSet();
    DataGrid grid;
    grid.setDataSet(ds.get());
    Columns cols = viewColumns();
    // A marker set in the column definitions is in force as soon as the grid opens.
    cols[4].sortMarker = SortMarker::Descending; // designed marker
    cols[4].sortIndex = 1;
    grid.setColumns(cols);
    grid.resize(700, 400);
    grid.show();
    ds->open();
    QApplication::processEvents();
    EXPECT_EQ(grid.sortedColumns(), QVector<int>{4});
    EXPECT_EQ(grid.sortMarker(4), SortMarker::Descending);

    GridHeader* h = grid.gridHeader();
    QSignalSpy clicks(&grid, &DataGrid::titleClicked);
    QSignalSpy marking(&grid, &DataGrid::sortMarkingChanged);
    // Two levels, because NAME and PRICE have two-level titles.
    const QVector<int> heights = h->levelHeights();
    ASSERT_EQ(heights.size(), 2);
    // The x is the section's centre in header viewport coordinates; the y picks the title level.
    auto centreOf = [&](int col, int y) {
        return QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, y);
    };

    // A click in the lower level over PRICE emits titleClicked with the column and the modifiers,
    // but changes no marker.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(2, heights[0] + heights[1] / 2));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 2);
    EXPECT_EQ(clicks[0][1].value<Qt::KeyboardModifiers>(), Qt::ControlModifier);
    EXPECT_EQ(grid.sortMarker(2), SortMarker::None) << "the window decides what a click does";
    EXPECT_TRUE(marking.isEmpty());

    // The shared upper title "Товар" belongs to no single column.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, centreOf(2, heights[0] / 2));
    EXPECT_EQ(clicks.size(), 1);
    // A single-level title reaches the top: clicking high up still is that column's click.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, centreOf(0, 3));
    ASSERT_EQ(clicks.size(), 2);
    EXPECT_EQ(clicks[1][0].toInt(), 0);

    // Click sorting where a window allows it.
    h->clickSort(2, Qt::ControlModifier);
    EXPECT_EQ(grid.sortedColumns(), (QVector<int>{4, 2}));
    EXPECT_EQ(grid.sortIndex(2), 2);
    EXPECT_EQ(grid.sortMarker(2), SortMarker::Ascending);
    h->clickSort(2, Qt::ControlModifier);
    EXPECT_EQ(grid.sortMarker(2), SortMarker::Descending);
    EXPECT_EQ(grid.sortedColumns(), (QVector<int>{4, 2}));
    h->clickSort(1, {});
    EXPECT_EQ(grid.sortedColumns(), QVector<int>{1});
    EXPECT_EQ(grid.sortMarker(1), SortMarker::Ascending);
    h->clickSort(1, {});
    EXPECT_EQ(grid.sortMarker(1), SortMarker::Descending);
    EXPECT_EQ(marking.size(), 4);

    // Removing a marker closes the gap in the numbering.
    grid.setSortMarker(3, SortMarker::Ascending);
    grid.setSortMarker(6, SortMarker::Descending);
    EXPECT_EQ(grid.sortedColumns(), (QVector<int>{1, 3, 6}));
    grid.setSortMarker(3, SortMarker::None);
    EXPECT_EQ(grid.sortedColumns(), (QVector<int>{1, 6}));
    EXPECT_EQ(grid.sortIndex(6), 2);
    EXPECT_EQ(marking.size(), 4) << "markers set from code raise no signal";
}

TEST(DataGrid, InCellEditingOnlyInChosenColumns)
{
    Rollback rollback;
    auto& g = GridDb::instance();
    auto ds = g.dataSet();
    DataGrid grid;
    grid.setDataSet(ds.get());
    grid.setColumns(viewColumns());
    grid.resize(700, 400);
    grid.show();
    // The grid becomes the active window so that key presses reach it and its editor.
    QApplication::setActiveWindow(&grid);
    ds->open();
    QApplication::processEvents();
    grid.setEditable(true);

    // Typing into a read-only column opens no editor.
    grid.setCurrentIndex(grid.model()->index(3, 1));
    QTest::keyClick(&grid, Qt::Key_5);
    EXPECT_FALSE(grid.isEditingCell());

    // Typing into the quantity column edits it; "." becomes the decimal comma.
    grid.setCurrentIndex(grid.model()->index(3, 3));
    QTest::keyClick(&grid, Qt::Key_7, {}, 0);
    auto* ed = grid.findChild<QLineEdit*>();
    ASSERT_NE(ed, nullptr);
    EXPECT_TRUE(grid.isEditingCell());
    // The editor shows "." typed after 7 as a comma, giving "7,5".
    QTest::keyClicks(ed, QStringLiteral(".5"));
    EXPECT_EQ(ed->text(), QStringLiteral("7,5"));
    QTest::keyClick(ed, Qt::Key_Return);
    QApplication::processEvents();
    // Row 3 is ID 4. The value is read back from the database through the same transaction, which
    // confirms Return wrote it.
    EXPECT_DOUBLE_EQ(db::SelectValue(g.db(), g.tr(), QStringLiteral("select QTY from T_GRID where ID = 4")).toDouble(),
                     7.5);
    EXPECT_EQ(grid.model()->index(3, 3).data().toString(), QStringLiteral("7,5"));

    // With editing turned off, even the writable QTY column refuses typing.
    grid.setEditable(false);
    grid.setCurrentIndex(grid.model()->index(5, 3));
    QTest::keyClick(&grid, Qt::Key_8);
    EXPECT_FALSE(grid.isEditingCell());
}

TEST(DataGrid, LayoutSaveAndLoadRoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TfmTest_0_dbgGrid.col"));
    auto ds = GridDb::instance().dataSet();
    Columns saved;
    {
        DataGrid grid;
        grid.setDataSet(ds.get());
        grid.setColumns(viewColumns());
        grid.resize(700, 400);
        grid.show();
        ds->open();
        grid.setColumnVisible(2, false);            // hide PRICE
        grid.moveColumn(6, 0);                      // GRP first
        // columnPosition gives QTY's place after GRP has moved to the front, so moveColumn takes
        // display positions.
        grid.moveColumn(grid.columnPosition(3), 1); // QTY second
        grid.setColumnWidth(1, 210);
        grid.setColumnTitle(4, QStringLiteral("Дата|поставки"));
        // Explicit sort numbers: QTY first, ID second.
        grid.setSortMarker(3, SortMarker::Descending, 1);
        grid.setSortMarker(0, SortMarker::Ascending, 2);
        grid.setFrozenColumns(1);
        // columns() follows display order: GRP, QTY, ID, NAME, PRICE, D, FLAG. That puts the
        // hidden PRICE at index 4.
        saved = grid.columns();
        QString error;
        ASSERT_TRUE(grid.saveLayout(file, &error)) << error.toStdString();
        ds->close();
    }
    ASSERT_EQ(saved.size(), 7);
    EXPECT_EQ(saved[0].fieldName, QStringLiteral("GRP"));
    EXPECT_EQ(saved[1].fieldName, QStringLiteral("QTY"));
    EXPECT_FALSE(saved[4].visible);
    EXPECT_EQ(saved[4].fieldName, QStringLiteral("PRICE"));
    EXPECT_EQ(saved[4].width, 70) << "a hidden column keeps the width it comes back with";

    DataGrid grid;
    grid.setDataSet(ds.get());
    // A fresh grid starts from the default columns, and the layout file is loaded before the data
    // set opens.
    grid.setColumns(viewColumns());
    grid.resize(700, 400);
    grid.show();
    QString error;
    ASSERT_TRUE(grid.loadLayout(file, &error)) << error.toStdString();
    ds->open();
    QApplication::processEvents();
    EXPECT_EQ(grid.columns(), saved);
    EXPECT_EQ(grid.frozenColumns(), 1);
    EXPECT_FALSE(grid.isColumnVisible(4));
    EXPECT_EQ(grid.model()->index(0, 0).data().toString(), QStringLiteral("Группа 1"));
    // In the loaded order QTY sits at position 1 and ID at position 2, matching the saved sort
    // numbers.
    EXPECT_EQ(grid.sortedColumns(), (QVector<int>{1, 2})) << "QTY first, then ID";

    grid.setColumnVisible(4, true);
    EXPECT_EQ(grid.columnWidth(4), 70);

    // A damaged file changes nothing.
    const Columns before = grid.columns();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{ not json");
    f.close();
    EXPECT_FALSE(grid.loadLayout(file, &error));
    EXPECT_EQ(grid.columns(), before);
    EXPECT_FALSE(grid.loadLayout(dir.filePath(QStringLiteral("missing.col")), &error));
}

TEST(DataGrid, ExportShowsWhatTheGridShowsAndWritesXlsx)
{
    auto ds = GridDb::instance().dataSet();
    DataGrid grid;
    grid.setDataSet(ds.get());
    grid.setColumns(viewColumns());
    // With ID hidden and GRP moved to the front, the export has six columns in view order: GRP,
    // NAME, PRICE, QTY, D, FLAG.
    grid.setColumnVisible(0, false);
    grid.moveColumn(grid.columnPosition(6), 0);
    ds->open();

    const GridExportData data = grid.exportData();
    ASSERT_EQ(data.columns.size(), 6);
    EXPECT_EQ(data.columns[0].title, QStringLiteral("Группа"));
    EXPECT_EQ(data.columns[1].title, QStringLiteral("Товар|Наименование"));
    ASSERT_EQ(data.texts.size(), GRID_ROWS) << "the export reads every row";
    // Row 6's price gets its text from the "0.00" format with a decimal comma, while its value
    // stays the number 0.07.
    EXPECT_EQ(data.texts[6][2], QStringLiteral("0,07"));
    EXPECT_DOUBLE_EQ(data.values[6][2].toDouble(), 0.07);
    EXPECT_EQ(data.texts[1][3], QString()) << "a NULL quantity";
    EXPECT_EQ(data.columns[3].alignment, Qt::AlignRight);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("выгрузка.xlsx"));
    QString error;
    ASSERT_TRUE(exportToXlsx(grid.exportSource(), file, &error)) << error.toStdString();
    const QString strings = QString::fromUtf8(unzipEntry(file, "xl/sharedStrings.xml"));
    ASSERT_FALSE(strings.isEmpty());
    // Every title and a cell from the last row must appear among the workbook's shared strings.
    for (const char* t : {"Группа", "Товар", "Наименование", "Цена", "Текущая заявка", "Дата", "Товар 04999"})
        EXPECT_TRUE(strings.contains(QString::fromUtf8(t))) << t;
    // Exactly one ">Товар<" means the shared upper title is written once, as a cell merged over
    // B1:C1.
    EXPECT_EQ(strings.count(QStringLiteral(">Товар<")), 1) << "the shared upper title is one merged cell";
    const QString sheet = QString::fromUtf8(unzipEntry(file, "xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet.contains(QStringLiteral("<mergeCell ref=\"B1:C1\"/>"))) << "Товар over two columns";
    EXPECT_TRUE(sheet.contains(QStringLiteral("<mergeCell ref=\"A1:A2\"/>"))) << "a one-level title fills both rows";
    // Numbers are written as numeric values with a decimal point, not as the grid's comma text.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<v>2.5</v>"))) << "quantities are numbers";
    EXPECT_TRUE(sheet.contains(QStringLiteral("<v>0.07"))) << "prices are numbers";
    const QString styles = QString::fromUtf8(unzipEntry(file, "xl/styles.xml"));
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"0.00\"")));

    // An unwritable path makes exportToXlsx return false and fill in the error text.
    EXPECT_FALSE(exportToXlsx(grid.exportSource(), dir.filePath(QStringLiteral("no/such/dir/x.xlsx")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// A picture for people to look at: two-level titles, markers on two columns, a coloured
// row, a bold quantity column and the image column, in the flat and the raised look.
TEST(DataGrid, RendersToPicture)
{
    auto ds = GridDb::instance().dataSet();
    DataGrid grid;
    grid.setDataSet(ds.get());
    Columns cols = viewColumns();
    cols[1].sortMarker = SortMarker::Ascending;
    cols[1].sortIndex = 1;
    cols[4].sortMarker = SortMarker::Descending;
    cols[4].sortIndex = 2;
    grid.setColumns(cols);
    // The tag-3 column becomes an image column whose only key is "1".
    grid.useCheckImagesForTag(3);
    EXPECT_EQ(grid.column(5).kind, ColumnKind::Image);
    EXPECT_EQ(grid.column(5).imageKeys, QStringList{QStringLiteral("1")});
    grid.setImageList({tickImage()});
    // The hook colours the background of every row whose FLAG is not zero. The pixel check below
    // reads this colour back.
    grid.setCellStyleHook([&](int row, int, CellStyle& s) {
        if (ds->value(row, QStringLiteral("FLAG")).toInt() != 0)
            s.background = QColor(255, 220, 220);
    });
    grid.resize(640, 260);
    grid.show();
    ds->open();
    ds->setRecNo(2);
    QApplication::processEvents();
    // Pictures go to the folder named by ZELVO_SHOT_DIR, or to the fallback path when the variable
    // is not set.
    const QString dirName = qEnvironmentVariable("ZELVO_SHOT_DIR", QStringLiteral("/tmp/zelvo-shots"));
    QDir().mkpath(dirName);
    const QImage flat = grid.grab().toImage();
    EXPECT_TRUE(flat.save(dirName + QStringLiteral("/grid.png")));
    // The raised look is only saved as a picture; the colour check uses the flat image taken
    // earlier.
    grid.setFlat(false);
    QApplication::processEvents();
    EXPECT_TRUE(grid.grab().toImage().save(dirName + QStringLiteral("/grid-raised.png")));

    // The flagged row (ID 7, row 6) is painted in its colour.
    const QRect r = grid.visualRect(grid.model()->index(6, 6));
    ASSERT_TRUE(r.isValid());
    const QPoint at = grid.viewport()->mapTo(&grid, r.center() + QPoint(r.width() / 2 - 4, 0));
    EXPECT_EQ(flat.pixelColor(at * flat.devicePixelRatio()), QColor(255, 220, 220));
}

TEST(GridTitles, LongWordsAreCutShortInsteadOfLosingTheirEdges)
{
    const QFont font = QApplication::font();
    const QFontMetrics fm(font);
    const QString ellipsis = QStringLiteral("…");
    struct Case {
        QString text;
        QString widthOf;   // the cell is just as wide as this text
        int extra;         // and this much wider (negative: narrower)
        QStringList lines; // empty entries: cut short, checked below
    };
    const Case cases[] = {
        {QStringLiteral("Наименование"), QStringLiteral("Наименование"), 2, {QStringLiteral("Наименование")}},
        {QStringLiteral("Дата прайс-листа"),
         QStringLiteral("прайс-"),
         2,
         {QStringLiteral("Дата"), QStringLiteral("прайс-"), QStringLiteral("листа")}},
        {QStringLiteral("Текущая"), QStringLiteral("Текущая"), -8, {QString()}},
        {QStringLiteral("Кол-во у поставщика"), QStringLiteral("Кол-во у"), 1, {QStringLiteral("Кол-во у"), QString()}},
        {QStringLiteral("Сумма всей заявки поставщику"),
         QStringLiteral("Сумма"),
         4,
         {QStringLiteral("Сумма"), QStringLiteral("всей"), QString()}},
    };
    for (const Case& c : cases) {
        // The cell width is the advance of widthOf plus extra. For "Текущая" with -8, the cell is
        // narrower than the word, so the one line must be cut short.
        const int width = fm.horizontalAdvance(c.widthOf) + c.extra;
        // TitleLines wraps the title into at most three lines that fit the width.
        const QStringList lines = TitleLines(c.text, font, width, 3);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.text.toStdString() << ": " << lines.join(u'/').toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Every line, cut short or whole, must fit the cell width.
            EXPECT_LE(fm.horizontalAdvance(lines[i]), width) << c.text.toStdString();
            // Where the exact cut depends on the font, an empty expected entry only requires the
            // line to end in "…".
            if (c.lines[i].isEmpty())
                EXPECT_TRUE(lines[i].endsWith(ellipsis)) << lines[i].toStdString();
            else
                EXPECT_EQ(lines[i], c.lines[i]);
        }
    }
}
