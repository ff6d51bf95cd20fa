// Price list loading on a list shaped like a real one, beside the bare engine
// doing the same work, in one run.
//   price_load_bench [--file FILE] [--lines N] [--db DATABASE] [--suppliers S] [--rounds R] [--folder DIR]
//   --file: the price file to load (the stand-in server's price.txt, a real
//     supplier's list); default a file of N lines (200,000) made by the
//     stand-in server's generator: tens of thousands of names, several lines a
//     name, in no order.
//   --db: a copy of this database is used (for example
//     `zelvo-db create big.fdb --demo 1000000 --suppliers 30`); default a new
//     demo database holding N lines of S suppliers (10), so the loaded list
//     meets other suppliers' lines in the indexes, as at a pharmacy.
// One load goes first (the owner's old list is then a full one); then each
// round replaces that full list with:
//   loader   the program's loader (checks, its insert order, the old list collected);
//   bare     a prepared insert loop of the file's lines in file order into the
//            same table, with the delete before, the commit and a read of the
//            supplier's lines after, so it ends in the same state;
//   plain    the same loop into a table of the same columns with its primary key only.
// After the last load, a new connection times the price list's first screen
// and a full read of it, as the pharmacist's first look would.
#include "exchange/FieldReading.h"
#include "exchange/PriceLoader.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/FirebirdEnv.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/net/ExchangeText.h"
#include "prices/PriceStatements.h"
#include "schema/DemoData.h"
#include "schema/Schema.h"
#include "tools/zelvo-exchange-server/DemoData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

using namespace zelvo;

namespace {

constexpr int kOwner = 1000;
constexpr int kScreen = 46;

long long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Seconds of processor time of this process (the embedded engine included):
// on a machine shared with other work, a figure that waits for no one.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

const char* const kColumns = "PARTNER_ID, PRODUCT_NAME, VENDOR_NAME, COUNTRY_NAME, PRODUCT_CODE, PRODUCT_PRICE, "
                             "PRODUCT_GROUP_ID, PRODUCT_TYPE_NAME, PRODUCT_DATE_OLD, PRODUCT_COUNT, BIT_FLAG, "
                             "MEASURE_NAME, PRODUCT_NDS_SIZE, SKLAD_STATE_ID, IN_PACK, IS_LIFE, REESTR_PRICE";

// The table of the plain loop: the price table's columns, its primary key, nothing else.
void createPlainTable(db::Database& d, db::Transaction& tr)
{
    db::ExecSQLText(
        d, tr,
        QStringLiteral("create table T_PRICE_PLAIN (PRICE_ID INTEGER NOT NULL PRIMARY KEY, PARTNER_ID "
                       "INTEGER NOT NULL, PRODUCT_CODE VARCHAR(200) NOT NULL, PRODUCT_NAME VARCHAR(200) NOT "
                       "NULL, VENDOR_NAME VARCHAR(100), COUNTRY_NAME VARCHAR(50), MEASURE_NAME "
                       "VARCHAR(25), PRODUCT_PRICE DOUBLE PRECISION NOT NULL, PRODUCT_COUNT DOUBLE "
                       "PRECISION, PRODUCT_NDS_SIZE DOUBLE PRECISION, PRODUCT_DATE_OLD VARCHAR(20), "
                       "PRODUCT_GROUP_ID INTEGER, BIT_FLAG INTEGER, SKLAD_STATE_ID INTEGER, "
                       "PRODUCT_TYPE_NAME VARCHAR(100), IN_PACK VARCHAR(50), IS_LIFE DOUBLE PRECISION, "
                       "REESTR_PRICE DOUBLE PRECISION)"));
    tr.commitRetaining();
}

struct Bare {
    double total = 0, insert = 0;
};

// The bare engine: delete the old rows, insert every line of the file in its
// order with a prepared statement, commit, read the supplier's rows once.
Bare bareLoop(db::Database& d, db::Transaction& tr, const QByteArray& data, const QString& table, bool ownId)
{
    QElapsedTimer t;
    t.start();
    Bare b;
    tr.commitRetaining();
    db::ExecSQLText(d, tr, QStringLiteral("delete from %1 where partner_id = %2").arg(table).arg(kOwner));
    QElapsedTimer ti;
    ti.start();
    db::Query q(d, tr);
    q.setSql(QStringLiteral("insert into %1 (%2%3) values (%4%5, :P0, :P1, :P2, :P3, :P4, :P5, :P6, :P7, :P8, :P9, "
                            ":P10, :P11, :P12, :P13, :P14, :P15)")
                 .arg(table, ownId ? QStringLiteral("PRICE_ID, ") : QString(), QLatin1StringView(kColumns),
                      ownId ? QStringLiteral("gen_id(GE_PRICE_ID, 1), ") : QString())
                 .arg(kOwner));
    q.prepare();
    const QStringList names = q.paramNames();
    const int sizes[] = {200, 100, 50, 200, 0, 0, 100, 20, 0, 0, 0, 25, 0, 0, 50, 0, 0};
    const int field[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16};
    net::FieldList f;
    qsizetype from = 0;
    while (from < data.size()) {
        qsizetype end = data.indexOf('\n', from);
        if (end < 0)
            end = data.size();
        QByteArray line = data.mid(from, end - from);
        from = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        net::SplitFields(line, f);
        for (int i = 0; i < 16; ++i) {
            const int k = field[i];
            QVariant v;
            if (sizes[k])
                v = exchange::TextOrNull(f[k], sizes[k]);
            else if (k == 5 || k == 10 || k == 13)
                v = int(exchange::ReadWhole(f[k]).value_or(0));
            else
                v = exchange::ReadDecimal(f[k]).value_or(0.0);
            q.setParam(names[i], v);
        }
        q.exec();
    }
    b.insert = ti.elapsed() / 1000.0;
    if (!ownId)
        db::ExecSQLText(d, tr,
                        QStringLiteral("update t_partner set price_id = 1001 where partner_id = %1").arg(kOwner));
    tr.commitRetaining();
    db::SelectValue(d, tr, QStringLiteral("select count(*) from %1 where partner_id = %2").arg(table).arg(kOwner));
    b.total = t.elapsed() / 1000.0;
    return b;
}

double loadOnce(db::Database& d, db::Transaction& tr, const QString& file, int expected)
{
    QElapsedTimer t;
    t.start();
    const auto r = exchange::LoadPriceFile(d, tr, file, kOwner);
    if (r.lines != expected)
        std::fprintf(stderr, "loader read %d lines, expected %d\n", r.lines, expected);
    return t.elapsed() / 1000.0;
}

// The pharmacist's first look after the load, on a connection of its own.
void firstLook(const QString& dbPath)
{
    db::Database d;
    d.setDatabaseName(dbPath);
    d.open();
    db::Transaction tr(d);
    tr.start();
    prices::PriceContext context;
    const prices::PriceStatements list = prices::BuildPriceStatements(
        context, prices::DesignSelectSql(), prices::DesignModifySql(), prices::DesignRefreshSql());
    QElapsedTimer t;
    t.start();
    {
        db::DataSet ds(d, tr);
        ds.setSelectSql(list.select);
        ds.setInitialFetch(kScreen);
        ds.open();
    }
    const double screen = double(t.nsecsElapsed()) / 1e6;
    std::printf("after the load, new connection: first screen of the price list %.1f ms\n", screen);
    t.restart();
    long long rows = 0;
    db::Query q(d, tr);
    q.setSql(list.select);
    q.open();
    while (q.next())
        ++rows;
    const double full = t.elapsed() / 1000.0;
    t.restart();
    db::Query b(d, tr);
    b.setSql(QStringLiteral("select pr.* from t_price pr order by pr.product_name"));
    b.open();
    while (b.next())
        ;
    const double bare = t.elapsed() / 1000.0;
    std::printf("full read of the price list %.2f s (%lld rows); bare ordered read of the lines %.2f s\n", full, rows,
                bare);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Each figure as it comes, also into a file: a run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    db::EnsureFirebirdRoot(QCoreApplication::applicationDirPath());
    QString file, source, folder = QDir::tempPath();
    int lines = 200000, suppliers = schema::kDemoSupplierCount, rounds = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i];
        const QString v = QString::fromLocal8Bit(argv[i + 1]);
        if (a == "--file")
            file = v;
        else if (a == "--lines")
            lines = v.toInt();
        else if (a == "--db")
            source = v;
        else if (a == "--suppliers")
            suppliers = v.toInt();
        else if (a == "--rounds")
            rounds = v.toInt();
        else if (a == "--folder")
            folder = v;
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    QTemporaryDir tmp(folder + QStringLiteral("/price-bench-XXXXXX"));
    const QString dbPath = tmp.filePath(QStringLiteral("bench.fdb"));
    QElapsedTimer setup;
    setup.start();
    if (file.isEmpty()) {
        exchange_server::GenerateDemo(QFile::encodeName(tmp.path()).toStdString(), lines);
        file = tmp.filePath(QStringLiteral("price.txt"));
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
        return 1;
    }
    const QByteArray data = in.readAll();
    lines = int(data.count('\n'));
    if (source.isEmpty()) {
        schema::CreateDatabase(dbPath);
        db::Database d;
        d.setDatabaseName(dbPath);
        d.open();
        db::Transaction tr(d);
        tr.start();
        schema::FillDemoData(d, tr, lines, {}, suppliers);
        tr.commit();
    } else if (!QFile::copy(source, dbPath)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        return 1;
    }

    db::Database database;
    database.setDatabaseName(dbPath);
    database.open();
    db::Transaction tr(database);
    tr.start();
    createPlainTable(database, tr);
    const long long others = db::SelectValue(database, tr, QStringLiteral("select count(*) from t_price")).toLongLong();
    const long long names =
        db::SelectValue(database, tr, QStringLiteral("select count(distinct product_name) from t_price")).toLongLong();
    std::printf("file %s: %d lines; database: %lld lines already (%lld names); set up in %.0f s\n",
                qPrintable(QFileInfo(file).fileName()), lines, others, names, setup.elapsed() / 1000.0);

    // The owner's old list is a full one from here on.
    std::printf("first load (over the demo's lines): %.2f s\n", loadOnce(database, tr, file, lines));
    bareLoop(database, tr, data, QStringLiteral("T_PRICE_PLAIN"), true);
    double bestLoader = 1e12, bestBare = 1e12, bestPlain = 1e12;
    std::printf("%-6s %10s %10s %10s %10s %12s %11s | cpu s: %7s %7s %7s %12s\n", "round", "loader s", "bare s",
                "(insert)", "plain s", "loader/bare", "plain/bare", "loader", "bare", "plain", "loader/bare");
    for (int round = 0; round < rounds; ++round) {
        double cpu = cpuSeconds();
        const double loader = loadOnce(database, tr, file, lines);
        const double loaderCpu = cpuSeconds() - cpu;
        cpu = cpuSeconds();
        const Bare bare = bareLoop(database, tr, data, QStringLiteral("T_PRICE"), false);
        const double bareCpu = cpuSeconds() - cpu;
        cpu = cpuSeconds();
        const Bare plain = bareLoop(database, tr, data, QStringLiteral("T_PRICE_PLAIN"), true);
        const double plainCpu = cpuSeconds() - cpu;
        std::printf("%-6d %10.2f %10.2f %10.2f %10.2f %11.0f%% %10.0f%% | cpu s: %7.2f %7.2f %7.2f %11.0f%%\n",
                    round + 1, loader, bare.total, bare.insert, plain.total, 100.0 * bare.total / loader,
                    100.0 * bare.total / plain.total, loaderCpu, bareCpu, plainCpu, 100.0 * bareCpu / loaderCpu);
        bestLoader = std::min(bestLoader, loader);
        bestBare = std::min(bestBare, bare.total);
        bestPlain = std::min(bestPlain, plain.total);
    }
    std::printf("best: loader %.0f lines/s, bare %.0f lines/s, plain table %.0f lines/s; loader at %.0f%% of bare\n",
                lines / bestLoader, lines / bestBare, lines / bestPlain, 100.0 * bestBare / bestLoader);
    // The table is the loader's again for the first look.
    loadOnce(database, tr, file, lines);
    std::printf("peak resident memory of this process %lld MB (the file held whole by the bare loop: %lld MB)\n",
                statusKb("VmHWM:") / 1024, data.size() / (1024 * 1024));
    tr.commit();
    database.close();
    firstLook(dbPath);
    return 0;
}
