// A list window over a large price list: time until the first screen of rows
// is in the grid's model, time from Ctrl+End to the last row on screen, time
// to scroll to the end chunk by chunk, and resident memory after reaching the
// end, beside a bare fetch loop of the same rows on the same engine in the
// same run (run once before, to warm the engine's cache, and once measured).
//   list_window_bench DATABASE   (e.g. one made by: zelvo-db create x.fdb --demo 200000)
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/FirebirdEnv.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/DataSetModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <cstdio>

using namespace zelvo;

namespace {

const char* const kSelect = "select * from T_PRICE order by PRODUCT_NAME_UPPER";

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Every field of the statement as a column, as wide as a price window's columns.
grid::Columns allColumns(const db::DataSet& ds)
{
    grid::Columns cols;
    for (const QString& f : ds.fieldNames())
        cols.push_back(grid::ColumnDef(f, f, 90));
    return cols;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: list_window_bench DATABASE\n");
        return 2;
    }
    db::EnsureFirebirdRoot(QCoreApplication::applicationDirPath());
    db::Database database;
    database.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    database.open();
    db::Transaction tr(database);
    tr.start();
    const long rssStart = rssKb();

    // Bare loop: every row and every value through the same layer's plain query.
    QElapsedTimer t;
    long bareRows = 0;
    double bareFirst = 0;
    double bareAll = 0;
    for (int pass = 0; pass < 2; ++pass) {
        t.start();
        bareRows = 0;
        db::Query q(database, tr);
        q.setSql(QString::fromLatin1(kSelect));
        q.open();
        bareFirst = t.nsecsElapsed() / 1e6;
        for (; !q.eof(); q.next()) {
            for (int c = 0; c < q.fieldCount(); ++c)
                (void)q.value(c);
            ++bareRows;
        }
        bareAll = t.nsecsElapsed() / 1e6;
    }

    // The data set alone reading everything: what the grid adds comes on top of this.
    double dataSetAll = 0;
    {
        db::DataSet ds(database, tr);
        ds.setSelectSql(QString::fromLatin1(kSelect));
        t.restart();
        ds.open();
        ds.fetchAll();
        dataSetAll = t.nsecsElapsed() / 1e6;
    }

    // Ctrl+End on a freshly opened list: one key press to the last row.
    double ctrlEnd = 0;
    int ctrlEndRow = -1;
    long rssCtrlEnd = 0;
    {
        db::DataSet ds(database, tr);
        ds.setSelectSql(QString::fromLatin1(kSelect));
        grid::DataGrid view;
        view.resize(1280, 900);
        view.setDataSet(&ds);
        view.setIndicator(true); // as list windows show it
        view.setFrozenColumns(1);
        view.show();
        ds.open();
        view.setColumns(allColumns(ds));
        QCoreApplication::processEvents();
        t.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::sendEvent(&view, &press);
        QCoreApplication::processEvents();
        ctrlEnd = t.nsecsElapsed() / 1e6;
        ctrlEndRow = view.currentIndex().row();
        rssCtrlEnd = rssKb();
    }

    db::DataSet ds(database, tr);
    ds.setSelectSql(QString::fromLatin1(kSelect));
    grid::DataGrid view;
    view.resize(1280, 900);
    view.setDataSet(&ds);
    view.setIndicator(true);
    view.setFrozenColumns(1);
    view.show();
    QCoreApplication::processEvents();

    t.restart();
    ds.open();
    view.setColumns(allColumns(ds));
    QCoreApplication::processEvents();
    // The first screen: as many rows as the view can show.
    const int screenRows = view.viewport()->height() / qMax(1, view.verticalHeader()->defaultSectionSize());
    while (view.model()->rowCount() < screenRows && view.model()->canFetchMore({}))
        view.model()->fetchMore({});
    const double firstScreen = t.nsecsElapsed() / 1e6;
    const int rowsAtFirstScreen = view.model()->rowCount();

    // Scrolling to the end: the thumb dragged to the bottom and let go.
    t.restart();
    QScrollBar* sb = view.verticalScrollBar();
    sb->setSliderDown(true);
    sb->setValue(sb->maximum());
    sb->setSliderDown(false);
    QCoreApplication::processEvents();
    const double scrollAll = t.nsecsElapsed() / 1e6;

    std::printf("rows: %ld (bare) / %d (window)\n", bareRows, view.model()->rowCount());
    std::printf("bare fetch loop: first row %.1f ms, all rows %.0f ms\n", bareFirst, bareAll);
    std::printf("list window: first screen (%d rows wanted, %d in model) %.1f ms; thumb to the bottom: "
                "end shown after %.0f ms (%.2f x bare)\n",
                screenRows, rowsAtFirstScreen, firstScreen, scrollAll, scrollAll / bareAll);
    std::printf("data set alone, all rows: %.0f ms (%.2f x bare)\n", dataSetAll, dataSetAll / bareAll);
    std::printf("Ctrl+End: row %d current after %.0f ms, %.2f x the bare fetch loop; resident %.1f MB\n", ctrlEndRow,
                ctrlEnd, ctrlEnd / bareAll, rssCtrlEnd / 1024.0);
    std::printf("resident memory: %.1f MB at start, %.1f MB after reaching the end\n", rssStart / 1024.0,
                rssKb() / 1024.0);
    ds.close();
    tr.commit();
    database.close();
    return 0;
}
