// Reaching the ends of a list larger than many fetch chunks: Ctrl+End and Ctrl+Home in one key
// press, the scroll bar's thumb let go at the bottom, and cancelling the read with the rows read
// so far kept.
#include "GridTestEnv.h"

#include "platform/grid/DataGrid.h"
#include "platform/grid/RowIndicator.h"

#include <QApplication>
#include <QDir>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::grid;
using zelvo::gridtest::GRID_ROWS;
using zelvo::gridtest::GridDb;

namespace {

Columns navColumns()
{
    return {ColumnDef(QStringLiteral("ID"), QStringLiteral("Код"), 50),
            ColumnDef(QStringLiteral("NAME"), QStringLiteral("Наименование"), 150),
            ColumnDef(QStringLiteral("PRICE"), QStringLiteral("Цена"), 70)};
}

struct OpenGrid {
    std::unique_ptr<db::DataSet> ds = GridDb::instance().dataSet();
    DataGrid grid;

    OpenGrid()
    {
        grid.setDataSet(ds.get());
        grid.setColumns(navColumns());
        grid.resize(500, 300);
        grid.show();
        grid.setFocus();
        ds->open();
        QApplication::processEvents();
    }
    bool lastRowOnScreen() const
    {
        const QRect r = grid.visualRect(grid.currentIndex());
        return grid.viewport()->rect().contains(r);
    }
};

} // namespace

TEST(DataGridNavigation, CtrlEndAndCtrlHomeReachTheEndsInOneKeyPress)
{
    OpenGrid g;
    ASSERT_LT(g.grid.model()->rowCount(), GRID_ROWS / 5) << "the list must be several chunks long";
    QSignalSpy moved(&g.grid, &DataGrid::currentRowChanged);

    QTest::keyClick(&g.grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(g.ds->allFetched());
    EXPECT_EQ(g.grid.model()->rowCount(), GRID_ROWS);
    EXPECT_EQ(g.grid.currentRow(), GRID_ROWS - 1);
    EXPECT_EQ(g.ds->recNo(), GRID_ROWS - 1) << "the data set, and what follows it, moves too";
    EXPECT_EQ(g.ds->fieldValue(QStringLiteral("ID")).toInt(), GRID_ROWS);
    EXPECT_TRUE(g.lastRowOnScreen());
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), GRID_ROWS - 1);

    QTest::keyClick(&g.grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(g.grid.currentRow(), 0);
    EXPECT_EQ(g.ds->fieldValue(QStringLiteral("ID")).toInt(), 1);
    EXPECT_EQ(g.grid.verticalScrollBar()->value(), 0);
}

TEST(DataGridNavigation, ThumbLetGoAtTheBottomReadsTheWholeList)
{
    OpenGrid g;
    const int before = g.grid.model()->rowCount();
    QScrollBar* sb = g.grid.verticalScrollBar();
    sb->setSliderDown(true);
    sb->setValue(sb->maximum());
    QApplication::processEvents();
    EXPECT_EQ(g.grid.model()->rowCount(), before) << "no chunk by chunk reading while dragging";
    sb->setSliderDown(false);
    QApplication::processEvents();
    EXPECT_EQ(g.grid.model()->rowCount(), GRID_ROWS);
    EXPECT_EQ(sb->value(), sb->maximum());
    EXPECT_EQ(g.grid.rowAt(g.grid.viewport()->height() - 2), GRID_ROWS - 1) << "the end of the list is shown";
    EXPECT_EQ(g.grid.currentRow(), GRID_ROWS - 1) << "as with Ctrl+End";
    EXPECT_EQ(g.ds->recNo(), GRID_ROWS - 1);
}

// Esc cancels whether the progress window is up yet or not; keys other than Esc wait.
TEST(DataGridNavigation, EscDuringALongReadKeepsTheRowsSoFar)
{
    struct Case {
        const char* name;
        bool waitForProgressWindow;
    };
    for (const Case& c : {Case{"Esc to the grid", false}, Case{"Esc to the progress window", true}}) {
        SCOPED_TRACE(c.name);
        OpenGrid g;
        g.grid.setFetchToEndSlice(50);
        int stoppedAt = -1;
        bool sawProgressWindow = false;
        QObject::connect(&g.grid, &DataGrid::fetchToEndProgress, &g.grid, [&](int rows) {
            if (stoppedAt >= 0 || rows < 1000)
                return;
            QWidget* target = &g.grid;
            if (c.waitForProgressWindow) {
                auto* progress = g.grid.window()->findChild<QProgressDialog*>();
                if (!progress) {
                    // The window appears once the reading has taken half a second.
                    QThread::msleep(600);
                    return;
                }
                sawProgressWindow = progress->isVisible();
                const QString shots = qEnvironmentVariable("ZELVO_SHOT_DIR", QStringLiteral("/tmp/zelvo-shots"));
                QDir().mkpath(shots);
                progress->grab().save(shots + QStringLiteral("/grid-fetch-progress.png"));
                target = progress;
            }
            QTest::keyClick(target, Qt::Key_Down);
            QTest::keyClick(target, Qt::Key_Escape);
            stoppedAt = rows;
        });
        QTest::keyClick(&g.grid, Qt::Key_End, Qt::ControlModifier);

        ASSERT_GE(stoppedAt, 1000);
        EXPECT_FALSE(g.ds->allFetched());
        // The view may take its usual next chunk once it shows the last row read.
        EXPECT_LE(g.ds->rowCount(), stoppedAt + g.grid.dataModel()->fetchChunk()) << "reading stops at once";
        EXPECT_EQ(g.grid.model()->rowCount(), g.ds->rowCount());
        EXPECT_EQ(g.grid.currentRow(), stoppedAt - 1) << "the grid stays where the reading got to";
        for (int row : {0, stoppedAt / 2, stoppedAt - 1})
            EXPECT_EQ(g.grid.model()->index(row, 0).data().toString(), QString::number(row + 1));
        if (c.waitForProgressWindow) {
            EXPECT_TRUE(sawProgressWindow);
            EXPECT_EQ(g.grid.window()->findChild<QProgressDialog*>(), nullptr) << "gone when done";
        }

        QTest::keyClick(&g.grid, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(g.grid.currentRow(), GRID_ROWS - 1) << "the next Ctrl+End goes on to the end";
    }
}

TEST(DataGridNavigation, ExportOfACancelledReadIsRefusedNotCut)
{
    OpenGrid g;
    g.grid.setFetchToEndSlice(50);
    QObject::connect(&g.grid, &DataGrid::fetchToEndProgress, &g.grid, [&](int rows) {
        if (rows >= 500)
            QTest::keyClick(&g.grid, Qt::Key_Escape);
    });
    EXPECT_THROW(g.grid.exportSource(true), std::runtime_error);
    EXPECT_FALSE(g.ds->allFetched());
    QObject::disconnect(&g.grid, &DataGrid::fetchToEndProgress, nullptr, nullptr);
    EXPECT_EQ(g.grid.exportSource(true).rowCount, GRID_ROWS) << "read on to the end the next time";
}

// A list opened in the middle grows at the top as the user gets there, without the rows on screen
// moving; the thumb let go at the top and Ctrl+Home are the list's own start.
TEST(DataGridNavigation, AListOpenedInTheMiddleGrowsAtTheTopInPlace)
{
    OpenGrid g;
    auto openInTheMiddle = [&] {
        const QString columns = QStringLiteral("select ID, NAME, PRICE, QTY, D, FLAG, GRP from T_GRID ");
        g.ds->openAtKey(columns + QStringLiteral("where ID >= :id order by ID"),
                        columns + QStringLiteral("where ID < :id order by ID desc"), {{QStringLiteral("id"), 3000}}, 5);
        QApplication::processEvents();
    };
    openInTheMiddle();
    ASSERT_EQ(g.ds->fieldValue(QStringLiteral("ID")).toInt(), 3000);
    // Five rows above would leave the view at its top with nowhere to scroll: more came at once.
    EXPECT_GT(g.grid.currentRow(), 5);
    EXPECT_EQ(g.grid.currentRow(), g.ds->recNo());
    auto topId = [&] { return g.grid.model()->index(g.grid.rowAt(1), 0).data().toString().toInt(); };

    // Scrolled to the top: a chunk comes in above, and the same rows stay on screen.
    QScrollBar* sb = g.grid.verticalScrollBar();
    sb->setValue(0);
    const int shownTop = topId();
    QApplication::processEvents();
    EXPECT_EQ(g.grid.model()->rowCount(), g.ds->rowCount());
    EXPECT_GT(g.ds->value(0, QStringLiteral("ID")).toInt(), 1);
    EXPECT_LT(g.ds->value(0, QStringLiteral("ID")).toInt(), 2995);
    EXPECT_EQ(topId(), shownTop);
    EXPECT_EQ(g.ds->fieldValue(QStringLiteral("ID")).toInt(), 3000) << "the current row is the same row";
    EXPECT_EQ(g.grid.model()->index(g.grid.currentRow(), 0).data().toString(), QStringLiteral("3000"));

    // The thumb let go at the top: the list's first row.
    sb->setSliderDown(true);
    sb->setValue(0);
    sb->setSliderDown(false);
    QApplication::processEvents();
    EXPECT_FALSE(g.ds->hasRowsBefore());
    EXPECT_EQ(g.ds->fieldValue(QStringLiteral("ID")).toInt(), 1);
    EXPECT_EQ(g.grid.currentRow(), 0);

    openInTheMiddle();
    QTest::keyClick(&g.grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_FALSE(g.ds->hasRowsBefore());
    EXPECT_EQ(g.grid.currentRow(), 0);
    EXPECT_EQ(g.ds->fieldValue(QStringLiteral("ID")).toInt(), 1);
}

// The highlighted row, the row indicator and the data set's current record are one row after
// every key and click, in a grid that selects several rows as every list window's grid does.
TEST(DataGridNavigation, HighlightIndicatorAndCurrentRecordStayOnOneRow)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expectedRow; // -1: the last row of the list
    };
    constexpr int start = 20;
    const Case cases[] = {
        {"Down", Qt::Key_Down, Qt::NoModifier, start + 1},
        {"Up", Qt::Key_Up, Qt::NoModifier, start - 1},
        {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, start + 1},
        {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier, start - 1},
        {"Home", Qt::Key_Home, Qt::NoModifier, start},
        {"End", Qt::Key_End, Qt::NoModifier, start},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, -1},
        {"PageDown", Qt::Key_PageDown, Qt::NoModifier, -2},
        {"PageUp", Qt::Key_PageUp, Qt::NoModifier, -3},
        {"Ctrl+PageDown", Qt::Key_PageDown, Qt::ControlModifier, -2},
        {"Ctrl+PageUp", Qt::Key_PageUp, Qt::ControlModifier, -3},
        {"Right", Qt::Key_Right, Qt::NoModifier, start},
        {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, start},
    };
    for (const bool multi : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (multi ? " (several rows selectable)" : " (one row)"));
            OpenGrid g;
            g.grid.setMultiSelect(multi);
            g.grid.setIndicator(true);
            g.grid.setFrozenColumns(1);
            QApplication::processEvents();
            auto agree = [&](int row) {
                ASSERT_TRUE(g.grid.currentIndex().isValid());
                EXPECT_EQ(g.grid.currentIndex().row(), row);
                EXPECT_EQ(g.ds->recNo(), row);
                EXPECT_EQ(g.grid.selectedRows(), QVector<int>{row});
                EXPECT_EQ(g.grid.rowIndicator()->markerAt(row), RowIndicator::Marker::Current);
            };

            // A click starts every case, on a row away from both ends.
            g.grid.scrollTo(g.grid.model()->index(start, 1), QAbstractItemView::PositionAtCenter);
            const QRect cell = g.grid.visualRect(g.grid.model()->index(start, 2));
            ASSERT_TRUE(g.grid.viewport()->rect().contains(cell.center()));
            QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
            agree(start);

            QTest::keyClick(&g.grid, c.key, c.modifiers);
            const int page = g.grid.visibleRows();
            int expected = c.expectedRow;
            if (expected == -1) {
                expected = GRID_ROWS - 1;
            } else if (expected == -2) {
                EXPECT_GE(g.grid.currentRow(), start + page - 2) << "a page further down";
            } else if (expected == -3) {
                EXPECT_LE(g.grid.currentRow(), std::max(0, start - page + 2)) << "a page further up";
            }
            if (expected < 0)
                expected = g.grid.currentRow();
            agree(expected);

            // And back with a click on another row.
            const QModelIndex other = g.grid.model()->index(g.grid.rowAt(g.grid.viewport()->height() / 2), 1);
            ASSERT_TRUE(other.isValid());
            QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                              g.grid.visualRect(g.grid.model()->index(other.row(), 2)).center());
            agree(other.row());
        }
    }
}
