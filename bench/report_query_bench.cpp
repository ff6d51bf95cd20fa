// A template's own query read through the report engine (second connection as ZREPORT, rows
// fetched off the user-interface thread in chunks) against a bare read of the same rows as the
// same user, in one run.
//   report_query_bench DATABASE [HTML]   (DATABASE made with: zelvo-db create FILE --demo 200000)
// Prints milliseconds of both, the rows read, and the engine's time over the bare read's.
#include "platform/db/FirebirdEnv.h"
#include "platform/db/Query.h"
#include "platform/report/QueryRunner.h"
#include "platform/report/Report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace zelvo;

namespace {

const QString kSql = QStringLiteral("select PRICE_ID, PRODUCT_NAME, PRODUCT_PRICE from T_PRICE");

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_query_bench DATABASE\n");
        return 2;
    }
    db::EnsureFirebirdRoot(QCoreApplication::applicationDirPath());
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString user = QStringLiteral("ZREPORT");

    QElapsedTimer clock;
    qint64 bareRows = 0;
    qint64 bareMs = 0;
    // The first pass warms the engine's cache for both measured ones.
    for (int pass = 0; pass < 2; ++pass) {
        bareRows = 0;
        clock.start();
        report::QueryConnection conn(path, {user, {}, {}});
        conn.open();
        db::Query q(conn.database(), conn.transaction());
        q.setSql(kSql);
        q.open();
        while (!q.eof()) {
            for (int i = 0; i < q.fieldCount(); ++i)
                (void)q.value(i);
            ++bareRows;
            q.next();
        }
        bareMs = clock.elapsed();
    }

    // A band of no height and no objects: the figure is the query's path, not layout.
    db::Database main;
    main.setDatabaseName(path);
    main.open();
    db::Transaction tr(main);
    report::Report r;
    r.loadTemplate(QStringLiteral("<report version=\"1\"><query name=\"q\">%1</query>"
                                  "<band type=\"master\" dataset=\"q\" height=\"0\"/>"
                                  "<band type=\"summary\" height=\"5\"><text>[COUNT()]</text></band></report>")
                       .arg(kSql)
                       .toUtf8());
    r.setDatabase(&main, &tr);
    r.setQueryUser(user, {});
    r.setScriptTimeLimit(600000);
    clock.restart();
    r.prepare();
    const qint64 engineMs = clock.elapsed();
    if (argc > 2)
        r.exportHtml(QString::fromLocal8Bit(argv[2])); // to check the count the summary printed

    std::printf("template query through the engine: %lld ms; bare read as the same user: %lld ms; rows %lld; "
                "ratio %.2f\n",
                static_cast<long long>(engineMs), static_cast<long long>(bareMs), static_cast<long long>(bareRows),
                bareMs > 0 ? double(engineMs) / double(bareMs) : 0.0);
    return 0;
}
