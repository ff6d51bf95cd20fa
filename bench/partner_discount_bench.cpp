// Saving a supplier's discount in the supplier card: the card's update of the supplier and the
// commit after it, for a supplier with many price lines, on a connection with the engine's default
// page cache and with the program's, printed beside the bare engine setting the same lines'
// discounted price with no trigger active.
// Usage: partner_discount_bench [database [partner_id]]
//   database: default a new 200,000-line demo database in TMPDIR (ten suppliers of 20,000 lines
//   each). A given database is CHANGED: its supplier's discount goes back and forth.
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/FirebirdEnv.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "schema/DemoData.h"
#include "schema/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace zelvo;

namespace {

struct Timing {
    double statementMs = 1e12;
    double commitMs = 1e12;
};

// The best of some rounds; every round changes the discount, so every line changes.
Timing best(db::Database& d, db::Transaction& tr, const std::function<void(double)>& run, int rounds)
{
    Timing t;
    for (int pass = 0; pass < rounds; ++pass) {
        QElapsedTimer clock;
        clock.start();
        run(pass % 2 == 0 ? 7.5 : 3);
        const double statement = double(clock.nsecsElapsed()) / 1e6;
        tr.commitRetaining();
        const double total = double(clock.nsecsElapsed()) / 1e6;
        t.statementMs = std::min(t.statementMs, statement);
        t.commitMs = std::min(t.commitMs, total - statement);
    }
    (void)d;
    return t;
}

void setTriggers(db::Database& d, db::Transaction& tr, bool active)
{
    const char* state = active ? "active" : "inactive";
    const QVariant names = db::SelectValue(d, tr,
                                           QStringLiteral("select list(trim(rdb$trigger_name)) from rdb$triggers where "
                                                          "rdb$relation_name in ('T_PRICE', 'T_PARTNER') and "
                                                          "coalesce(rdb$system_flag, 0) = 0"));
    for (const QString& name : names.toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
        db::ExecSQLText(d, tr, QStringLiteral("alter trigger %1 %2").arg(name, QString::fromLatin1(state)));
    tr.commitRetaining();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    db::EnsureFirebirdRoot(QCoreApplication::applicationDirPath());
    QTemporaryDir dir;
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int partner = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;
    try {
        if (path.isEmpty()) {
            path = dir.filePath(QStringLiteral("discount.fdb"));
            std::printf("creating a 200,000-line demo database...\n");
            schema::CreateDatabase(path);
            db::Database d;
            d.setDatabaseName(path);
            d.open();
            db::Transaction tr(d);
            tr.start();
            schema::FillDemoData(d, tr, 200000);
            tr.commit();
        }
        // As the card saves (its modify statement, then the commit), on a connection with the
        // given page cache; 0 is the Firebird root's.
        auto saveDiscount = [&](int pages, double discount) {
            db::Database d;
            d.setDatabaseName(path);
            d.setPageBuffers(pages);
            d.open();
            db::Transaction tr(d);
            tr.start();
            db::Query card(d, tr);
            card.setSql(QStringLiteral("UPDATE T_PARTNER SET PARTNER_SKIDKA = :PARTNER_SKIDKA WHERE PARTNER_ID = "
                                       ":PARTNER_ID"));
            Timing t = best(
                d, tr,
                [&](double) {
                    card.setParam(QStringLiteral("PARTNER_SKIDKA"), discount);
                    card.setParam(QStringLiteral("PARTNER_ID"), partner);
                    card.exec();
                },
                1);
            tr.commit();
            return t;
        };
        db::Database d;
        d.setDatabaseName(path);
        d.open();
        db::Transaction tr(d);
        tr.start();
        const int lines =
            db::SelectValue(d, tr, QStringLiteral("select count(*) from t_price where partner_id = %1").arg(partner))
                .toInt();
        std::printf("supplier %d: %d price lines\n", partner, lines);
        tr.commit();
        d.close();

        const Timing small = saveDiscount(256, 7.5); // the engine's own default
        const Timing saved = saveDiscount(0, 3);

        d.open();
        tr.start();
        const QVariant wrong = db::SelectValue(
            d, tr,
            QStringLiteral("select count(*) from t_price pr join t_partner p on p.partner_id = pr.partner_id where "
                           "pr.partner_id = %1 and pr.product_price_skidka is distinct from (select value_out from "
                           "pr_round_to(pr.product_price * (1 - p.partner_skidka / 100), 2))")
                .arg(partner));

        // The bare engine: the same lines get a new value in one statement, no trigger runs.
        setTriggers(d, tr, false);
        db::Query bare(d, tr);
        bare.setSql(QStringLiteral("update t_price set product_price_skidka = round(product_price * (1 - "
                                   "cast(:discount as double precision) / 100), 2) where partner_id = :partner"));
        const Timing engine = best(
            d, tr,
            [&](double discount) {
                bare.setParam(QStringLiteral("discount"), discount);
                bare.setParam(QStringLiteral("partner"), partner);
                bare.exec();
            },
            1);
        setTriggers(d, tr, true);
        // Leave the lines as the triggers keep them.
        db::ExecSQLText(d, tr,
                        QStringLiteral("update t_partner set partner_skidka = 5 where partner_id = %1").arg(partner));
        tr.commit();

        std::printf("%-52s %10s %10s %10s\n", "", "update ms", "commit ms", "total ms");
        auto row = [](const char* what, const Timing& t) {
            std::printf("%-52s %10.1f %10.1f %10.1f\n", what, t.statementMs, t.commitMs, t.statementMs + t.commitMs);
        };
        row("card saves the discount, engine's default cache", small);
        row("card saves the discount, the root's cache", saved);
        row("bare update of the lines, no triggers", engine);
        std::printf("lines whose stored discounted price differs from the list's: %d\n", wrong.toInt());
        return wrong.toInt() == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
