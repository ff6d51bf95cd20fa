// Frozen columns and the row indicator: frozen columns stay where they are while the grid
// scrolls sideways and move up and down with it, keep their sort markers, title clicks, cell
// colours and in-cell editing; the indicator marks the current row and its edit state.
#include "GridTestEnv.h"

#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/RowIndicator.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::grid;
using zelvo::gridtest::GridDb;

namespace {

// The background the style hook gives model column 0; it is looked for in the screenshot after
// scrolling.
const QColor kIdColour(200, 240, 200);

// Six columns 540 pixels wide in all. NAME and PRICE share the upper title "Товар", and QTY is the
// only editable column.
Columns frozenColumns()
{
    ColumnDef id(QStringLiteral("ID"), QStringLiteral("Код"), 50);
    ColumnDef name(QStringLiteral("NAME"), QStringLiteral("Товар|Наименование"), 150);
    ColumnDef price(QStringLiteral("PRICE"), QStringLiteral("Товар|Цена"), 70);
    price.displayFormat = QStringLiteral("0.00");
    ColumnDef qty(QStringLiteral("QTY"), QStringLiteral("Текущая заявка"), 70);
    qty.readOnly = false;
    ColumnDef d(QStringLiteral("D"), QStringLiteral("Дата"), 80);
    ColumnDef grp(QStringLiteral("GRP"), QStringLiteral("Группа"), 120);
    return {id, name, price, qty, d, grp};
}

// Its destructor runs whenever the test returns, including after a failed ASSERT, and undoes the
// writes while keeping the shared transaction open.
struct Rollback {
    ~Rollback() { GridDb::instance().tr().rollbackRetaining(); }
};

// Where a cell of the frozen view is, in the grid's own coordinates.
QRect frozenCell(const DataGrid& grid, int row, int column)
{
    // Mapping into grid coordinates lets positions taken before and after scrolling be compared in
    // one frame.
    QTableView* f = grid.frozenView();
    const QRect r = f->visualRect(f->model()->index(row, column));
    return QRect(f->viewport()->mapTo(&grid, r.topLeft()), r.size());
}

} // namespace

TEST(DataGridFrozen, FrozenColumnsStayPutSidewaysAndFollowUpAndDown)
{
    Rollback rollback;
    auto& g = GridDb::instance();
    auto ds = g.dataSet();
    DataGrid grid;
    grid.setDataSet(ds.get());
    grid.setColumns(frozenColumns());
    // moveColumn() changes only the shown order. Model columns keep their numbers, so freezing the
    // first two shown columns freezes model columns 0 and 3.
    grid.moveColumn(3, 1); // the quantity beside the code: ID, QTY, NAME, PRICE, D, GRP
    // The marker is set before freezing, to check that the frozen header shows it too.
    grid.setSortMarker(3, SortMarker::Descending);
    grid.setCellStyleHook([](int, int column, CellStyle& s) {
        if (column == 0)
            s.background = kIdColour;
    });
    grid.setIndicator(true);
    grid.setFrozenColumns(2);
    grid.setEditable(true);
    grid.resize(420, 260);
    grid.show();
    // The grid must be the active, focused window for the key click further down to reach it.
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    ds->open();
    QApplication::processEvents();

    QTableView* frozen = grid.frozenView();
    ASSERT_NE(frozen, nullptr);
    EXPECT_TRUE(grid.isColumnFrozen(0));
    EXPECT_TRUE(grid.isColumnFrozen(3));
    EXPECT_FALSE(grid.isColumnFrozen(1));
    // The frozen view starts at the viewport's left edge and is exactly as wide as its two
    // columns: 50 + 70 = 120.
    EXPECT_EQ(frozen->geometry().left(), grid.viewport()->geometry().left()) << "right of the indicator";
    EXPECT_EQ(frozen->width(), grid.columnWidth(0) + grid.columnWidth(3));
    const auto* frozenTitles = qobject_cast<GridHeader*>(frozen->horizontalHeader());
    ASSERT_NE(frozenTitles, nullptr);
    EXPECT_EQ(frozenTitles->sortMarker(3), SortMarker::Descending) << "the grid's markers show on frozen titles";
    EXPECT_EQ(frozenTitles->height(), grid.horizontalHeader()->height());

    // Sideways: the frozen cells do not move, the rest slides under them.
    const QRect idBefore = frozenCell(grid, 1, 0), qtyBefore = frozenCell(grid, 1, 3);
    const int priceBefore = grid.visualRect(grid.model()->index(0, 2)).left();
    QScrollBar* h = grid.horizontalScrollBar();
    // 420 pixels minus the indicator and frame, against 540 pixels of columns, leaves more than
    // 100 pixels to scroll.
    ASSERT_GT(h->maximum(), 100) << "the grid must be narrower than its columns";
    h->setValue(h->maximum());
    QApplication::processEvents();
    EXPECT_EQ(frozenCell(grid, 1, 0), idBefore);
    EXPECT_EQ(frozenCell(grid, 1, 3), qtyBefore);
    // PRICE, model column 2, is not frozen and moves left by exactly the scroll value.
    EXPECT_EQ(grid.visualRect(grid.model()->index(0, 2)).left(), priceBefore - h->value());
    const QImage shot = grid.grab().toImage();
    // The point 4 pixels inside the cell's left edge is scaled by devicePixelRatio, because grab()
    // returns an image at device pixels.
    EXPECT_EQ(shot.pixelColor((idBefore.center() - QPoint(idBefore.width() / 2 - 4, 0)) * shot.devicePixelRatio()),
              kIdColour)
        << "the code column's own colour is still painted where it was (left of its right-aligned text)";
    // Screenshots go to ZELVO_SHOT_DIR, or to a fixed folder when it is unset.
    const QString dirName = qEnvironmentVariable("ZELVO_SHOT_DIR", QStringLiteral("/tmp/zelvo-shots"));
    QDir().mkpath(dirName);
    EXPECT_TRUE(shot.save(dirName + QStringLiteral("/grid-frozen.png")));

    // Up and down: the frozen rows move with the grid's.
    grid.verticalScrollBar()->setValue(15);
    QApplication::processEvents();
    // The frozen view follows the vertical scroll value and shows the same rows.
    EXPECT_EQ(frozen->verticalScrollBar()->value(), 15);
    EXPECT_EQ(frozen->rowAt(1), grid.rowAt(1));

    // Moving onto the first free column while scrolled far right brings it out from under.
    grid.setCurrentIndex(grid.model()->index(20, 1));
    EXPECT_GE(grid.visualRect(grid.model()->index(20, 1)).left(), frozen->width());

    // A click on a frozen title is the grid's title click.
    QSignalSpy clicks(&grid, &DataGrid::titleClicked);
    // The middle of section 3 in the frozen header, just above its bottom edge. The click must
    // come out as the grid's titleClicked with model column 3.
    const int x = frozenTitles->sectionViewportPosition(3) + frozenTitles->sectionSize(3) / 2;
    QTest::mouseClick(frozenTitles->viewport(), Qt::LeftButton, {}, QPoint(x, frozenTitles->height() - 4));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 3);

    // Typing into a frozen column edits it in place and through the data set.
    RowIndicator* indicator = grid.rowIndicator();
    ASSERT_NE(indicator, nullptr);
    // Row 20 is ID 21, because the rows are ordered by ID from 0.
    grid.setCurrentIndex(grid.model()->index(20, 3));
    EXPECT_EQ(indicator->markerAt(20), RowIndicator::Marker::Current);
    EXPECT_EQ(indicator->markerAt(21), RowIndicator::Marker::None);
    // A typed digit on a current frozen cell opens the editor. The editor must be a child of the
    // frozen view, since the grid's own cell lies under it.
    QTest::keyClick(&grid, Qt::Key_9, {}, 0);
    auto* editor = frozen->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "the editor opens in the frozen column, not under it";
    EXPECT_TRUE(grid.isEditingCell());
    EXPECT_EQ(indicator->markerAt(20), RowIndicator::Marker::Editing);
    EXPECT_TRUE(grid.grab().save(dirName + QStringLiteral("/grid-frozen-editing.png")));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(grid.isEditingCell());
    EXPECT_EQ(indicator->markerAt(20), RowIndicator::Marker::Current);
    // Return ends the edit and posts through the data set, so the database row holds 9.
    EXPECT_EQ(db::SelectValue(g.db(), g.tr(), QStringLiteral("select QTY from T_GRID where ID = 21")).toDouble(), 9.0);

    // A new row sets the Inserting marker on the current row. setFlat(false) is only for the
    // raised-look screenshot, and cancel() drops the row.
    ds->insert();
    QApplication::processEvents();
    EXPECT_EQ(indicator->markerAt(grid.currentIndex().row()), RowIndicator::Marker::Inserting);
    grid.setFlat(false);
    QApplication::processEvents();
    EXPECT_TRUE(grid.grab().save(dirName + QStringLiteral("/grid-frozen-raised-inserting.png")));
    ds->cancel();
}

TEST(DataGridFrozen, ALayoutWithFewerColumnsThanFrozenFreezesNone)
{
    struct Case {
        int layoutColumns;
        int frozenShown;
    };
    // With all six layout columns, two stay frozen. With one, the count falls to 0 instead of
    // being cut to 1, and no frozen view exists.
    for (const Case& c : {Case{6, 2}, Case{1, 0}}) {
        SCOPED_TRACE(c.layoutColumns);
        auto ds = GridDb::instance().dataSet();
        DataGrid grid;
        grid.setDataSet(ds.get());
        grid.setColumns(frozenColumns());
        grid.setFrozenColumns(2);
        ColumnLayout layout;
        layout.columns = frozenColumns().mid(0, c.layoutColumns);
        grid.applyLayout(layout);
        grid.resize(420, 200);
        grid.show();
        ds->open();
        QApplication::processEvents();
        EXPECT_EQ(grid.frozenColumns(), c.frozenShown);
        EXPECT_EQ(grid.frozenView() != nullptr, c.frozenShown > 0);
    }
}

namespace {
// A window's watch on the grid's area: it counts double clicks and may take them.
class DoubleClickWatch : public QObject {
public:
    explicit DoubleClickWatch(bool take) : m_take(take) {}
    int seen = 0;

protected:
    // Returning m_take swallows the double click when it is true. Only double clicks are counted,
    // so seen counts what reaches the filter.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::MouseButtonDblClick)
            return false;
        ++seen;
        return m_take;
    }

private:
    bool m_take;
};
} // namespace

TEST(DataGridFrozen, DoubleClicksOnFrozenCellsReachTheWindowFirst)
{
    struct Case {
        bool windowTakesIt;
        bool editorOpens;
    };
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.windowTakesIt);
        Rollback rollback;
        auto ds = GridDb::instance().dataSet();
        DataGrid grid;
        grid.setDataSet(ds.get());
        grid.setColumns(frozenColumns());
        grid.moveColumn(3, 1);
        grid.setFrozenColumns(2);
        grid.setEditable(true);
        grid.resize(420, 260);
        grid.show();
        ds->open();
        QApplication::processEvents();
        DoubleClickWatch watch(c.windowTakesIt);
        // The filter watches the grid's viewport, but the clicks go to the frozen viewport. The
        // grid must pass each double click there exactly once before acting on it.
        grid.viewport()->installEventFilter(&watch);
        QTableView* frozen = grid.frozenView();
        ASSERT_NE(frozen, nullptr);
        const QRect r = frozen->visualRect(frozen->model()->index(2, 3));
        // As the window system sends it: a click, then the double click.
        QTest::mouseClick(frozen->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(frozen->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
        EXPECT_EQ(watch.seen, 1);
        // The editor opens only when the window leaves the double click alone. Either way, the
        // single click before it has made row 2 current.
        EXPECT_EQ(grid.isEditingCell(), c.editorOpens);
        EXPECT_EQ(grid.currentRow(), 2);
    }
}

TEST(DataGridFrozen, ThePopupMenuOpensOnFrozenCellsToo)
{
    auto ds = GridDb::instance().dataSet();
    DataGrid grid;
    grid.setDataSet(ds.get());
    grid.setColumns(frozenColumns());
    grid.setFrozenColumns(1);
    grid.setContextMenuPolicy(Qt::CustomContextMenu);
    grid.resize(420, 260);
    grid.show();
    ds->open();
    QApplication::processEvents();
    QTableView* frozen = grid.frozenView();
    ASSERT_NE(frozen, nullptr);
    QSignalSpy menus(&grid, &QWidget::customContextMenuRequested);
    const QPoint at = frozen->visualRect(frozen->model()->index(3, 0)).center();
    // The event goes straight to the frozen viewport, in that viewport's coordinates.
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, frozen->viewport()->mapToGlobal(at));
    QApplication::sendEvent(frozen->viewport(), &e);
    // The grid must emit its own signal exactly once, with the point moved into its viewport's
    // coordinates.
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.at(0).at(0).toPoint(), grid.viewport()->mapFromGlobal(frozen->viewport()->mapToGlobal(at)))
        << "in the grid's own cell coordinates, as for any other cell";
}
