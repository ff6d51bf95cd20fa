// The consolidated price list on a demo database: time to the first screen when opening, for
// two-word searches of very different hit counts and for a product-group filter, each printed
// beside the list's reference statement (discount computed per line, sorted by the engine) and
// beside the bare engine fetching the same lines without the list's extra columns; then the
// resident memory with every line fetched.
// Usage: price_list_bench [database] [--distinct-names]
//   database: default a new 200,000-line demo database in TMPDIR; make bigger ones with
//   `zelvo-db create FILE --demo 1000000 --suppliers 30`.
//   --distinct-names: first gives every line of the database a name of its own (it CHANGES the
//   file), the worst case for the name search, which reads one name per line then.
// Searches print a second table: the hit probe reading the distinct names against the probe
// reading every line, and the first screen both ways.
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/FirebirdEnv.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "prices/PriceStatements.h"
#include "schema/DemoData.h"
#include "schema/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zelvo;

namespace {

constexpr int kScreen = 46; // rows of a maximised grid

long long rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    return 0;
}

// Milliseconds to open a data set on sql and have its first screen; the best of three.
double firstScreenMs(db::Database& d, db::Transaction& tr, const std::function<QString()>& makeSql, int* rows = nullptr)
{
    double best = 1e12;
    for (int pass = 0; pass < 3; ++pass) {
        QElapsedTimer t;
        t.start();
        db::DataSet ds(d, tr);
        ds.setSelectSql(makeSql());
        ds.setInitialFetch(kScreen);
        ds.open();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        if (rows)
            *rows = ds.rowCount();
    }
    return best;
}

QString withCondition(const QString& statement, const QString& condition)
{
    return condition.isEmpty() ? statement : prices::ReplaceTokenText(statement, QStringLiteral("0=0"), condition);
}

// The same lines with only the table's own columns, in whatever order the engine likes best.
QString bareSql(const QString& condition)
{
    return QStringLiteral("select pr.* from t_price pr, t_partner provider_partner where (provider_partner.partner_id "
                          "= pr.partner_id) and (") +
           (condition.isEmpty() ? QStringLiteral("0=0") : condition) + QLatin1Char(')');
}

void row(const char* what, double ours, double reference, double bare, int rows)
{
    std::printf("%-34s %9.1f %11.1f %9.1f %9.1fx %6d\n", what, ours, reference, bare, reference / std::max(ours, 0.01),
                rows);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    db::EnsureFirebirdRoot(QCoreApplication::applicationDirPath());
    QTemporaryDir dir;
    QString path;
    bool distinctNames = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--distinct-names") == 0)
            distinctNames = true;
        else
            path = QString::fromLocal8Bit(argv[i]);
    }
    try {
        if (path.isEmpty()) {
            path = dir.filePath(QStringLiteral("prices.fdb"));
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
        db::Database d;
        d.setDatabaseName(path);
        d.open();
        db::Transaction tr(d);
        tr.start();
        if (distinctNames) {
            std::printf("giving every line a name of its own...\n");
            db::ExecSQLText(d, tr,
                            QStringLiteral("update t_price set product_name = product_name || ' ' || price_id where "
                                           "product_name not like '% ' || price_id"));
            // Nobody else writes this database: the names the old ones leave can go at once.
            db::ExecSQLText(d, tr,
                            QStringLiteral("delete from t_price_name n where not exists (select 1 from t_price p "
                                           "where p.product_name_upper = n.name_upper)"));
            tr.commitRetaining();
        }
        const long long lines = db::SelectValue(d, tr, QStringLiteral("select count(*) from t_price")).toLongLong();
        const long long suppliers =
            db::SelectValue(d, tr, QStringLiteral("select count(distinct partner_id) from t_price")).toLongLong();
        const long long names =
            db::SelectValue(d, tr, QStringLiteral("select count(*) from t_price_name")).toLongLong();
        std::printf("%lld price lines from %lld suppliers, %lld distinct names listed\n\n", lines, suppliers, names);

        prices::PriceContext context;
        const prices::PriceStatements ours = prices::BuildPriceStatements(
            context, prices::DesignSelectSql(), prices::DesignModifySql(), prices::DesignRefreshSql());
        const prices::PriceStatements reference = prices::BuildPriceStatements(
            context, prices::ReferenceSelectSql(), prices::DesignModifySql(), prices::DesignRefreshSql());

        std::printf("%-34s %9s %11s %9s %10s %6s\n", "first screen (ms)", "list", "reference", "bare", "ref/list",
                    "rows");
        int n = 0;
        const double openOurs = firstScreenMs(
            d, tr, [&] { return ours.select; }, &n);
        const double openRef = firstScreenMs(d, tr, [&] { return reference.select; });
        const double openBare = firstScreenMs(
            d, tr, [&] { return QStringLiteral("select pr.* from t_price pr order by pr.product_name"); });
        row("open", openOurs, openRef, openBare, n);

        struct Search {
            const char* label;
            QString text;
        };
        const Search searches[] = {
            {"search, no hit", QStringLiteral("жжж щщщ")},
            {"search, few hits", QStringLiteral("тирокс амп")},
            {"search, many hits", QStringLiteral("таб №")},
            {"search, thousands", QStringLiteral("а о")},
        };
        struct Probe {
            QString label;
            double names, lines, screenNames, screenLines;
        };
        std::vector<Probe> probes;
        for (const Search& s : searches) {
            const QString cond = prices::PriceSearchCondition(s.text);
            const double o = firstScreenMs(
                d, tr, [&] { return prices::NarrowByHits(d, tr, withCondition(ours.select, cond)); }, &n);
            const double r = firstScreenMs(d, tr, [&] { return withCondition(reference.select, cond); });
            const double b = firstScreenMs(d, tr, [&] { return bareSql(cond); });
            const long long hits =
                db::SelectValue(d, tr, QStringLiteral("select count(*) from t_price pr where ") + cond).toLongLong();
            const QString label = QStringLiteral("%1 (%2)").arg(QLatin1StringView(s.label)).arg(hits);
            row(label.toLocal8Bit().constData(), o, r, b, n);
            auto probeMs = [&](bool readNames) {
                double best = 1e12;
                for (int pass = 0; pass < 3; ++pass) {
                    QElapsedTimer t;
                    t.start();
                    prices::NarrowByHits(d, tr, withCondition(ours.select, cond), prices::kSearchLine, readNames);
                    best = std::min(best, double(t.nsecsElapsed()) / 1e6);
                }
                return best;
            };
            const double screenLines = firstScreenMs(d, tr, [&] {
                return prices::NarrowByHits(d, tr, withCondition(ours.select, cond), prices::kSearchLine, false);
            });
            probes.push_back({label, probeMs(true), probeMs(false), o, screenLines});
        }
        std::printf("\n%-34s %9s %9s %9s %11s %11s\n", "hit probe (ms)", "names", "lines", "lines/nm", "screen(nm)",
                    "screen(ln)");
        for (const Probe& p : probes)
            std::printf("%-34s %9.1f %9.1f %8.1fx %11.1f %11.1f\n", p.label.toLocal8Bit().constData(), p.names, p.lines,
                        p.lines / std::max(p.names, 0.01), p.screenNames, p.screenLines);
        std::printf("\n");

        const QVariant group = db::SelectValue(
            d, tr,
            QStringLiteral("select first 1 product_group_id from t_price where product_group_id is not null "
                           "group by product_group_id order by count(*)"));
        const QVariant bigGroup = db::SelectValue(
            d, tr,
            QStringLiteral("select first 1 product_group_id from t_price where product_group_id is not null "
                           "group by product_group_id order by count(*) desc"));
        for (const auto& [label, id] :
             {std::pair{"group filter, smallest group", group}, std::pair{"group filter, largest group", bigGroup}}) {
            const QString cond = prices::ProductGroupCondition(id);
            const double o = firstScreenMs(
                d, tr, [&] { return prices::NarrowByHits(d, tr, withCondition(ours.select, cond)); }, &n);
            const double r = firstScreenMs(d, tr, [&] { return withCondition(reference.select, cond); });
            const double b = firstScreenMs(d, tr, [&] { return bareSql(cond); });
            row(label, o, r, b, n);
        }

        // Positioning by a typed prefix far down the list, typed in lower case one letter at a time
        // as the window does it: the first name beginning so, then the list opened at it with a
        // screen of the lines before; beside the engine alone seeking the name in its index.
        const QString farName =
            db::SelectValue(d, tr,
                            QStringLiteral("select product_name from t_price order by product_name rows %1 to %1")
                                .arg(lines * 9 / 10))
                .toString();
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        const QString typed = russian.toLower(farName.left(8));
        double slowestKey = 0;
        int at = -1;
        bool same = false;
        {
            db::DataSet list(d, tr);
            list.setSelectSql(ours.select);
            list.setInitialFetch(kScreen);
            list.open();
            const prices::NameEntryStatements entry = prices::NameEntry(ours.select);
            for (int len = 1; len <= typed.size(); ++len) {
                QElapsedTimer t;
                t.start();
                const QVariant name = prices::FirstNameStartingWith(d, tr, ours.select, typed.left(len));
                if (!name.isNull())
                    list.openAtKey(entry.fromName, entry.beforeName,
                                   {{QString::fromUtf16(prices::kNameKey), name.toString()}}, kScreen);
                slowestKey = std::max(slowestKey, double(t.nsecsElapsed()) / 1e6);
            }
            at = list.rowCount();
            same = list.fieldValue(QStringLiteral("PRODUCT_NAME")).toString().startsWith(typed, Qt::CaseInsensitive);
            QElapsedTimer up;
            up.start();
            list.fetchBefore(200);
            row("  then 200 lines above it", double(up.nsecsElapsed()) / 1e6, 0, 0, list.rowCount());
        }
        QElapsedTimer seek;
        seek.start();
        db::SelectValue(
            d, tr,
            QStringLiteral(
                "select first 1 pr.price_id from t_price pr where pr.product_name >= :p order by pr.product_name"),
            {{QStringLiteral("p"), farName}});
        row(same ? "prefix positioning, slowest key" : "prefix positioning: WRONG LINE", slowestKey, 0,
            double(seek.nsecsElapsed()) / 1e6, at);
        {
            QElapsedTimer t;
            t.start();
            const bool any = !prices::FirstNameStartingWith(d, tr, ours.select, QStringLiteral("ЪЪЪ")).isNull();
            row("prefix matching nothing", double(t.nsecsElapsed()) / 1e6, 0, 0, any ? 1 : 0);
        }

        const long long before = rssMb();
        QElapsedTimer t;
        t.start();
        db::DataSet all(d, tr);
        all.setSelectSql(ours.select);
        all.open();
        all.fetchAll();
        std::printf("\nall %d lines fetched in %.2f s; resident %lld MB (%lld MB before)\n", all.rowCount(),
                    double(t.elapsed()) / 1000.0, rssMb(), before);
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
