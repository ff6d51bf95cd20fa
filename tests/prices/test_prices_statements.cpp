// The price list's statements on a real database: the order and the numbers the window shows are
// those of the list computing the discount per line, also under every filter; the stored discount
// follows every change; typed apostrophes stay literal text.
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "prices/PriceStatements.h"
#include "tests/support/TestDb.h"

#include <QMap>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace zelvo;

namespace {

// Row count for the large test databases; the middle window below starts at kLines / 2, so with
// 20000 it compares rows 10000 to 10045, and the group check reads up to kLines rows, which is
// more than the group can hold.
constexpr int kLines = 20000;

// Reads through the test database's own connection and transaction, so it sees that transaction's
// uncommitted writes.
QVariant value(test::TestDb& t, const QString& sql)
{
    return db::SelectValue(t.db(), t.tr(), sql);
}

// Runs the statement in the test database's own transaction; nothing is committed unless a test
// commits explicitly.
void exec(test::TestDb& t, const QString& sql)
{
    db::ExecSQLText(t.db(), t.tr(), sql);
}

// Lines of equal names across suppliers whose discounts make equal and nearly equal prices.
void addTies(test::TestDb& t)
{
    // Partner discounts chosen so that prices collide after rounding to two places: 100 at 10
    // gives 90, 90 at 0 gives 90, and 92.31 at 2.5 gives 90.00225, which becomes 90.00.
    exec(t, QStringLiteral("update t_partner set partner_skidka = 10 where partner_id = 1"));
    exec(t, QStringLiteral("update t_partner set partner_skidka = 0 where partner_id = 2"));
    exec(t, QStringLiteral("update t_partner set partner_skidka = 2.5 where partner_id = 3"));
    // The second row gives near-ties: 99.99 at 10 gives 89.991, rounded to 89.99, which equals
    // 89.99 at 0. The lower-case name for partner 3 is a different string that only an upper-cased
    // comparison groups with the others.
    const char* rows[][3] = {
        {"1", "Аспирин таб. №10", "100"},   {"2", "Аспирин таб. №10", "90"},    {"3", "Аспирин таб. №10", "92.31"},
        {"1", "Аспирин таб. №10", "99.99"}, {"2", "Аспирин таб. №10", "89.99"}, {"3", "аспирин таб. №10", "90"},
        {"1", "Яд змеиный", "0.01"},        {"2", "Яд змеиный", "0.01"},        {"3", "Яд змеиный", "0.01"},
    };
    // Numbers the product codes T-1 to T-9 in insertion order, so every tie line has its own code.
    // The chained arg calls fill %1 and %2, and the two-argument call fills %3 and %4.
    int n = 0;
    for (const auto& r : rows)
        exec(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) values "
                               "(%1, 'T-%2', '%3', %4)")
                    .arg(QLatin1StringView(r[0]))
                    .arg(++n)
                    .arg(QString::fromUtf8(r[1]), QLatin1StringView(r[2])));
}

// names holds the distinct upper-cased field names, and each entry of values holds one row in the
// same column order. The three key indices stay -1 until fetch finds the columns.
struct Rows {
    QStringList names;
    QList<QVector<QVariant>> values;
    int keyName = -1, keyPrice = -1, id = -1;
};

// Rows [from, to) of a statement, every field, by the names of the first occurrence.
Rows fetch(test::TestDb& t, const QString& sql, int from, int to)
{
    // Each call opens a fresh data set on the test transaction, so it sees every write made so far
    // in that transaction.
    db::DataSet ds(t.db(), t.tr());
    ds.setSelectSql(sql);
    ds.open();
    Rows out;
    // A column name repeated in the select list keeps only its first position, so both statements
    // are compared over the same set of names even if one selects a field twice.
    for (int c = 0; c < ds.fieldCount(); ++c)
        if (!out.names.contains(ds.fieldName(c).toUpper()))
            out.names << ds.fieldName(c).toUpper();
    out.keyName = int(out.names.indexOf(QStringLiteral("PRODUCT_NAME")));
    out.keyPrice = int(out.names.indexOf(QStringLiteral("PRODUCT_PRICE_SKIDKA")));
    out.id = int(out.names.indexOf(QStringLiteral("PRICE_ID")));
    // Positions the data set at the end of the requested range before reading. The loop is bounded
    // by rowCount, so a result shorter than `to` yields fewer rows instead of failing.
    ds.setRecNo(to);
    for (int r = from; r < std::min(to, ds.rowCount()); ++r) {
        QVector<QVariant> row;
        for (const QString& name : std::as_const(out.names))
            row << ds.value(r, ds.fieldIndex(name));
        out.values << row;
    }
    return out;
}

// The window's rows equal the reference's: same keys in the same order; lines of equal keys
// (which no order separates) the same set, every field equal.
void expectSameRows(const Rows& ours, const Rows& reference, const QString& what)
{
    // ASSERT leaves this void helper on failure, so the later indexing never runs on rows of
    // different lengths or columns.
    ASSERT_EQ(ours.values.size(), reference.values.size()) << what.toStdString();
    ASSERT_EQ(ours.names, reference.names) << what.toStdString();
    // Maps each PRICE_ID to its reference row. QMap::insert replaces on a duplicate id, so the
    // last row with that id wins.
    QMap<qint64, int> refRowOfId;
    for (int r = 0; r < reference.values.size(); ++r)
        refRowOfId.insert(reference.values[r][reference.id].toLongLong(), r);
    const int n = int(ours.values.size());
    // First pass, by position: the keys, name and discounted price, must match row for row. The
    // order must therefore agree exactly, even where different lines share a key.
    for (int r = 0; r < n; ++r) {
        const auto& o = ours.values[r];
        const auto& f = reference.values[r];
        ASSERT_EQ(o[ours.keyName], f[reference.keyName]) << what.toStdString() << " row " << r;
        ASSERT_EQ(o[ours.keyPrice].toDouble(), f[reference.keyPrice].toDouble()) << what.toStdString() << " row " << r;
    }
    // Second pass, by id: every line must appear in the reference and agree in every field. This
    // lets a tie be ordered differently inside itself.
    for (int r = 0; r < n; ++r) {
        const auto& o = ours.values[r];
        // The key compares the name as text and the discounted price as a double, matching the
        // first pass.
        auto key = [&](const QVector<QVariant>& row) {
            return std::pair(row[ours.keyName].toString(), row[ours.keyPrice].toDouble());
        };
        // A tie cut by the edge of the compared range may hold other lines on either side.
        int first = r, last = r;
        // Widens [first, last] to the run of rows around r that share r's key within our window.
        while (first > 0 && key(ours.values[first - 1]) == key(o))
            --first;
        while (last + 1 < n && key(ours.values[last + 1]) == key(o))
            ++last;
        // When the run touches either end of the window, the tie may go on past it. The reference
        // can then have placed this very line outside the range, so its absence is allowed. For
        // example, in rows 0 to 1000 a tie ending at row 999 may continue at row 1000.
        if (first == 0 || last == n - 1) {
            if (!refRowOfId.contains(o[ours.id].toLongLong()))
                continue;
        }
        // A run lying wholly inside the window must contain the same lines in both results, so
        // here the id has to be found.
        ASSERT_TRUE(refRowOfId.contains(o[ours.id].toLongLong())) << what.toStdString() << " row " << r;
        const auto& f = reference.values[refRowOfId.value(o[ours.id].toLongLong())];
        for (int c = 0; c < o.size(); ++c)
            EXPECT_EQ(o[c], f[c]) << what.toStdString() << " row " << r << " field " << ours.names[c].toStdString();
    }
}

// ours is built from the design select and reference from the reference select. Both go through
// the same context and the same modify and refresh texts, so only the select text differs between
// them.
struct Lists {
    QString ours, reference;
};

// point sets both context.point and fromPartner. clientId is 1001, the same number passed to
// pr_provider_zakaz_insert in the tests below.
Lists lists(int point = 0)
{
    prices::PriceContext context;
    context.point = point;
    context.fromPartner = point;
    context.clientId = 1001;
    return {prices::BuildPriceStatements(context, prices::DesignSelectSql(), prices::DesignModifySql(),
                                         prices::DesignRefreshSql())
                .select,
            prices::BuildPriceStatements(context, prices::ReferenceSelectSql(), prices::DesignModifySql(),
                                         prices::DesignRefreshSql())
                .select};
}

// Puts the condition in place of the 0=0 text that both select statements carry, and returns the
// new text.
QString filtered(const QString& statement, const QString& condition)
{
    return prices::ReplaceTokenText(statement, QStringLiteral("0=0"), condition);
}

} // namespace

TEST(PriceListStatements, TheWindowShowsTheOrderAndNumbersOfTheComputedList)
{
    test::TestDb t(kLines);
    addTies(t);
    // Calls the procedure for the lowest-id line with the exact mixed-case name, so the tie lines
    // are compared with that call's effects in place.
    exec(t, QStringLiteral("execute procedure pr_provider_zakaz_insert((select min(price_id) from t_price where "
                           "product_name = 'Аспирин таб. №10'), null, 3, 0, 1001, 1001)"));
    const Lists l = lists();
    // Two windows: the first 1000 rows, and a 46-row slice from the middle of the list, which
    // makes the statements produce rows deep into the order.
    for (const auto& [from, to] : {std::pair{0, 1000}, std::pair{kLines / 2, kLines / 2 + 46}}) {
        expectSameRows(fetch(t, l.ours, from, to), fetch(t, l.reference, from, to),
                       QStringLiteral("rows %1-%2").arg(from).arg(to));
    }
    // The upper-case LIKE catches both case spellings of the first name. The exact test catches
    // the three 0.01 lines, which have equal prices at every discount.
    const QString ties =
        QStringLiteral("pr.product_name_upper like 'АСПИРИН ТАБ. №10%' or pr.product_name = 'Яд змеиный'");
    const Rows tied = fetch(t, filtered(l.ours, ties), 0, 100);
    expectSameRows(tied, fetch(t, filtered(l.reference, ties), 0, 100), QStringLiteral("ties"));
    // At least the nine lines added by addTies must come back; the LIKE prefix may also match
    // lines the test database already holds.
    ASSERT_GE(tied.values.size(), 9);
}

TEST(PriceListStatements, EveryFilterKeepsTheOrderWhateverPlanTheHitsChoose)
{
    test::TestDb t(kLines);
    addTies(t);
    // Partner 4's lines become subject to the show flag; the group check at the end depends on
    // this.
    exec(t, QStringLiteral("update t_partner set price_show_flag = 0 where partner_id = 4"));
    const qint64 lastId = value(t, QStringLiteral("select max(price_id) from t_price")).toLongLong();
    // The last 30 lines lose their group, so the null-group case has rows to find.
    exec(t, QStringLiteral("update t_price set product_group_id = null where price_id > %1").arg(lastId - 30));
    const Lists l = lists(1001);
    // The type name with the fewest lines: rows are grouped by type and ordered by ascending
    // count, and the first row is kept.
    const QString smallType = value(t, QStringLiteral("select first 1 product_type_name from t_price group by 1 order "
                                                      "by count(*)"))
                                  .toString();
    struct Case {
        const char* what;
        QString condition;
    };
    // Search conditions with no, few and many hits, plus group conditions with a number and with a
    // null variant. Together they drive NarrowByHits through its different outcomes.
    const Case cases[] = {
        {"no hit", prices::PriceSearchCondition(QStringLiteral("жжж щщщ"))},
        {"few hits", prices::PriceSearchCondition(QStringLiteral("аспирин №10"))},
        {"many hits", prices::PriceSearchCondition(QStringLiteral("а о"))},
        {"group", prices::ProductGroupCondition(3)},
        {"group without number", prices::ProductGroupCondition(QVariant())},
    };
    for (const Case& c : cases) {
        // Only our statement is narrowed; the reference keeps the plain condition. Narrowing must
        // therefore leave the rows, and their order, unchanged.
        const QString ours = prices::NarrowByHits(t.db(), t.tr(), filtered(l.ours, c.condition));
        expectSameRows(fetch(t, ours, 0, 300), fetch(t, filtered(l.reference, c.condition), 0, 300),
                       QString::fromUtf8(c.what));
        // The type filter goes over its own line of whatever is in force, and comes off again.
        const QString typed = prices::NarrowByHits(
            t.db(), t.tr(),
            prices::ReplaceFilterLine(ours, prices::kTypeFilterLine, prices::ProductTypeFilterLine(smallType)),
            prices::kTypeFilterLine);
        // The reference takes the type condition in place of its literal "and (1=1)" text. Ours
        // goes through ReplaceFilterLine, then a second NarrowByHits that is given the type line.
        const QString refTyped = filtered(l.reference, c.condition)
                                     .replace(QStringLiteral("and (1=1)"), prices::ProductTypeFilterLine(smallType));
        expectSameRows(fetch(t, typed, 0, 300), fetch(t, refTyped, 0, 300),
                       QString::fromUtf8(c.what) + QStringLiteral(" + type"));
        // Replacing the type line with a single blank must give back exactly the result of the
        // plain condition.
        const QString cleared = prices::ReplaceFilterLine(typed, prices::kTypeFilterLine, QStringLiteral(" "));
        expectSameRows(fetch(t, cleared, 0, 300), fetch(t, filtered(l.reference, c.condition), 0, 300),
                       QString::fromUtf8(c.what) + QStringLiteral(" type cleared"));
    }
    // Lines of a supplier not shown in price lists leave the group filter only.
    const Rows group = fetch(t, filtered(l.ours, prices::ProductGroupCondition(3)), 0, kLines);
    // PARTNER_ID must be among the fetched columns, and the group must be non-empty. Otherwise the
    // loop below would pass with nothing checked.
    const int partner = int(group.names.indexOf(QStringLiteral("PARTNER_ID")));
    ASSERT_GE(partner, 0);
    ASSERT_FALSE(group.values.isEmpty());
    for (const auto& row : group.values)
        ASSERT_NE(row[partner].toInt(), 4);
    // Partner 4 does own group-3 lines, so their absence above comes from the show flag rather
    // than from a lack of such lines.
    EXPECT_GT(
        value(t, QStringLiteral("select count(*) from t_price where partner_id = 4 and product_group_id = 3")).toInt(),
        0);
}

TEST(PriceListStatements, AReReadFindsTheHitsOfANewPriceList)
{
    test::TestDb t(2000);
    const Lists l = lists();
    const QString condition = prices::PriceSearchCondition(QStringLiteral("новинка"));
    exec(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price, "
                           "product_type_name) values (1, 'N-1', 'Новинка сезона', 10, 'Новые')"));
    // The narrowed and typed statement is built before the list is loaded again, so it reflects
    // the hits as they stood at that moment.
    const QString typed = prices::NarrowByHits(
        t.db(), t.tr(),
        prices::ReplaceFilterLine(prices::NarrowByHits(t.db(), t.tr(), filtered(l.ours, condition)),
                                  prices::kTypeFilterLine, prices::ProductTypeFilterLine(QStringLiteral("Новые"))),
        prices::kTypeFilterLine);
    // The supplier's list comes again: the same product under a new id, and one more.
    exec(t, QStringLiteral("delete from t_price where product_code = 'N-1'"));
    // Deleting and re-inserting N-1 gives the same product a new price_id, so the id the narrowed
    // statement named no longer exists.
    exec(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price, "
                           "product_type_name) values (1, 'N-1', 'Новинка сезона', 10, 'Новые')"));
    exec(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price, "
                           "product_type_name) values (2, 'N-2', 'Новинка недели', 11, 'Новые')"));
    // Without a re-read the old statement finds nothing: the new N-1 and N-2 are not among the
    // hits it was built from.
    EXPECT_EQ(fetch(t, typed, 0, 10).values.size(), 0);
    const QString again = prices::Renarrow(t.db(), t.tr(), typed);
    // Renarrow runs the search again, so both new lines of type 'Новые' appear.
    EXPECT_EQ(fetch(t, again, 0, 10).values.size(), 2);
    // Taking the type filter off leaves the search, which must not have counted under the type.
    exec(t, QStringLiteral("update t_price set product_type_name = 'Другие' where product_code = 'N-2'"));
    // N-2's type has just changed. Clearing the type line from a fresh Renarrow must still show
    // both search hits, which only holds if the hits were gathered without the type condition.
    const QString cleared = prices::ReplaceFilterLine(prices::Renarrow(t.db(), t.tr(), typed), prices::kTypeFilterLine,
                                                      QStringLiteral(" "));
    EXPECT_EQ(fetch(t, cleared, 0, 10).values.size(), 2);
    // A statement that was never narrowed comes back from Renarrow as the same text.
    EXPECT_EQ(prices::Renarrow(t.db(), t.tr(), l.ours), l.ours);
}

TEST(PriceListStatements, TheStoredDiscountedPriceFollowsEveryChange)
{
    test::TestDb t(200);
    auto mismatches = [&] {
        // Counts lines whose stored value differs from the rounded formula; IS DISTINCT FROM also
        // counts a null stored against a non-null result. The inner join leaves out lines whose
        // partner row is missing.
        return value(t,
                     QStringLiteral("select count(*) from t_price pr join t_partner p on p.partner_id = pr.partner_id "
                                    "where pr.product_price_skidka is distinct from (select value_out from "
                                    "pr_round_to((pr.product_price * (1 - p.partner_skidka / 100)), 2))"))
            .toInt();
    };
    auto stored = [&](const QString& code) {
        return value(t, QStringLiteral("select product_price_skidka from t_price where product_code = '%1'").arg(code));
    };
    exec(t, QStringLiteral("update t_partner set partner_skidka = 10 where partner_id = 1"));
    exec(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) values "
                           "(1, 'P-1', 'Тест', 99.99)"));
    // 99.99 × (1 − 10/100) = 89.991, stored as 89.99.
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("P-1")).toDouble(), 89.99);
    struct Step {
        const char* what;
        QString sql;
        double expected;
    };
    // Worked values: 50 at 10 gives 45, and 50 at 20 gives 40. After the move the value depends on
    // partner 2's discount as set up by the test database, so it is marked -1 and only the
    // mismatch count is checked. Setting partner 2 to 0 then gives 50.
    const Step steps[] = {
        {"price changed", QStringLiteral("update t_price set product_price = 50 where product_code = 'P-1'"), 45.0},
        {"discount changed", QStringLiteral("update t_partner set partner_skidka = 20 where partner_id = 1"), 40.0},
        {"line moved to another supplier",
         QStringLiteral("update t_price set partner_id = 2 where product_code = 'P-1'"), -1},
        {"discount removed", QStringLiteral("update t_partner set partner_skidka = 0 where partner_id = 2"), 50.0},
    };
    for (const Step& s : steps) {
        exec(t, s.sql);
        EXPECT_EQ(mismatches(), 0) << s.what;
        // A negative expected value skips the exact check; every step still has to leave no
        // mismatches.
        if (s.expected >= 0) {
            EXPECT_DOUBLE_EQ(stored(QStringLiteral("P-1")).toDouble(), s.expected) << s.what;
        }
    }
    // Lines that arrive before their supplier get the price when he does.
    exec(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) values "
                           "(77, 'P-2', 'Тест', 10)"));
    // Partner 77 does not exist yet, so the line's stored value is null.
    EXPECT_TRUE(stored(QStringLiteral("P-2")).isNull());
    exec(t, QStringLiteral("insert into t_partner (partner_id, partner_name, owner_id, partner_skidka) values "
                           "(77, 'Новый', 1000, 50)"));
    // The partner's arrival fills in the line: 10 × (1 − 50/100) = 5.
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("P-2")).toDouble(), 5.0);
    EXPECT_EQ(mismatches(), 0);
}

TEST(PriceListStatements, ApostrophesInWhatTheUserTypesStayText)
{
    test::TestDb t(200);
    // The doubled quotes inside the SQL literals store a single apostrophe in the code, the name
    // and the type.
    exec(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price, "
                           "product_type_name) values (1, 'A''1', 'Д''Артаньян крем', 10, 'O''Neil')"));
    // Gives line A'1 an entry from pr_provider_zakaz_insert, so the all-orders case below has one
    // row to find.
    exec(t, QStringLiteral("execute procedure pr_provider_zakaz_insert((select price_id from t_price where "
                           "product_code = 'A''1'), null, 2, 0, 1001, 1001)"));
    const Lists l = lists();
    // Fetches everything before counting, so rowCount covers the whole result.
    auto count = [&](const QString& sql) {
        db::DataSet ds(t.db(), t.tr());
        ds.setSelectSql(sql);
        ds.open();
        ds.fetchAll();
        return ds.rowCount();
    };
    struct Case {
        const char* what;
        QString statement;
        int rows;
    };
    // Each expected count holds only if the apostrophe reaches the database as data. The break-out
    // text must find no line rather than turn into an always-true condition.
    const Case cases[] = {
        {"search",
         prices::NarrowByHits(t.db(), t.tr(),
                              filtered(l.ours, prices::PriceSearchCondition(QStringLiteral("д'арт крем")))),
         1},
        {"search for an apostrophe alone",
         prices::NarrowByHits(t.db(), t.tr(), filtered(l.ours, prices::PriceSearchCondition(QStringLiteral("'")))), 1},
        {"search breaking out of the literal",
         prices::NarrowByHits(t.db(), t.tr(),
                              filtered(l.ours, prices::PriceSearchCondition(QStringLiteral("x') or (1=1) or ('")))),
         0},
        {"type",
         prices::ReplaceFilterLine(l.ours, prices::kTypeFilterLine,
                                   prices::ProductTypeFilterLine(QStringLiteral("O'Neil"))),
         1},
        {"all orders of the product",
         filtered(prices::DesignAllOrdersSql(), prices::AllOrdersCondition(1, QStringLiteral("A'1"))), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(count(c.statement), c.rows) << c.what;
}

namespace {

// The ids the window's list shows for a search, and the ids whose lines the plain condition finds.
struct SearchResult {
    // Both lists are sorted before returning, so comparing them tests the same ids with the same
    // multiplicity, regardless of order.
    QList<qint64> shown, truth;
    // Set when the final statement contains the text pr.price_id, which the tests treat as the
    // mark of a statement narrowed by hits.
    bool narrowed = false;
};

SearchResult search(test::TestDb& t, const QString& text)
{
    const QString condition = prices::PriceSearchCondition(text);
    // Uses the default context (point 0) and narrows by the hits found right now.
    const QString statement = prices::NarrowByHits(t.db(), t.tr(), filtered(lists().ours, condition));
    SearchResult out;
    out.narrowed = statement.contains(QStringLiteral("pr.price_id"));
    db::DataSet ds(t.db(), t.tr());
    ds.setSelectSql(statement);
    ds.open();
    ds.fetchAll();
    for (int r = 0; r < ds.rowCount(); ++r)
        out.shown << ds.value(r, ds.fieldIndex(QStringLiteral("PRICE_ID"))).toLongLong();
    db::Query q(t.db(), t.tr());
    // The truth applies the condition alone to t_price under alias pr, the alias the condition
    // uses, with none of the list's other filters.
    q.setSql(QStringLiteral("select pr.price_id from t_price pr where ") + condition);
    q.open();
    for (; !q.eof(); q.next())
        out.truth << q.value(0).toLongLong();
    std::sort(out.shown.begin(), out.shown.end());
    std::sort(out.truth.begin(), out.truth.end());
    return out;
}

} // namespace

TEST(PriceListSearch, SearchWordsBecomeNamePatternsOnlyWhenTheLineHoldsASearch)
{
    auto patterns = [](const QString& condition) {
        // Puts the condition into the design select's search line, then extracts the name patterns
        // from that single line.
        return prices::NameSearchPatterns(prices::ReplaceTokenText(prices::DesignSelectLines().at(prices::kSearchLine),
                                                                   QStringLiteral("0=0"), condition));
    };
    // Each word is upper-cased and wrapped in %.
    EXPECT_EQ(patterns(prices::PriceSearchCondition(QStringLiteral("бел бума"))),
              (QStringList{QStringLiteral("%БЕЛ%"), QStringLiteral("%БУМА%")}));
    // An apostrophe comes out doubled, while % and _ typed by the user stay in the pattern as
    // written.
    EXPECT_EQ(patterns(prices::PriceSearchCondition(QStringLiteral("д'арт 5%_"))),
              (QStringList{QStringLiteral("%Д''АРТ%"), QStringLiteral("%5%_%")}));
    // The break-out text splits into five words, each with its apostrophe doubled, so none of them
    // can close the literal.
    EXPECT_EQ(patterns(prices::PriceSearchCondition(QStringLiteral("x') or (1=1) or ('"))),
              (QStringList{QStringLiteral("%X'')%"), QStringLiteral("%OR%"), QStringLiteral("%(1=1)%"),
                           QStringLiteral("%OR%"), QStringLiteral("%(''%")}));
    // A group condition yields no patterns, and so does a search condition with extra text
    // appended: only a line holding exactly a search counts.
    EXPECT_TRUE(patterns(prices::ProductGroupCondition(3)).isEmpty());
    EXPECT_TRUE(patterns(prices::PriceSearchCondition(QStringLiteral("бел")) + QStringLiteral(" or (1=1)")).isEmpty());
    // The bare placeholder line also yields no patterns.
    EXPECT_TRUE(prices::NameSearchPatterns(QStringLiteral("  and (0=0)")).isEmpty());
}

// A second connection to the same database, as another workstation has.
struct AnotherWorkstation {
    explicit AnotherWorkstation(const QString& path)
    {
        // Opens a separate connection on the same database file, with its own transaction.
        db.setDatabaseName(path);
        db.open();
    }
    db::Database db;
    // tr is initialised from db, so db must stay declared before it; members are constructed in
    // declaration order.
    db::Transaction tr{db};
};

// Whatever happened to the lines since the last search, in this transaction or in another
// connection's, the next search shows exactly the lines the plain condition finds.
TEST(PriceListSearch, EverySearchSeesTheLinesAsTheyAreNow)
{
    test::TestDb t(2000);
    AnotherWorkstation another(t.path());
    db::Database& other = another.db;
    db::Transaction& otherTr = another.tr;
    // The other transaction has to be started before the insert step can use it.
    otherTr.start();
    // Parameters carry the code and name, so apostrophes, % and _ reach the table unchanged.
    auto insert = [](db::Database& d, db::Transaction& tr, const QString& code, const QString& name) {
        db::Query q(d, tr);
        q.setSql(QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) values "
                                "(1, :code, :name, 10)"));
        q.setParam(QStringLiteral("code"), code);
        q.setParam(QStringLiteral("name"), name);
        q.exec();
    };
    // Words include apostrophes, % and _ with and without trailing underscores, a word that no
    // line holds, and partial words. The searches therefore exercise literal handling as well as
    // the hit counts.
    const QStringList words = {
        QStringLiteral("зеленка арт"), QStringLiteral("д'арт"),      QStringLiteral("5%_раствор"),
        QStringLiteral("йодинол"),     QStringLiteral("абвгд_"),     QStringLiteral("абвгд__"),
        QStringLiteral("абвгд"),       QStringLiteral("50%"),        QStringLiteral("_ф%ин арт"),
        QStringLiteral("жжж щщщ"),     QStringLiteral("тирокс таб"),
    };
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"first search", [] {}},
        {"new line, new name",
         [&] { insert(t.db(), t.tr(), QStringLiteral("S-1"), QStringLiteral("Зеленка д'Арт 5%_раствор")); }},
        {"second line of that name",
         [&] { insert(t.db(), t.tr(), QStringLiteral("S-2"), QStringLiteral("ЗЕЛЕНКА Д'АРТ 5%_РАСТВОР")); }},
        {"committed", [&] { t.tr().commitRetaining(); }},
        {"renamed",
         [&] {
             // The rename happens after the commit, so the rollback step undoes it, along with the
             // later inserts, renames and deletes.
             exec(t, QStringLiteral("update t_price set product_name = 'Йодинол фл. 50%' where product_code = 'S-1'"));
         }},
        {"a name and the same name with a trailing blank",
         [&] {
             insert(t.db(), t.tr(), QStringLiteral("S-3"), QStringLiteral("Абвгд"));
             // Names that differ only by trailing blanks become separate lines, and each must
             // still be found by "абвгд".
             insert(t.db(), t.tr(), QStringLiteral("S-4"), QStringLiteral("Абвгд "));
         }},
        {"renamed to the same name with two trailing blanks",
         [&] { exec(t, QStringLiteral("update t_price set product_name = 'Абвгд  ' where product_code = 'S-3'")); }},
        {"deleted", [&] { exec(t, QStringLiteral("delete from t_price where product_code in ('S-2', 'S-4')")); }},
        {"rolled back", [&] { t.tr().rollbackRetaining(); }},
        {"another connection, not committed",
         [&] { insert(other, otherTr, QStringLiteral("S-5"), QStringLiteral("Артифен таб. №20")); }},
        {"another connection, committed", [&] { otherTr.commitRetaining(); }},
        {"another connection deletes and loads again",
         [&] {
             // Removes partner 2's lines and adds two new ones in a single committed transaction
             // of the other connection.
             db::ExecSQLText(other, otherTr, QStringLiteral("delete from t_price where partner_id = 2"));
             insert(other, otherTr, QStringLiteral("S-6"), QStringLiteral("Артифен таб. №20"));
             insert(other, otherTr, QStringLiteral("S-7"), QStringLiteral("Тироксин таб. №50"));
             otherTr.commitRetaining();
         }},
    };
    // 12 steps times 11 words make 132 searches. The counts below require that more than 60 of
    // them narrowed, and that more than 40 ids were found in total.
    int narrowed = 0, found = 0;
    for (const Step& step : steps) {
        step.run();
        for (const QString& w : words) {
            const SearchResult r = search(t, w);
            EXPECT_EQ(r.shown, r.truth) << step.what << ": " << w.toStdString();
            narrowed += r.narrowed;
            found += int(r.truth.size());
        }
    }
    // The cases above must have gone through the narrowed lists and found lines, or they prove nothing.
    EXPECT_GT(narrowed, 60);
    EXPECT_GT(found, 40);
    // The rollback took the rename back; the other connection's load replaced supplier 2's lines.
    EXPECT_EQ(search(t, QStringLiteral("зеленка 5%_раствор")).truth.size(), 2);
    // S-5 and S-6 are both partner 1 lines, so the delete of partner 2 left them in place.
    EXPECT_EQ(search(t, QStringLiteral("артифен")).truth.size(), 2);
}

// Names no line has any more go, but never while a writer that relied on one may still add a line.
TEST(PriceListSearch, NamesOfGoneLinesGoOnlyWhenNoWriterCanStillNeedThem)
{
    test::TestDb t(200);
    // The list must already hold enough names that a 40-name slice covers only part of it on each
    // sweep.
    ASSERT_GT(value(t, QStringLiteral("select count(*) from t_price_name")).toInt(), 120);
    const int kSweeps = 30; // enough to go round the list of this database four times
    AnotherWorkstation another(t.path());
    db::Database& other = another.db;
    db::Transaction& otherTr = another.tr;
    // Counts list entries for an upper-cased name in the test transaction.
    auto listed = [&](const QString& name) {
        return value(t, QStringLiteral("select count(*) from t_price_name where name_upper = '%1'").arg(name)).toInt();
    };
    auto sweep = [&] {
        // Slices smaller than the list: a name is looked at only every few sweeps.
        exec(t, QStringLiteral("execute procedure pr_price_name_sweep(0, 40)"));
        // Each sweep is committed, so its effect is visible to the other connection and to later
        // sweeps.
        t.tr().commitRetaining();
    };
    exec(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) values "
                           "(1, 'K-1', 'Кефир', 1)"));
    t.tr().commitRetaining();
    exec(t, QStringLiteral("delete from t_price where product_code = 'K-1'"));
    t.tr().commitRetaining();
    // Deleting the name's only line does not by itself remove the name from the list.
    ASSERT_EQ(listed(QStringLiteral("КЕФИР")), 1);
    // Another workstation loads a line of the name while it has no line: it relies on the listed one.
    otherTr.start();
    // This uncommitted insert relies on the listed name while no committed line has it, and it
    // stays open through all the sweeps.
    db::ExecSQLText(other, otherTr,
                    QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) "
                                   "values (2, 'K-2', 'Кефир', 2)"));
    // Thirty sweeps run while that writer is open.
    for (int i = 0; i < kSweeps; ++i)
        sweep();
    EXPECT_EQ(listed(QStringLiteral("КЕФИР")), 1) << "a writer may still rely on it";
    // A line written after the doom lists its own copy.
    exec(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) values "
                           "(1, 'K-3', 'Кефир', 3)"));
    // A second entry appears for the same name.
    EXPECT_EQ(listed(QStringLiteral("КЕФИР")), 2);
    t.tr().commitRetaining();
    // Both writers commit; the search must then see K-2 and K-3 through the list.
    otherTr.commit();
    SearchResult r = search(t, QStringLiteral("кефир"));
    EXPECT_EQ(r.shown, r.truth);
    EXPECT_EQ(r.truth.size(), 2);
    // More sweeps with no open writer must keep a name that still has living lines.
    for (int i = 0; i < kSweeps; ++i)
        sweep();
    r = search(t, QStringLiteral("кефир"));
    EXPECT_EQ(r.shown, r.truth);
    EXPECT_EQ(r.truth.size(), 2);
    // With both lines gone and no writer open, the sweeps may now remove every entry for the name.
    exec(t, QStringLiteral("delete from t_price where product_code in ('K-2', 'K-3')"));
    t.tr().commitRetaining();
    for (int i = 0; i < kSweeps; ++i)
        sweep();
    EXPECT_EQ(listed(QStringLiteral("КЕФИР")), 0);
    // Names of living lines stay.
    EXPECT_EQ(value(t, QStringLiteral("select count(*) from t_price p where not exists (select 1 from t_price_name n "
                                      "where n.name_upper = p.product_name_upper)"))
                  .toInt(),
              0);
    // An early sweep does nothing.
    exec(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) values "
                           "(1, 'K-4', 'Ряженка', 1)"));
    // Ряженка is listed and has lost its line in the same committed step just before the sweeps.
    exec(t, QStringLiteral("delete from t_price where product_code = 'K-4'"));
    t.tr().commitRetaining();
    for (int i = 0; i < 4; ++i) {
        // Four sweeps with these arguments must leave the name's doomed_tx null.
        exec(t, QStringLiteral("execute procedure pr_price_name_sweep(12, 20000)"));
        t.tr().commitRetaining();
    }
    EXPECT_EQ(value(t, QStringLiteral("select doomed_tx from t_price_name where name_upper = 'РЯЖЕНКА'")), QVariant());
}

// Two writers adding the same new name at once list it twice: the probe then meets every line twice
// and must not take half of many hits for all of few.
TEST(PriceListSearch, ANameListedTwiceStillShowsEveryHit)
{
    test::TestDb t(200);
    AnotherWorkstation another(t.path());
    db::Database& other = another.db;
    db::Transaction& otherTr = another.tr;
    otherTr.start();
    // Each writer inserts 600 lines of the same new name in its own transaction, so neither sees
    // the other's entry for that name.
    auto fill = [](db::Database& d, db::Transaction& tr, int partner) {
        db::Query q(d, tr);
        q.setSql(QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) values "
                                "(:partner, :code, 'Дубль', 1)"));
        q.prepare();
        for (int i = 0; i < 600; ++i) {
            q.setParam(QStringLiteral("partner"), partner);
            q.setParam(QStringLiteral("code"), QStringLiteral("D-%1").arg(i));
            q.exec();
        }
    };
    fill(t.db(), t.tr(), 1);
    fill(other, otherTr, 2);
    // The other connection ends its transaction, and the test transaction commits and keeps
    // running; only then is the double listing checked.
    otherTr.commit();
    t.tr().commitRetaining();
    ASSERT_EQ(value(t, QStringLiteral("select count(*) from t_price_name where name_upper = 'ДУБЛЬ'")).toInt(), 2);
    // The search must return all 1200 lines even though the name meets every line once per entry.
    const SearchResult r = search(t, QStringLiteral("дубль"));
    EXPECT_EQ(r.truth.size(), 1200);
    EXPECT_EQ(r.shown, r.truth);
}

// The probe names the lines by their ids up to its limit exactly: as many hits as the limit still
// narrow the statement, one more leaves it as it was. Every hit is shown either way.
TEST(PriceListSearch, TheHitProbeNarrowsUpToItsLimitExactly)
{
    test::TestDb t(200);
    db::Query q(t.db(), t.tr());
    q.setSql(QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) values "
                            "(:partner, :code, :name, 1)"));
    q.prepare();
    // kProbeLimit lines "Граница нижняя N", and one "Граница крайняя N" more.
    for (int i = 0; i <= prices::kProbeLimit; ++i) {
        // Partners cycle through 1 to 3, so the hits spread over several suppliers.
        q.setParam(QStringLiteral("partner"), 1 + i % 3);
        q.setParam(QStringLiteral("code"), QStringLiteral("G-%1").arg(i));
        q.setParam(QStringLiteral("name"), (i < prices::kProbeLimit ? QStringLiteral("Граница нижняя %1")
                                                                    : QStringLiteral("Граница крайняя %1"))
                                               .arg(i));
        q.exec();
    }
    t.tr().commitRetaining();
    struct Case {
        const char* words;
        int hits;
        bool narrowed;
    };
    // "граница" matches all kProbeLimit+1 lines, one over the limit, so the statement stays as it
    // was. The other three cases have kProbeLimit, one and zero hits, and each narrows.
    const Case cases[] = {
        {"граница нижн", prices::kProbeLimit, true},
        {"граница", prices::kProbeLimit + 1, false},
        {"граница крайн", 1, true},
        {"граница жжж", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const QString plain = filtered(lists().ours, prices::PriceSearchCondition(QString::fromUtf8(c.words)));
        // Narrowing is detected by the text changing; whichever way it goes, the shown ids must
        // equal the truth.
        EXPECT_EQ(prices::NarrowByHits(t.db(), t.tr(), plain) != plain, c.narrowed);
        const SearchResult r = search(t, QString::fromUtf8(c.words));
        EXPECT_EQ(r.truth.size(), c.hits);
        EXPECT_EQ(r.shown, r.truth);
    }
}
