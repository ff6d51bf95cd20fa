// Statement rewriting: search conditions, placeholders, ORDER BY and the search dialogs, on a real
// database so that every produced statement is also accepted by the server.
#include "browse/SqlText.h"
#include "core/CustomMessage.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::browse;

namespace {

// One row of the condition table: the field name as the caller passes it, whether the match is
// exact, the typed text, and the exact condition text expected back.
struct ConditionCase {
    const char* field;
    bool exact;
    const char16_t* text;
    const char16_t* condition;
};

// Each word of the text becomes its own bracketed condition, joined with "and" and uppercased.
// Partial matches use like '%WORD%', exact ones use = 'word'. A blank or empty text gives an empty
// condition.
TEST(SqlText, SearchConditions)
{
    // PRODUCT_NAME and PRODUCT_GROUP_NAME, in any letter case, are searched through their _UPPER
    // columns. VENDOR_NAME has no such column and is wrapped in UpperCase() instead. For example,
    // "бел  бума " splits on the run of blanks into БЕЛ and БУМА, which gives two like terms.
    const ConditionCase cases[] = {
        {"PRODUCT_NAME", false, u"бел", u"( PRODUCT_NAME_UPPER like '%БЕЛ%')"},
        {"PRODUCT_NAME", false, u"бел  бума ",
         u"( PRODUCT_NAME_UPPER like '%БЕЛ%') and ( PRODUCT_NAME_UPPER like '%БУМА%')"},
        {"product_group_name", false, u"ёлка", u"( PRODUCT_GROUP_NAME_UPPER like '%ЁЛКА%')"},
        {"VENDOR_NAME", false, u"бел бума",
         u"( UpperCase(VENDOR_NAME) like '%БЕЛ%') and ( UpperCase(VENDOR_NAME) like '%БУМА%')"},
        {"SCAN_CODE", true, u"123", u"(SCAN_CODE = '123')"},
        {"SCAN_CODE", true, u" 12 34", u"(SCAN_CODE = '12') and (SCAN_CODE = '34')"},
        {"VENDOR_NAME", false, u"", u""},
        {"VENDOR_NAME", false, u"   ", u""},
        // A quote in a word stays inside its literal and means itself.
        {"VENDOR_NAME", false, u"д'артаньян", u"( UpperCase(VENDOR_NAME) like '%Д''АРТАНЬЯН%')"},
        {"SCAN_CODE", true, u"1'2", u"(SCAN_CODE = '1''2')"},
        // Typed SQL stays text: three words, each a literal.
        {"VENDOR_NAME", false, u"x') or (1=1",
         u"( UpperCase(VENDOR_NAME) like '%X'')%') and ( UpperCase(VENDOR_NAME) like '%OR%') and "
         u"( UpperCase(VENDOR_NAME) like '%(1=1%')"},
    };
    for (const auto& c : cases) {
        // Field names are plain ASCII, so Latin-1 is enough. The texts hold Cyrillic and are read
        // from UTF-16 literals.
        const QString got = BuildSearchCondition(QString::fromLatin1(c.field), c.exact, QString::fromUtf16(c.text));
        EXPECT_EQ(got, QString::fromUtf16(c.condition)) << c.field << " " << QString::fromUtf16(c.text).toStdString();
    }
}

// ReplaceToken swaps every occurrence of the token for the value and ignores letter case. Text
// outside the token is left exactly as it was.
TEST(SqlText, PlaceholderReplacement)
{
    // Built once with BuildSearchCondition, so the first case checks the condition exactly as a
    // search would insert it into "(0=0)".
    const QString cond = BuildSearchCondition(QStringLiteral("PRODUCT_NAME"), false, QStringLiteral("бел  бума "));
    struct {
        QString source, token, value, expected;
    } cases[] = {
        {QStringLiteral("select * from T_PRICE where (0=0) order by 1"), QStringLiteral("0=0"), cond,
         QStringLiteral("select * from T_PRICE where (( PRODUCT_NAME_UPPER like '%БЕЛ%') and ( PRODUCT_NAME_UPPER "
                        "like '%БУМА%')) order by 1")},
        // Without the placeholder nothing changes.
        {QStringLiteral("select * from T_PRICE order by 1"), QStringLiteral("0=0"), cond,
         QStringLiteral("select * from T_PRICE order by 1")},
        // Every occurrence, letter case ignored; the token put back gives the statement back.
        {QStringLiteral("select a from t where (0=0) and b in (select c from d where (0=0))"), QStringLiteral("0=0"),
         QStringLiteral("x=1"), QStringLiteral("select a from t where (x=1) and b in (select c from d where (x=1))")},
        {QStringLiteral("where (0=0)"), QStringLiteral("0=0"), QStringLiteral("0=0"), QStringLiteral("where (0=0)")},
        {QStringLiteral("where OWNER_ID = :owner_id and X = :OWNER_ID"), QStringLiteral(":Owner_Id"),
         QStringLiteral("1000"), QStringLiteral("where OWNER_ID = 1000 and X = 1000")},
    };
    // The fourth case puts the token back as its own value. The result must equal the source
    // unchanged, with no repeated or nested replacement. The fifth case shows ":Owner_Id" matching
    // both ":owner_id" and ":OWNER_ID".
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceToken(c.source, c.token, c.value), c.expected) << c.source.toStdString();
}

// StatementWithOrderBy cuts the statement at the first "order by" written with exactly one blank,
// whatever its case. It then appends " ORDER BY " and the list; with no such clause, it only
// appends.
TEST(SqlText, OrderByRewrite)
{
    struct {
        QString statement, list, expected;
    } cases[] = {
        {QStringLiteral("select a from t"), QStringLiteral("A ASC "),
         QStringLiteral("select a from t ORDER BY A ASC ")},
        {QStringLiteral("select a from t order by b desc"), QStringLiteral("A ASC "),
         QStringLiteral("select a from t ORDER BY A ASC ")},
        // An inner "order by" before the final clause is where the cut happens.
        {QStringLiteral("select a, (select first 1 x from u order by x) from t order by a"), QStringLiteral("A DESC "),
         QStringLiteral("select a, (select first 1 x from u ORDER BY A DESC ")},
        {QStringLiteral("select a from t -- note\norder by b"), QStringLiteral("A ASC "),
         QStringLiteral("select a from t -- note\n ORDER BY A ASC ")},
        // Two blanks between the words are not the clause.
        {QStringLiteral("select a from t order  by a"), QStringLiteral("A ASC "),
         QStringLiteral("select a from t order  by a ORDER BY A ASC ")},
    };
    // In the third case the subquery's "order by x" comes first, so everything from there is
    // replaced, closing bracket and outer clause included. In the fourth case the cut keeps the
    // line break after the comment, so the new clause starts on the next line.
    for (const auto& c : cases)
        EXPECT_EQ(StatementWithOrderBy(c.statement, c.list), c.expected);
    // Applying the same list again gives the same text.
    const QString once = StatementWithOrderBy(QStringLiteral("select a from t order by b"), QStringLiteral("A ASC "));
    // The rewritten text's own "ORDER BY" is the clause found the second time. It is cut and
    // written again identically, so applying the same list twice is stable.
    EXPECT_EQ(StatementWithOrderBy(once, QStringLiteral("A ASC ")), once);
}

TEST(SqlText, DigitsAndColumnMap)
{
    EXPECT_TRUE(IsAllDigits(QStringLiteral("0123456789")));
    // An empty string counts as all digits.
    EXPECT_TRUE(IsAllDigits(QString()));
    EXPECT_FALSE(IsAllDigits(QStringLiteral("12a")));
    EXPECT_FALSE(IsAllDigits(QStringLiteral("12 3")));
    EXPECT_FALSE(IsAllDigits(QStringLiteral("-1")));
    // Only ASCII "0" to "9" pass; Arabic-Indic digits are refused.
    EXPECT_FALSE(IsAllDigits(QStringLiteral("١٢"))); // other scripts' digits are not "0" to "9"
    // Entries are "FIELD=FIELD_UPPER" pairs. They are the two fields that SearchConditions
    // rewrites onto _UPPER columns rather than wrapping in UpperCase().
    EXPECT_EQ(NameSearchColumnMap(), (QStringList{QStringLiteral("PRODUCT_NAME=PRODUCT_NAME_UPPER"),
                                                  QStringLiteral("PRODUCT_GROUP_NAME=PRODUCT_GROUP_NAME_UPPER")}));
}

// --- on the database --------------------------------------------------------------------------

class SqlTextDb : public ::testing::Test {
protected:
    // One database with 2000 price rows serves the whole suite. A test that adds rows must remove
    // them again, or row counts in other tests change.
    static void SetUpTestSuite() { t = new test::TestDb(2000); }
    static void TearDownTestSuite()
    {
        delete t;
        t = nullptr;
    }
    // Clears queued dialog answers and recorded dialogs, so nothing queued by one test is consumed
    // by the next.
    void SetUp() override { dialogs::resetAnswers(); }

    // Fetches every row before counting, so the number is for the whole result.
    static int count(db::DataSet& ds)
    {
        ds.fetchAll();
        return ds.rowCount();
    }
    static test::TestDb* t;
};
// Set in SetUpTestSuite and cleared in TearDownTestSuite; null outside the suite's run.
test::TestDb* SqlTextDb::t = nullptr;

// The inner select derives SCAN_CODE as the part of PRODUCT_CODE after the first '-'; for example,
// '1001-999999' gives '999999'. The outer select lets a search condition name SCAN_CODE in its
// where clause, through the "(0=0)" placeholder.
const QString kScanBase = QStringLiteral("select * from (select PRICE_ID, substring(PRODUCT_CODE from position('-' in "
                                         "PRODUCT_CODE) + 1) as SCAN_CODE, PRODUCT_NAME, PRODUCT_NAME_UPPER, "
                                         "VENDOR_NAME from T_PRICE) where (0=0) order by PRICE_ID");
// Has no SCAN_CODE column, so digit searches on it fall back to the product name.
const QString kNameBase = QStringLiteral(
    "select PRICE_ID, PRODUCT_NAME, PRODUCT_CODE, VENDOR_NAME from T_PRICE where (0=0) order by PRICE_ID");

// The spy counts each open of the data set; an unchanged count proves the statement was not run
// again.
TEST_F(SqlTextDb, FilterKeepsOpenOrClosedAndSameTextDoesNotReopen)
{
    db::DataSet ds(t->db(), t->tr());
    QSignalSpy opened(&ds, &db::DataSet::opened);
    ds.setSelectSql(kNameBase);

    // Closed stays closed.
    ApplySearchFilter(ds, kNameBase, QStringLiteral("0=0"), QStringLiteral("аспирин"), false,
                      QStringLiteral("PRODUCT_NAME"));
    // Filtering a closed data set changes only its statement text.
    EXPECT_FALSE(ds.isOpen());
    EXPECT_EQ(opened.count(), 0);

    // An empty text, with no field, leaves the base statement exactly.
    ApplySearchFilter(ds, kNameBase, QStringLiteral("0=0"), QString(), false, QString());
    EXPECT_EQ(ds.selectSql(), kNameBase);
    ds.open();
    EXPECT_TRUE(ds.isOpen());
    // Taken after ds.open(), whose own signal is already counted.
    const int before = opened.count();
    ApplySearchFilter(ds, kNameBase, QStringLiteral("0=0"), QStringLiteral("аспирин"), false,
                      QStringLiteral("PRODUCT_NAME"));
    EXPECT_TRUE(ds.isOpen());
    // The new text forces exactly one reopen.
    EXPECT_EQ(opened.count(), before + 1);
    const int n = count(ds);
    EXPECT_GT(n, 0);
    for (int r = 0; r < ds.rowCount(); ++r)
        EXPECT_TRUE(
            ds.value(r, QStringLiteral("PRODUCT_NAME")).toString().toUpper().contains(QStringLiteral("АСПИРИН")));

    // The same search again: same text, no reopen, rows stay.
    ApplySearchFilter(ds, kNameBase, QStringLiteral("0=0"), QStringLiteral("АСПИРИН "), false,
                      QStringLiteral("PRODUCT_NAME"));
    // "АСПИРИН " trims and uppercases to the same condition as "аспирин". The statement text is
    // identical, so the data set is not reopened.
    EXPECT_EQ(opened.count(), before + 1);
    EXPECT_EQ(ds.rowCount(), n);

    // A blank text gives the base statement back.
    ApplySearchFilter(ds, kNameBase, QStringLiteral("0=0"), QStringLiteral("   "), false,
                      QStringLiteral("PRODUCT_NAME"));
    EXPECT_EQ(ds.selectSql(), kNameBase);
    // All 2000 rows come back once the filter is gone.
    EXPECT_EQ(count(ds), 2000);
}

TEST_F(SqlTextDb, QuotesAndTypedSqlSearchLiterally)
{
    // One extra row whose product name and vendor both hold a quoted word. It is deleted at the
    // end of the test, so the shared table returns to its 2000 rows.
    db::ExecSQLText(t->db(), t->tr(),
                    QStringLiteral("insert into T_PRICE (PRICE_DATE, PARTNER_ID, PRODUCT_CODE, PRODUCT_NAME, "
                                   "VENDOR_NAME, PRODUCT_PRICE) values (current_date, 1001, '1001-999999', "
                                   "'Крем Д''Артаньян', 'Д''Артаньян и К', 1)"));
    db::DataSet ds(t->db(), t->tr());
    ds.setSelectSql(kNameBase);
    ds.open();
    ApplySearchFilter(ds, kNameBase, QStringLiteral("0=0"), QStringLiteral("д'артаньян"), false,
                      QStringLiteral("VENDOR_NAME"));
    // The doubled quote matches the single quote stored in the row, so exactly the inserted row is
    // found.
    ASSERT_EQ(count(ds), 1);
    EXPECT_EQ(ds.value(0, QStringLiteral("VENDOR_NAME")).toString(), QStringLiteral("Д'Артаньян и К"));
    ApplySearchFilter(ds, kNameBase, QStringLiteral("0=0"), QStringLiteral("д'артаньян"), false,
                      QStringLiteral("PRODUCT_NAME"));
    EXPECT_EQ(count(ds), 1);
    // Text that would close the literal and add a condition finds nothing instead of everything.
    ApplySearchFilter(ds, kNameBase, QStringLiteral("0=0"), QStringLiteral("zz') or (1=1) or ('"), false,
                      QStringLiteral("VENDOR_NAME"));
    // The text stays inside literals, so the server accepts the statement and the data set stays
    // open. It finds no vendor containing those words.
    EXPECT_TRUE(ds.isOpen());
    EXPECT_EQ(count(ds), 0);
    // Exact search on PRODUCT_CODE: each word must equal the whole code, and none does.
    ApplySearchFilter(ds, kNameBase, QStringLiteral("0=0"), QStringLiteral("1' or '1'='1"), true,
                      QStringLiteral("PRODUCT_CODE"));
    EXPECT_EQ(count(ds), 0);
    db::ExecSQLText(t->db(), t->tr(), QStringLiteral("delete from T_PRICE where PRODUCT_CODE = '1001-999999'"));
}

// RunSearchDialog reads its answer from the queue filled by setNextInput, as an accepted flag and
// a text. It filters the data set and returns the text that was typed.
TEST_F(SqlTextDb, SearchDialogByKind)
{
    db::DataSet scan(t->db(), t->tr());
    scan.setSelectSql(kScanBase);
    scan.open();
    const QString field = QStringLiteral("PRODUCT_NAME");

    // Automatic, digits, the data set has SCAN_CODE: the bar code first.
    dialogs::setNextInput(true, QStringLiteral("100005"));
    // The initial text "1" is offered in the dialog with the caret at its end. The typed "100005"
    // is returned.
    EXPECT_EQ(RunSearchDialog(scan, kScanBase, iskAutomatic, QStringLiteral("1"), field), QStringLiteral("100005"));
    ASSERT_EQ(dialogs::shownInputs().size(), 1);
    EXPECT_EQ(dialogs::shownInputs()[0].caption, QStringLiteral("Поиск"));
    EXPECT_EQ(dialogs::shownInputs()[0].prompt, QStringLiteral("Введите штрих-код или слово для поиска"));
    EXPECT_EQ(dialogs::shownInputs()[0].value, QStringLiteral("1"));
    EXPECT_TRUE(dialogs::shownInputs()[0].caretAtEnd);
    EXPECT_FALSE(dialogs::shownInputs()[0].numericOnly);
    // The digits match one derived SCAN_CODE exactly, so only that row remains.
    ASSERT_EQ(count(scan), 1);
    EXPECT_EQ(scan.value(0, QStringLiteral("SCAN_CODE")).toString(), QStringLiteral("100005"));

    // Digits no bar code has: the name, with the same text.
    dialogs::setNextInput(true, QStringLiteral("500"));
    // "500" is all digits but matches no bar code, so the same text is searched as part of the
    // product name.
    RunSearchDialog(scan, kScanBase, iskAutomatic, QString(), field);
    EXPECT_TRUE(scan.selectSql().contains(QStringLiteral("PRODUCT_NAME_UPPER like '%500%'")));
    EXPECT_GT(count(scan), 0);

    // Not only digits: the name only.
    dialogs::setNextInput(true, QStringLiteral("12a"));
    RunSearchDialog(scan, kScanBase, iskAutomatic, QString(), field);
    // A letter in the text skips the bar-code attempt altogether.
    EXPECT_FALSE(scan.selectSql().contains(QStringLiteral("SCAN_CODE =")));
    EXPECT_TRUE(scan.selectSql().contains(QStringLiteral("like '%12A%'")));

    // Cancel: the initial text comes back, nothing changes.
    const QString before = scan.selectSql();
    dialogs::setNextInput(false);
    // A cancelled dialog returns the initial text and leaves the statement untouched.
    EXPECT_EQ(RunSearchDialog(scan, kScanBase, iskNamePartial, QStringLiteral("аб"), field), QStringLiteral("аб"));
    EXPECT_EQ(scan.selectSql(), before);

    // Bar-code kind: exact on SCAN_CODE; an empty text removes the filter.
    dialogs::setNextInput(true, QStringLiteral("100007"));
    RunSearchDialog(scan, kScanBase, iskScanCode, QString(), field);
    EXPECT_EQ(dialogs::shownInputs().last().caption, QStringLiteral("Поиск по штрих-коду"));
    EXPECT_EQ(dialogs::shownInputs().last().prompt, QStringLiteral("Введите штрих-код"));
    EXPECT_EQ(count(scan), 1);
    dialogs::setNextInput(true, QString());
    RunSearchDialog(scan, kScanBase, iskScanCode, QString(), field);
    // An empty answer restores the base statement.
    EXPECT_EQ(scan.selectSql(), kScanBase);

    // From the beginning: no dialog, nothing filtered, an empty text.
    const int shown = dialogs::shownInputs().size();
    // This kind shows no dialog and leaves the data set as it was.
    EXPECT_EQ(RunSearchDialog(scan, kScanBase, iskNameFromBegin, QStringLiteral("x"), field), QString());
    EXPECT_EQ(dialogs::shownInputs().size(), shown);

    // Without SCAN_CODE digits search the name.
    db::DataSet names(t->db(), t->tr());
    names.setSelectSql(kNameBase);
    names.open();
    dialogs::setNextInput(true, QStringLiteral("100"));
    // With kNameBase there is no SCAN_CODE column, so even pure digits go straight to the name
    // search.
    EXPECT_EQ(RunSearchDialog(names, kNameBase, iskAutomatic, QString(), field), QStringLiteral("100"));
    EXPECT_EQ(dialogs::shownInputs().last().caption, QStringLiteral("Поиск"));
    EXPECT_TRUE(names.selectSql().contains(QStringLiteral("( PRODUCT_NAME_UPPER like '%100%')")));
    dialogs::setNextInput(true, QStringLiteral("аспирин"));
    RunSearchDialog(names, kNameBase, iskNamePartial, QString(), field);
    EXPECT_EQ(dialogs::shownInputs().last().caption, QStringLiteral("Поиск по вхождению"));
    EXPECT_EQ(dialogs::shownInputs().last().prompt, QStringLiteral("Введите слово для поиска"));
}

TEST_F(SqlTextDb, GridSortMarkersRewriteTheStatement)
{
    db::DataSet ds(t->db(), t->tr());
    // The statement has no "(0=0)" and no ORDER BY, so the sort is simply appended.
    ds.setSelectSql(QStringLiteral("select PRICE_ID, PRODUCT_NAME, PRODUCT_PRICE from T_PRICE where PRICE_ID < 50"));
    grid::DataGrid g;
    g.setDataSet(&ds);
    g.setColumns({grid::ColumnDef(QStringLiteral("PRODUCT_NAME"), QStringLiteral("Название")),
                  grid::ColumnDef(QStringLiteral("PRODUCT_PRICE"), QStringLiteral("Цена")),
                  grid::ColumnDef(QStringLiteral("PRICE_ID"), QStringLiteral("Код"))});

    // No marker: the first column ascending; closed stays closed.
    EXPECT_EQ(SortFieldFromGrid(g), QStringLiteral("PRODUCT_NAME"));
    // With no marker set, SortFieldFromGrid also writes an ascending marker onto the first column
    // of the grid.
    EXPECT_EQ(g.sortMarker(0), grid::SortMarker::Ascending);
    EXPECT_FALSE(ds.selectSql().contains(QStringLiteral("ORDER BY")));
    // Returns the first sort field. The ORDER BY is added to the statement text, but a closed data
    // set is not opened.
    EXPECT_EQ(ApplyGridSortToSQL(g), QStringLiteral("PRODUCT_NAME"));
    EXPECT_TRUE(ds.selectSql().endsWith(QStringLiteral(" ORDER BY PRODUCT_NAME ASC ")));
    EXPECT_FALSE(ds.isOpen());

    // Two markers in the order of their indexes.
    ds.open();
    // Created after ds.open(), so a count of 1 means exactly one reopen caused by the sort.
    QSignalSpy opened(&ds, &db::DataSet::opened);
    g.clearSortMarkers();
    // The third argument is the sort index. Index 1 comes first in the clause, so PRODUCT_PRICE
    // DESC precedes PRICE_ID ASC.
    g.setSortMarker(1, grid::SortMarker::Descending, 1);
    g.setSortMarker(2, grid::SortMarker::Ascending, 2);
    EXPECT_EQ(ApplyGridSortToSQL(g), QStringLiteral("PRODUCT_PRICE"));
    EXPECT_TRUE(ds.selectSql().endsWith(QStringLiteral(" ORDER BY PRODUCT_PRICE DESC , PRICE_ID ASC ")))
        << ds.selectSql().toStdString();
    EXPECT_TRUE(ds.isOpen());
    EXPECT_EQ(opened.count(), 1);
    ds.fetchAll();
    // Rows must come back in falling price order, checked pair by pair.
    for (int r = 1; r < ds.rowCount(); ++r)
        EXPECT_GE(ds.value(r - 1, QStringLiteral("PRODUCT_PRICE")).toDouble(),
                  ds.value(r, QStringLiteral("PRODUCT_PRICE")).toDouble());

    // The same sort again does not reopen.
    ApplyGridSortToSQL(g);
    // The list given equals the one already in the statement, so nothing is reopened.
    SetOrderBy(ds, QStringLiteral("PRODUCT_PRICE DESC , PRICE_ID ASC "));
    EXPECT_EQ(opened.count(), 1);

    // Markers the columns were designed with count when the grid has none registered.
    grid::Columns cols = g.columns();
    // The comma operator clears both the marker and the index of each column in one statement.
    for (auto& c : cols)
        c.sortMarker = grid::SortMarker::None, c.sortIndex = 0;
    cols[2].sortMarker = grid::SortMarker::Descending;
    cols[2].sortIndex = 1;
    g.setColumns(cols);
    // The only designed marker, on column 2 with index 1, gives PRICE_ID.
    EXPECT_EQ(SortFieldFromGrid(g), QStringLiteral("PRICE_ID"));
    // Because a designed marker exists, no default ascending marker is put on the first column.
    EXPECT_EQ(g.sortMarker(0), grid::SortMarker::None);
}

} // namespace
