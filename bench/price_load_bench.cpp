// Price list loading against a bare prepared-insert loop of the same rows on
// the same engine, in one run.
//   price_load_bench [LINES=200000] [FOLDER=$TMPDIR]
// Prints lines per second of both and the loader's share of the bare rate.
#include "exchange/FieldReading.h"
#include "exchange/PriceLoader.h"
#include "platform/db/Database.h"
#include "platform/db/FirebirdEnv.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/net/ExchangeText.h"
#include "platform/text/Cp1251.h"
#include "schema/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace zelvo;

namespace {

QByteArray makePriceFile(int lines)
{
    QByteArray out;
    out.reserve(lines * 160);
    const QStringList names = {QString::fromUtf8("Аспирин табл. 500мг №10"),
                               QString::fromUtf8("Парацетамол сироп 100мл"), QString::fromUtf8("Но-шпа табл. 40мг №20"),
                               QString::fromUtf8("Витамин D3 капли 10мл")};
    for (int i = 0; i < lines; ++i) {
        QStringList f = {names[i % names.size()] + QStringLiteral(" %1").arg(i),
                         QString::fromUtf8("Фармстандарт"),
                         QString::fromUtf8("Россия"),
                         QStringLiteral("C-%1").arg(i),
                         QStringLiteral("%1.%2").arg(1 + i % 900).arg(i % 100, 2, 10, QLatin1Char('0')),
                         QString::number(1 + i % 12),
                         QString::fromUtf8("Анальгетики"),
                         QStringLiteral("01.02.2028"),
                         QStringLiteral("777"),
                         QString::number(i % 300),
                         QStringLiteral("0"),
                         QString::fromUtf8("уп."),
                         QStringLiteral("10"),
                         QStringLiteral("1"),
                         QStringLiteral("10"),
                         QStringLiteral("0"),
                         QStringLiteral("0")};
        out += cp1251::encode(f.join(u'|'));
        out += "\r\n";
    }
    return out;
}

// Every value of a row, already read, in the order of the insert below.
struct Row {
    QVariant v[17];
};

std::vector<Row> parse(const QByteArray& data)
{
    std::vector<Row> rows;
    net::FieldList f;
    for (const QByteArray& l : data.split('\n')) {
        if (l.isEmpty())
            continue;
        net::SplitFields(l.endsWith('\r') ? l.chopped(1) : l, f);
        Row r;
        const int sizes[] = {200, 100, 50, 200, 0, 0, 100, 20, 0, 0, 0, 25, 0, 0, 50, 0, 0};
        for (int i = 0; i < 17; ++i)
            r.v[i] = sizes[i] ? exchange::TextOrNull(f[i], sizes[i]) : QVariant();
        r.v[4] = *exchange::ReadDecimal(f[4]);
        r.v[5] = int(*exchange::ReadWhole(f[5]));
        r.v[9] = *exchange::ReadDecimal(f[9]);
        r.v[10] = int(*exchange::ReadWhole(f[10]));
        r.v[12] = double(*exchange::ReadWhole(f[12]));
        r.v[13] = int(*exchange::ReadWhole(f[13]));
        r.v[15] = *exchange::ReadDecimal(f[15]);
        r.v[16] = *exchange::ReadDecimal(f[16]);
        rows.push_back(r);
    }
    return rows;
}

double bareLoop(db::Database& database, db::Transaction& tr, const std::vector<Row>& rows)
{
    QElapsedTimer t;
    t.start();
    tr.commitRetaining();
    db::ExecSQLText(database, tr, QStringLiteral("delete from t_price where partner_id = 1000"));
    db::Query q(database, tr);
    q.setSql(QStringLiteral(
        "insert into T_PRICE (PARTNER_ID, PRODUCT_NAME, VENDOR_NAME, COUNTRY_NAME, PRODUCT_CODE, "
        "PRODUCT_PRICE, PRODUCT_GROUP_ID, PRODUCT_TYPE_NAME, PRODUCT_DATE_OLD, PRODUCT_COUNT, "
        "BIT_FLAG, MEASURE_NAME, PRODUCT_NDS_SIZE, SKLAD_STATE_ID, IN_PACK, IS_LIFE, REESTR_PRICE) "
        "values (1000, :P0, :P1, :P2, :P3, :P4, :P5, :P6, :P7, :P8, :P9, :P10, :P11, :P12, :P13, :P14, :P15)"));
    q.prepare();
    const QStringList names = q.paramNames();
    const int map[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const Row& r : rows) {
        for (int i = 0; i < 16; ++i)
            q.setParam(names[i], r.v[map[i]]);
        q.exec();
    }
    db::ExecSQLText(database, tr, QStringLiteral("update t_partner set price_id = 777 where partner_id = 1000"));
    tr.commitRetaining();
    return t.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    db::EnsureFirebirdRoot(QCoreApplication::applicationDirPath());
    const int lines = argc > 1 ? atoi(argv[1]) : 200000;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/price-bench-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/price-bench-XXXXXX"));
    const QString dbPath = tmp.filePath(QStringLiteral("bench.fdb"));
    schema::CreateDatabase(dbPath);
    const QString file = tmp.filePath(QStringLiteral("P_1000.TXT"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(makePriceFile(lines));
    }
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const std::vector<Row> rows = parse(f.readAll());

    db::Database database;
    database.setDatabaseName(dbPath);
    database.open();
    db::Transaction tr(database);
    tr.start();
    db::ExecSQLText(database, tr,
                    QString::fromUtf8("insert into t_partner (partner_id, partner_name, region_id, owner_id, "
                                      "partner_skidka, dict_id) values (1000, 'Владелец', 0, 1000, 0, 1)"));
    tr.commitRetaining();

    // Every measured pass replaces a full list, as a real exchange does.
    bareLoop(database, tr, rows);
    double bestLoader = 1e9, bestBare = 1e9;
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer t;
        t.start();
        const auto r = exchange::LoadPriceFile(database, tr, file, 1000);
        const double loader = t.elapsed() / 1000.0;
        if (r.lines != lines)
            std::fprintf(stderr, "loader read %d lines, expected %d\n", r.lines, lines);
        const double bare = bareLoop(database, tr, rows);
        std::printf("round %d: loader %.2f s (%.0f lines/s), bare loop %.2f s (%.0f lines/s)\n", round + 1, loader,
                    lines / loader, bare, lines / bare);
        bestLoader = std::min(bestLoader, loader);
        bestBare = std::min(bestBare, bare);
    }
    std::printf("best: loader %.0f lines/s, bare %.0f lines/s, loader at %.0f%% of bare\n", lines / bestLoader,
                lines / bestBare, 100.0 * bestBare / bestLoader);
    tr.commit();
    database.close();
    return 0;
}
