// Pricing one invoice against the bare engine doing the same work, in one run:
//   receiving_pricing_bench [LINES=5000] [FOLDER=$TMPDIR]
// - by supplier percent (exact decimals, all prices computed first, stored, then the rounding
//   pass) beside a bare loop that selects the lines, computes in doubles and updates each once;
// - by formula (one update, then the rounding pass) beside the bare single update statement.
// Prints milliseconds of each and the ratio to the bare figure (best of three).
#include "platform/db/Database.h"
#include "platform/db/FirebirdEnv.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "receiving/Pricing.h"
#include "schema/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zelvo;

namespace {

// Runs work the given number of times and returns the fastest wall time in milliseconds, taken
// from nanoseconds over 1e6. The start value of 1e18 is replaced by the first run, and is returned
// unchanged when rounds is 0. Runs are not isolated: each call reprices the same invoice, so later
// runs start from the prices the earlier one stored.
double bestOf(int rounds, const std::function<void()>& work)
{
    double best = 1e18;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Bare version of pricing by supplier percent: every line of the head is read into memory first,
// then each is updated once, so no update runs while the select cursor is open.
void bareProviderPercent(db::Database& database, db::Transaction& tr, int head)
{
    struct Line {
        QVariant id;
        double price;
    };
    std::vector<Line> lines;
    db::Query q(database, tr);
    q.setSql(QStringLiteral("select INCOME_DETAIL_ID, provider_zakaz_detail_id, income_vendor_price, "
                            "income_price_w_nds, income_price_no_nds, income_sum_nds, income_count from "
                            "T_INCOME_DETAIL where income_head_id = :id"));
    q.setParam(QStringLiteral("id"), head);
    for (q.open(); !q.eof(); q.next()) {
        const double k = q.value(1).toDouble();
        const double price = k != 0 ? q.value(4).toDouble() + k * q.value(2).toDouble() / 100 +
                                          q.value(5).toDouble() / q.value(6).toDouble()
                                    : q.value(3).toDouble() * 1.1;
        // std::trunc cuts toward zero to whole cents, so 240.91 becomes 240 and then 2.40.
        lines.push_back({q.value(0), std::trunc(price * 100) / 100});
    }
    // Closed before the updates so the read and the writes do not overlap on the same transaction.
    q.close();
    db::Query u(database, tr);
    u.setSql(QStringLiteral(
        "update T_INCOME_DETAIL set OUTCOME_PRICE = :OUTCOME_PRICE where INCOME_DETAIL_ID = :OLD_INCOME_DETAIL_ID"));
    for (const Line& l : lines) {
        u.setParam(QStringLiteral("OUTCOME_PRICE"), l.price);
        u.setParam(QStringLiteral("OLD_INCOME_DETAIL_ID"), l.id);
        u.exec();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    db::EnsureFirebirdRoot(QCoreApplication::applicationDirPath());
    const int lines = argc > 1 ? atoi(argv[1]) : 5000;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/pricing-bench-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/pricing-bench-XXXXXX"));
    const QString dbPath = tmp.filePath(QStringLiteral("bench.fdb"));
    schema::CreateDatabase(dbPath);

    db::Database database;
    database.setDatabaseName(dbPath);
    database.open();
    db::Transaction tr(database);
    tr.start();
    // A single head with id 1; every detail line below points to it, and all four timed jobs price
    // head 1.
    db::ExecSQLText(database, tr,
                    QStringLiteral("insert into T_INCOME_HEAD (INCOME_HEAD_ID, INCOME_HEAD_NUMBER, FOR_PARTNER_ID, "
                                   "PROVIDER_PARTNER_ID) values (1, 'B-1', 1, 1)"));
    db::Query ins(database, tr);
    ins.setSql(QStringLiteral("insert into T_INCOME_DETAIL (INCOME_HEAD_ID, PRODUCT_NAME, INCOME_COUNT, "
                              "INCOME_PRICE_NO_NDS, INCOME_PRICE_W_NDS, INCOME_VENDOR_PRICE, INCOME_SUM_NDS, "
                              "PROVIDER_ZAKAZ_DETAIL_ID) values (1, :N, :C, :P, :W, :V, :S, :K)"));
    for (int i = 0; i < lines; ++i) {
        // Prices run from 1.00 to 900.99, and counts from 1 to 20, so the tax-per-unit division
        // never sees zero.
        const double price = 1 + (i % 900) + (i % 100) / 100.0;
        const double count = 1 + i % 20;
        ins.setParam(QStringLiteral("N"), QStringLiteral("Товар %1").arg(i));
        ins.setParam(QStringLiteral("C"), count);
        ins.setParam(QStringLiteral("P"), price);
        ins.setParam(QStringLiteral("W"), std::round(price * 110) / 100);
        ins.setParam(QStringLiteral("V"), std::round(price * 90) / 100);
        ins.setParam(QStringLiteral("S"), std::round(price * count * 10) / 100);
        // Every third line gets 0 and takes the 10-percent branch of the bare loop; the others get
        // 10 to 24.
        ins.setParam(QStringLiteral("K"), i % 3 == 0 ? 0 : 10 + i % 15);
        ins.exec();
    }
    tr.commitRetaining();

    // The loader is given "10" as its percent, matching the fixed 1.1 factor and the +10 of the
    // bare statements.
    const double percent =
        bestOf(3, [&] { receiving::PriceByProviderPercent(database, tr, 1, QStringLiteral("10"), receiving::kDown5); });
    const double barePercent = bestOf(3, [&] { bareProviderPercent(database, tr, 1); });
    // The :procent placeholder is filled by PriceByFormula from the "10" passed to it; the bare
    // update below writes 10 in place of it.
    const QString expression = QStringLiteral("income_price_w_nds*(100+:procent)/100");
    const double formula = bestOf(
        3, [&] { receiving::PriceByFormula(database, tr, 1, expression, QStringLiteral("10"), receiving::kDown5); });
    const double bareFormula = bestOf(3, [&] {
        db::ExecSQLText(database, tr,
                        QStringLiteral("update t_income_detail set outcome_price = income_price_w_nds*(100+10)/100 "
                                       "where income_head_id =1"));
    });
    tr.commitRetaining();

    std::printf("invoice of %d lines\n", lines);
    std::printf("by supplier percent: %8.1f ms   bare select+compute+update: %8.1f ms   ratio %.2f\n", percent,
                barePercent, percent / barePercent);
    std::printf("by formula:          %8.1f ms   bare single update:         %8.1f ms   ratio %.2f\n", formula,
                bareFormula, formula / bareFormula);
    return 0;
}
