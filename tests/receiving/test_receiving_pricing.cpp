// Pricing an invoice: the formula file, the statement built from a formula and the typed
// percent, the per-line computation in exact decimals, the roundings, and both pricings on a
// real database.
#include "receiving/Pricing.h"

#include "platform/db/DbError.h"
#include "platform/text/Cp1251.h"
#include "tests/receiving/InvoiceFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::receiving;
using zelvo::test::AddInvoice;
using zelvo::test::AddLine;
using zelvo::test::SalePrice;

namespace {

// Turns a null-terminated UTF-16 literal into a QString, so the Cyrillic names and messages below
// compare as written.
QString S(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// Amounts are whole kopecks. kDown10 and kDown5 cut to a multiple of 10 or 5 and leave negative
// amounts as they are. kToTenthRuble and kToRuble round to the nearest 10 or 100, and an exact
// half goes to the even neighbour: 225 gives 220, 235 gives 240, 250 gives 200, 350 gives 400.
// kToKopeck and kNoRounding return the amount unchanged.
TEST(Rounding, TheTableOfEntries)
{
    struct Case {
        qint64 in;
        int entry;
        qint64 out;
    };
    const Case cases[] = {
        {237, kDown10, 230},         {237, kDown5, 235},        {230, kDown10, 230},
        {-237, kDown10, -237},       {-237, kDown5, -237},      {225, kToTenthRuble, 220},
        {235, kToTenthRuble, 240},   {226, kToTenthRuble, 230}, {-225, kToTenthRuble, -220},
        {-226, kToTenthRuble, -230}, {250, kToRuble, 200},      {350, kToRuble, 400},
        {251, kToRuble, 300},        {11960, kToKopeck, 11960}, {11967, kNoRounding, 11967},
    };
    // The streamed input and entry name the failing row, since every row is checked in one loop.
    for (const Case& c : cases)
        EXPECT_EQ(RoundKopecks(c.in, c.entry), c.out) << c.in << " entry " << c.entry;
}

// A line splits at its first '^' into name and expression, so "a^b^c" keeps "b^c" as the
// expression. A line without '^' is used whole as both name and expression, and an empty line
// gives an empty formula.
TEST(FormulaFile, NamesAndExpressionsOfTheLines)
{
    struct Case {
        const char16_t* line;
        const char16_t* name;
        const char16_t* expression;
    };
    const Case cases[] = {
        {u"Наценка 20%^income_price_w_nds*1.2", u"Наценка 20%", u"income_price_w_nds*1.2"},
        {u"income_price_w_nds*(100+:procent)/100", u"income_price_w_nds*(100+:procent)/100",
         u"income_price_w_nds*(100+:procent)/100"},
        {u"a^b^c", u"a", u"b^c"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        const Formula f = ParseFormulaLine(S(c.line));
        EXPECT_EQ(f.name, S(c.name));
        EXPECT_EQ(f.expression, S(c.expression));
    }

    // The file is read only after the missing-file case. This shows that a path with no file
    // raises PricingError and does not return an empty list.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ZelvoPrice.Ini"));
    EXPECT_THROW(ReadFormulaFile(path), PricingError);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is written in CP1251 with CRLF endings, so reading must decode that code page and
    // drop the carriage returns for the names to compare equal.
    f.write(cp1251::encode(S(u"Розница^income_price_w_nds*1.25\r\n\r\nОпт^income_price_no_nds*1.1\r\n")));
    f.close();
    const QList<Formula> formulas = ReadFormulaFile(path);
    // The blank middle line is still kept as an entry with an empty name. That is why three
    // formulas come back from two non-empty lines.
    ASSERT_EQ(formulas.size(), 3);
    EXPECT_EQ(formulas[0].name, S(u"Розница"));
    EXPECT_EQ(formulas[1].name, QString());
    EXPECT_EQ(formulas[2].expression, QStringLiteral("income_price_no_nds*1.1"));
}

// ":procent" is replaced in any letter case. The typed percent is trimmed, a comma becomes a dot,
// a bare leading comma gets a zero, "+" and a trailing dot are dropped, and a negative value is
// put in parentheses. Anything else is refused with PricingError, including exponents, lists and
// any text past the number.
TEST(FormulaStatement, ThePercentReachesTheStatementOnlyAsANumber)
{
    const QString expr = QStringLiteral("income_price_w_nds*(100+:procent)/100 + :PROCENT - :Procent");
    struct Case {
        const char* percent;
        const char* body; // the expression as it reaches the statement; empty: refused
    };
    const Case cases[] = {
        {"10", "income_price_w_nds*(100+10)/100 + 10 - 10"},
        // Typed decimals stay: their scale decides how the database divides.
        {"10.0", "income_price_w_nds*(100+10.0)/100 + 10.0 - 10.0"},
        {" 12,50 ", "income_price_w_nds*(100+12.50)/100 + 12.50 - 12.50"},
        {"0,05", "income_price_w_nds*(100+0.05)/100 + 0.05 - 0.05"},
        {",5", "income_price_w_nds*(100+0.5)/100 + 0.5 - 0.5"},
        {"-5", "income_price_w_nds*(100+(-5))/100 + (-5) - (-5)"},
        {"+7", "income_price_w_nds*(100+7)/100 + 7 - 7"},
        {"7.", "income_price_w_nds*(100+7)/100 + 7 - 7"},
        {"", ""},
        {"abc", ""},
        {"1,2,3", ""},
        {"10) where 1=1 or (1", ""},
        {"0; delete from t_income_detail", ""},
        {"1e3", ""},
        {"5 --", ""},
    };
    for (const Case& c : cases) {
        const QString percent = QString::fromLatin1(c.percent);
        // The expected statement puts the expression on its own line between "(" and ")". A
        // trailing "--" comment in a formula therefore ends before the closing parenthesis and the
        // invoice condition.
        if (*c.body) {
            EXPECT_EQ(FormulaStatement(expr, percent, 7),
                      QStringLiteral("update t_income_detail set outcome_price = (\n") + QString::fromLatin1(c.body) +
                          QStringLiteral("\n) where income_head_id =7"))
                << c.percent;
        } else {
            // A refused percent raises an error rather than falling back to zero.
            // ProviderPercentPrice differs here: it treats "abc" as no percent.
            EXPECT_THROW(FormulaStatement(expr, percent, 7), PricingError) << c.percent;
        }
    }
    // A formula that does not use the percent does not care what the box holds.
    EXPECT_EQ(FormulaStatement(QStringLiteral("income_price_w_nds"), QStringLiteral("abc"), 12),
              QStringLiteral("update t_income_detail set outcome_price = (\nincome_price_w_nds\n) where "
                             "income_head_id =12"));
}

// When the first value is nonzero, the price is the second value, plus that first value as a
// percent of the fourth, plus the fifth divided by the sixth. The typed percent plays no part
// then. Example: 100 + 9.6 + 10 = 119.60 even with "10". Otherwise the price is the third value
// times (100 + percent) / 100, cut toward zero to kopecks. Example: 123.45 with "10" is 135.795,
// which becomes 13579.
TEST(ProviderPercentPrice, ExactDecimalsCutToKopecks)
{
    struct Case {
        LineValues line;
        const char* percent;
        qint64 kopecks;
    };
    // Empty or unreadable percent text counts as zero, so the third value passes through unchanged
    // (12345). A comma and a dot give the same result (13641 from 136.41225).
    const Case cases[] = {
        // 100 + 12% of 80 + 20 / 2
        {{12, 100.0, 0, 80.0, 20.0, 2}, "10", 11960},
        // 0.1 + 0.2 would be 0.30000000000000004 in binary
        {{10, 0.1, 0, 2.0, 0.3, 3}, "", 40},
        // VAT per unit 10 / 3 cut, not rounded: 50 + 5 + 3.333.. = 58.33
        {{10, 50.0, 0, 50.0, 10.0, 3}, "", 5833},
        {{0, 0, 123.45, 0, 0, 0}, "10", 13579},
        {{0, 0, 123.45, 0, 0, 0}, "10,5", 13641},
        {{0, 0, 123.45, 0, 0, 0}, "10.5", 13641},
        {{0, 0, 123.45, 0, 0, 0}, "", 12345},
        {{0, 0, 123.45, 0, 0, 0}, "abc", 12345},
        {{0, 0, 2.37, 0, 0, 0}, "0", 237},
        {{0, 0, 100.0, 0, 0, 0}, "-10", 9000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProviderPercentPrice(c.line, QString::fromLatin1(c.percent)), c.kopecks) << c.percent;

    // A zero sixth value would divide by zero. The error must carry the product name passed as the
    // third argument, so the message points at the line.
    try {
        ProviderPercentPrice({12, 100, 0, 80, 20, 0}, QStringLiteral("10"), S(u"Аспирин"));
        ADD_FAILURE() << "no error for a line without quantity";
    } catch (const PricingError& e) {
        EXPECT_TRUE(e.message().contains(S(u"Аспирин"))) << e.message().toStdString();
    }
}

// Each test starts with two invoices. "own" carries a provider value and prices by the first
// formula above; "flat" has only a price with VAT. "untouched" belongs to the other invoice with a
// stored 11.11, so any pricing that leaks past the invoice shows up there.
class PricingDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        head = AddInvoice(t, QStringLiteral("N-1"));
        other = AddInvoice(t, QStringLiteral("N-2"));
        own = AddLine(t, head,
                      {{QStringLiteral("PRODUCT_NAME"), S(u"Анальгин")},
                       {QStringLiteral("PROVIDER_ZAKAZ_DETAIL_ID"), 12},
                       {QStringLiteral("INCOME_PRICE_NO_NDS"), 100.0},
                       {QStringLiteral("INCOME_PRICE_W_NDS"), 120.0},
                       {QStringLiteral("INCOME_VENDOR_PRICE"), 80.0},
                       {QStringLiteral("INCOME_SUM_NDS"), 20.0},
                       {QStringLiteral("INCOME_COUNT"), 2.0}});
        // 2.37 is chosen so that every rounding entry gives a different sale price.
        flat = AddLine(t, head,
                       {{QStringLiteral("PRODUCT_NAME"), S(u"Бинт")},
                        {QStringLiteral("INCOME_PRICE_W_NDS"), 2.37},
                        {QStringLiteral("INCOME_COUNT"), 5.0}});
        untouched = AddLine(t, other,
                            {{QStringLiteral("PRODUCT_NAME"), S(u"Вата")},
                             {QStringLiteral("INCOME_PRICE_W_NDS"), 10.0},
                             {QStringLiteral("OUTCOME_PRICE"), QStringLiteral("11.11")}});
    }

    test::TestDb t;
    // These hold the ids AddInvoice and AddLine return, read back by SalePrice.
    int head = 0, other = 0, own = 0, flat = 0, untouched = 0;
};

TEST_F(PricingDb, ByProviderPercentWithEachRounding)
{
    struct Case {
        int rounding;
        const char* percent;
        const char* own;
        const char* flat;
    };
    // "flat" traced from 237 kopecks: kDown10 gives 230, kDown5 gives 235, kToRuble gives 200, and
    // kToTenthRuble with unreadable "abc" (zero percent) gives 240.
    const Case cases[] = {
        {kNoRounding, "0", "119.60", "2.37"}, {kDown10, "0", "119.60", "2.30"},
        {kDown5, "0", "119.60", "2.35"},      {kToRuble, "0", "120.00", "2.00"},
        {kNoRounding, "", "119.60", "2.37"},  {kToTenthRuble, "abc", "119.60", "2.40"},
    };
    for (const Case& c : cases) {
        PriceByProviderPercent(t.db(), t.tr(), head, QString::fromLatin1(c.percent), c.rounding);
        EXPECT_EQ(SalePrice(t, own), QString::fromLatin1(c.own)) << c.rounding;
        EXPECT_EQ(SalePrice(t, flat), QString::fromLatin1(c.flat)) << c.rounding;
    }
    EXPECT_EQ(SalePrice(t, untouched), QStringLiteral("11.11"));
}

TEST_F(PricingDb, ByFormulaRunsTheExpressionForTheInvoiceThenRounds)
{
    // 120 * 110 / 100 = 132.00 for "own". The database computes the expression and stores it
    // before the rounding is applied in kopecks.
    PriceByFormula(t.db(), t.tr(), head, QStringLiteral("income_price_w_nds*(100+:PROCENT)/100"), QStringLiteral("10"),
                   kDown5);
    EXPECT_EQ(SalePrice(t, own), QStringLiteral("132.00"));
    EXPECT_EQ(SalePrice(t, flat), QStringLiteral("2.60")); // 2.607 stored as 2.61, then down to 2.60
    EXPECT_EQ(SalePrice(t, untouched), QStringLiteral("11.11"));

    // An empty percent is accepted when the formula does not contain ":procent". This brings
    // "flat" back to its purchase price.
    PriceByFormula(t.db(), t.tr(), head, QStringLiteral("income_price_w_nds"), QString(), kNoRounding);
    EXPECT_EQ(SalePrice(t, flat), QStringLiteral("2.37"));
}

TEST_F(PricingDb, TheTypedPercentPricesWithItsDecimals)
{
    // The flat line costs 2.37 with VAT; the database rounds the result to kopecks as it stores it.
    // The percent keeps the decimals typed, and the database divides exact numbers keeping as
    // many decimals as they bring: "10.0" adds ten percent where "10" adds nothing.
    struct Case {
        const char* formula;
        const char* percent;
        const char* price; // empty: refused with a message, nothing changed
    };
    const Case cases[] = {
        {"income_price_w_nds*(1+:procent/100)", "10.0", "2.61"},   // 2.607
        {"income_price_w_nds*(1+:procent/100)", "10", "2.37"},     // 10/100 is 0 in integers
        {"income_price_w_nds*(1+:procent/100)", "10,5", "2.61"},   // 10.5/100 is 0.1 with one decimal
        {"income_price_w_nds*(100+:procent)/100", "10,5", "2.62"}, // 2.61885
        {"income_price_w_nds*(100+:procent)/100", "0,05", "2.37"}, // 2.371185
        {"income_price_w_nds*(100+:procent)/100", "10", "2.61"},   // 2.607
        {"income_price_w_nds*(100+:procent)/100", "-10", "2.13"},  // 2.133
        {"income_price_w_nds-:procent", "-1", "3.37"},             // not a comment: 2.37 - (-1)
        {"income_price_w_nds*(1+:procent/100)", "десять", ""},
        {"income_price_w_nds*(1+:procent/100)", "10%", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formula) + " with " + c.percent);
        // Prices are cleared before each case, so a refused case is seen as a null price rather
        // than the previous case's value.
        db::ExecSQLText(
            t.db(), t.tr(),
            QStringLiteral("update T_INCOME_DETAIL set OUTCOME_PRICE = null where INCOME_HEAD_ID = %1").arg(head));
        const QString formula = QString::fromLatin1(c.formula);
        const QString percent = QString::fromUtf8(c.percent);
        // The database result is kept with two decimals. With "(100+:procent)/100" and 10.5, the
        // product 2.61885 is stored as 2.62. With "-10", 2.133 gives 2.13.
        if (*c.price) {
            PriceByFormula(t.db(), t.tr(), head, formula, percent, kNoRounding);
            EXPECT_EQ(SalePrice(t, flat), QString::fromLatin1(c.price));
        } else {
            try {
                PriceByFormula(t.db(), t.tr(), head, formula, percent, kNoRounding);
                ADD_FAILURE() << "priced";
            } catch (const PricingError& e) {
                // The refusal message must quote the percent as typed, and because it is refused
                // before the statement runs, "flat" stays null.
                EXPECT_TRUE(e.message().contains(percent)) << e.message();
            }
            EXPECT_EQ(SalePrice(t, flat), QString());
        }
        EXPECT_EQ(SalePrice(t, untouched), QStringLiteral("11.11"));
    }
}

// Refused formulas here raise db::DbError from the database itself, not PricingError. The check
// that follows is that neither line of this invoice was priced.
TEST_F(PricingDb, AFormulaReachesNoOtherInvoice)
{
    // Each formula either prices this invoice's lines alone or is refused with nothing changed;
    // the other invoice's line keeps its price whatever the formula's text.
    struct Case {
        const char* formula;
        const char* flat; // the flat line's new price; empty: refused
    };
    const Case cases[] = {
        // A comment at the end used to swallow the invoice condition.
        {"income_price_w_nds*2 --", "4.74"},
        {"income_price_w_nds*2 -- where 1=1", "4.74"},
        {"1) where 1=1 --", ""},
        {"1) where 1=1 or (1=1", ""},
        {"1) where 1=1 or exists(select 1 from (select 1 a from rdb$database", ""},
        {"1 where 1=1 /*", ""},
        {"1) where 1=1 /*", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        // Reset to null so that a refused formula cannot pass by leaving an earlier price in
        // place.
        db::ExecSQLText(t.db(), t.tr(),
                        QStringLiteral("update T_INCOME_DETAIL set OUTCOME_PRICE = null where "
                                       "INCOME_HEAD_ID = %1")
                            .arg(head));
        const QString formula = QString::fromLatin1(c.formula);
        if (*c.flat) {
            PriceByFormula(t.db(), t.tr(), head, formula, QStringLiteral("10"), kNoRounding);
            EXPECT_EQ(SalePrice(t, flat), QString::fromLatin1(c.flat));
        } else {
            // "own" is checked too, because a statement that failed part way must not leave any
            // line of the invoice changed.
            EXPECT_THROW(PriceByFormula(t.db(), t.tr(), head, formula, QStringLiteral("10"), kNoRounding), db::DbError);
            EXPECT_EQ(SalePrice(t, flat), QString());
            EXPECT_EQ(SalePrice(t, own), QString());
        }
        EXPECT_EQ(SalePrice(t, untouched), QStringLiteral("11.11"));
    }
}

// Behind the statement's shape, the count of changed lines: a statement that escaped the
// invoice's condition is undone before anything of it shows.
TEST_F(PricingDb, AStatementThatPricesOtherLinesIsUndone)
{
    // Here the full statement is passed directly, so "--" hides the invoice condition and the
    // update reaches every invoice's lines.
    const QString escaped = QStringLiteral("update t_income_detail set outcome_price = income_price_w_nds*2 -- where "
                                           "income_head_id =%1")
                                .arg(head);
    try {
        // RunPricingStatement compares how many lines changed with the invoice. If the numbers
        // differ, the update is undone and PricingError names the fact that prices were not
        // changed, so even "untouched" keeps 11.11.
        RunPricingStatement(t.db(), t.tr(), head, escaped, kNoRounding);
        ADD_FAILURE() << "every invoice was priced";
    } catch (const PricingError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Цены не изменены"))) << e.message();
    }
    EXPECT_EQ(SalePrice(t, own), QString());
    EXPECT_EQ(SalePrice(t, flat), QString());
    EXPECT_EQ(SalePrice(t, untouched), QStringLiteral("11.11"));
    // The same statement kept to the invoice goes through.
    RunPricingStatement(t.db(), t.tr(), head,
                        QStringLiteral("update t_income_detail set outcome_price = income_price_w_nds*2 where "
                                       "income_head_id =%1")
                            .arg(head),
                        kNoRounding);
    EXPECT_EQ(SalePrice(t, flat), QStringLiteral("4.74"));
}

// A successful pricing at zero percent is done first, so "unchanged" means the earlier 119.60 and
// 2.37 rather than null.
TEST_F(PricingDb, AFailedPricingLeavesEveryLineAsItWas)
{
    // The line added next has a provider value and a zero quantity. It is priced after "own" and
    // "flat", so a partial update would already have rounded them up under kToRuble at 50 percent.
    PriceByProviderPercent(t.db(), t.tr(), head, QStringLiteral("0"), kNoRounding);
    // A line after the good ones that cannot be priced.
    AddLine(t, head,
            {{QStringLiteral("PRODUCT_NAME"), S(u"Йод")},
             {QStringLiteral("PROVIDER_ZAKAZ_DETAIL_ID"), 5},
             {QStringLiteral("INCOME_PRICE_NO_NDS"), 3.0},
             {QStringLiteral("INCOME_COUNT"), 0.0}});
    try {
        // The error must name the line that could not be priced. Both earlier lines must still
        // hold their zero-percent prices.
        PriceByProviderPercent(t.db(), t.tr(), head, QStringLiteral("50"), kToRuble);
        ADD_FAILURE() << "a line without quantity was priced";
    } catch (const PricingError& e) {
        EXPECT_TRUE(e.message().contains(S(u"Йод"))) << e.message().toStdString();
    }
    // The formula way: the percent box holding statement text, and an expression the database refuses.
    EXPECT_THROW(PriceByFormula(t.db(), t.tr(), head, QStringLiteral("income_price_w_nds*:procent"),
                                QStringLiteral("1 where 1=0; delete from t_income_detail"), kNoRounding),
                 PricingError);
    // An empty expression reaches the database and is refused there, raising db::DbError rather
    // than PricingError.
    EXPECT_THROW(PriceByFormula(t.db(), t.tr(), head, QString(), QStringLiteral("10"), kNoRounding), db::DbError);
    // Dividing by zero fails inside the database for every line. The earlier prices must survive
    // this as well.
    EXPECT_THROW(PriceByFormula(t.db(), t.tr(), head, QStringLiteral("income_price_w_nds / 0"), QStringLiteral("10"),
                                kNoRounding),
                 db::DbError);
    EXPECT_EQ(SalePrice(t, own), QStringLiteral("119.60"));
    EXPECT_EQ(SalePrice(t, flat), QStringLiteral("2.37"));
    EXPECT_EQ(SalePrice(t, untouched), QStringLiteral("11.11"));
}

// The trigger raises E_TOO_DEAR for any new price above 1000. The fixture lines come first, so the
// refusal comes after other lines may already have been updated.
TEST_F(PricingDb, ALineTheDatabaseRefusesLeavesTheLinesBeforeItUnchanged)
{
    // A rule of the database that refuses one line's new price after others were stored.
    db::ExecSQLText(t.db(), t.tr(), QStringLiteral("create exception E_TOO_DEAR 'too dear'"));
    // The exception is committed while the transaction stays open, so the trigger created next can
    // refer to it.
    t.tr().commitRetaining();
    db::ExecSQLText(t.db(), t.tr(),
                    QStringLiteral("create trigger TR_TOO_DEAR for T_INCOME_DETAIL before update as begin "
                                   "if (new.OUTCOME_PRICE > 1000) then exception E_TOO_DEAR; end"));
    t.tr().commitRetaining();
    // 999 with ten percent is 1098.90, which passes the trigger's limit. At zero percent it stays
    // 999 and is accepted.
    AddLine(t, head, {{QStringLiteral("PRODUCT_NAME"), S(u"Яд")}, {QStringLiteral("INCOME_PRICE_W_NDS"), 999.0}});
    // Both pricings must roll back the lines already written. "own" and "flat" stay null, as they
    // were before.
    EXPECT_THROW(PriceByProviderPercent(t.db(), t.tr(), head, QStringLiteral("10"), kNoRounding), db::DbError);
    EXPECT_THROW(PriceByFormula(t.db(), t.tr(), head, QStringLiteral("income_price_w_nds*(100+:procent)/100"),
                                QStringLiteral("10"), kNoRounding),
                 db::DbError);
    EXPECT_EQ(SalePrice(t, own), QString());
    EXPECT_EQ(SalePrice(t, flat), QString());
    // The transaction goes on working.
    PriceByProviderPercent(t.db(), t.tr(), head, QStringLiteral("0"), kNoRounding);
    EXPECT_EQ(SalePrice(t, own), QStringLiteral("119.60"));
}

// With no lines, the changed-line count is zero and matches the invoice. Neither pricing may treat
// the empty case as an error.
TEST_F(PricingDb, AnInvoiceWithoutLinesPricesNothing)
{
    const int empty = AddInvoice(t, QStringLiteral("N-3"));
    EXPECT_NO_THROW(PriceByFormula(t.db(), t.tr(), empty, QStringLiteral("income_price_w_nds*:procent"),
                                   QStringLiteral("10"), kToRuble));
    EXPECT_NO_THROW(PriceByProviderPercent(t.db(), t.tr(), empty, QStringLiteral("10"), kToRuble));
    // The id an empty lines list gives.
    EXPECT_NO_THROW(PriceByProviderPercent(t.db(), t.tr(), 0, QStringLiteral("10"), kToRuble));
    EXPECT_EQ(SalePrice(t, own), QString());
}

// A price of a few kopecks keeps its leading zero on the way to the database and back, and every
// rounding takes an exact half where its rule says.
TEST(Kopecks, BelowTenKeepTheirZeroBothWays)
{
    struct Case {
        qint64 kopecks;
        const char* text;
    };
    // Kopecks are always shown with two digits after the dot, and a leading zero is kept: 5 gives
    // "0.05", -105 gives "-1.05".
    const Case cases[] = {
        {205, "2.05"},   {105, "1.05"}, {5, "0.05"},   {9, "0.09"},     {-5, "-0.05"},
        {-105, "-1.05"}, {0, "0.00"},   {100, "1.00"}, {1009, "10.09"}, {10, "0.10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KopecksText(c.kopecks), QString::fromLatin1(c.text)) << c.kopecks;
        // Starting at -1 catches a parse that reports success without writing its result.
        qint64 back = -1;
        EXPECT_TRUE(ParseKopecks(QString::fromLatin1(c.text), &back)) << c.text;
        EXPECT_EQ(back, c.kopecks) << c.text;
    }
    struct Parse {
        const char* text;
        bool taken;
        qint64 kopecks;
    };
    // Parsing takes zero, one or two decimals, so "2.5" is 250 and "2." is 200. A third decimal,
    // empty text or non-numeric text returns false.
    const Parse parses[] = {{"2.5", true, 250},  {"2.", true, 200}, {"0.5", true, 50}, {"-0.5", true, -50},
                            {"2.005", false, 0}, {"", false, 0},    {"x", false, 0}};
    for (const Parse& p : parses) {
        qint64 k = 0;
        EXPECT_EQ(ParseKopecks(QString::fromLatin1(p.text), &k), p.taken) << p.text;
        if (p.taken) {
            EXPECT_EQ(k, p.kopecks) << p.text;
        }
    }
}

// Halves go to the even neighbour: 105 and 115 go to 100 and 120, and 50 and 150 go to 0 and 200.
// The down entries ignore halves and only cut: 209 becomes 200 under kDown10 and 205 under kDown5,
// and 4 becomes 0.
TEST(Rounding, ExactHalvesGoToTheEvenNeighbourAndKopeckRoundingsGoDown)
{
    struct Case {
        qint64 in;
        int entry;
        qint64 out;
    };
    const Case cases[] = {
        {105, kToTenthRuble, 100},   {115, kToTenthRuble, 120}, {-105, kToTenthRuble, -100},
        {-115, kToTenthRuble, -120}, {104, kToTenthRuble, 100}, {106, kToTenthRuble, 110},
        {50, kToRuble, 0},           {150, kToRuble, 200},      {-150, kToRuble, -200},
        {149, kToRuble, 100},        {151, kToRuble, 200},      {205, kDown10, 200},
        {209, kDown10, 200},         {5, kDown10, 0},           {205, kDown5, 205},
        {209, kDown5, 205},          {204, kDown5, 200},        {4, kDown5, 0},
        {5, kToKopeck, 5},           {5, kNoRounding, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundKopecks(c.in, c.entry), c.out) << c.in << " entry " << c.entry;
}

TEST(ProviderPercentPrice, PricesOfAFewKopecks)
{
    struct Case {
        double priceWithNds;
        const char* percent;
        qint64 kopecks;
    };
    // The percent applies to the price with VAT, and the result is cut, never rounded: 2.05 * 1.1
    // = 2.255 gives 225, and 0.05 * 1.5 = 0.075 gives 7.
    const Case cases[] = {
        {2.05, "0", 205},  {1.05, "", 105},    {1.05, "10", 115}, // 1.155 cut
        {2.05, "10", 225},                                        // 2.255 cut
        {0.05, "50", 7},                                          // 0.075 cut
        {0.09, "0", 9},    {1.01, "0,5", 101},                    // 1.01505 cut
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProviderPercentPrice({0, 0, c.priceWithNds, 0, 0, 0}, QString::fromLatin1(c.percent)), c.kopecks)
            << c.priceWithNds << " " << c.percent;
}

// These run on their own invoice. Only the two cheap lines change, so "untouched" stays as a check
// that nothing leaked.
TEST_F(PricingDb, PricesOfAFewKopecksWithEachRounding)
{
    const int cheap = AddInvoice(t, QStringLiteral("N-5"));
    const int one = AddLine(t, cheap,
                            {{QStringLiteral("PRODUCT_NAME"), S(u"Пипетка")},
                             {QStringLiteral("INCOME_PRICE_W_NDS"), 1.05},
                             {QStringLiteral("INCOME_COUNT"), 1.0}});
    const int two = AddLine(t, cheap,
                            {{QStringLiteral("PRODUCT_NAME"), S(u"Соска")},
                             {QStringLiteral("INCOME_PRICE_W_NDS"), 2.05},
                             {QStringLiteral("INCOME_COUNT"), 1.0}});
    struct Case {
        bool byFormula;
        int rounding;
        const char* percent;
        const char* one;
        const char* two;
    };
    // With ten percent, 1.05 is cut to 1.15 and then kToTenthRuble takes that exact half up to
    // 1.20. In the same way 2.25 goes down to 2.20, each to its even neighbour. The formula cases
    // pass an empty percent because the expression does not contain ":procent".
    const Case cases[] = {
        {false, kNoRounding, "0", "1.05", "2.05"},   {false, kToKopeck, "0", "1.05", "2.05"},
        {false, kDown5, "0", "1.05", "2.05"},        {false, kDown10, "0", "1.00", "2.00"},
        {false, kToTenthRuble, "0", "1.00", "2.00"}, {false, kToRuble, "0", "1.00", "2.00"},
        {false, kNoRounding, "10", "1.15", "2.25"},  {false, kToTenthRuble, "10", "1.20", "2.20"},
        {true, kNoRounding, "", "1.05", "2.05"},     {true, kDown10, "", "1.00", "2.00"},
        {true, kToTenthRuble, "", "1.00", "2.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.byFormula ? "formula" : "percent") << " rounding " << c.rounding
                                          << " percent " << c.percent);
        if (c.byFormula)
            PriceByFormula(t.db(), t.tr(), cheap, QStringLiteral("income_price_w_nds"), QString::fromLatin1(c.percent),
                           c.rounding);
        else
            PriceByProviderPercent(t.db(), t.tr(), cheap, QString::fromLatin1(c.percent), c.rounding);
        EXPECT_EQ(SalePrice(t, one), QString::fromLatin1(c.one));
        EXPECT_EQ(SalePrice(t, two), QString::fromLatin1(c.two));
    }
    EXPECT_EQ(SalePrice(t, untouched), QStringLiteral("11.11"));
}

} // namespace
