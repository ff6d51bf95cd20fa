// Amounts in words exactly as invoices print them, and how templates name the program's data sets.
#include "platform/db/DataSet.h"
#include "reports/AmountInWords.h"
#include "reports/ComponentPaths.h"
#include "reports/DataModuleSets.h"
#include "reports/ReportFunctions.h"
#include "reports/ReportStore.h"
#include "reports/ReportsError.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zelvo;
using namespace zelvo::reports;

namespace {

QString currency(const QVariant& amount)
{
    return CurrencyToStr({amount}).toString();
}

TEST(CurrencyToStr, WritesTheAmountsOfTheFormsExactly)
{
    const struct {
        const char* amount;
        const char16_t* words;
    } cases[] = {
        {"0", u"  00 копеек"},
        {"0.45", u" 45 копеек"},
        {"1", u"Один рубль  00 копеек"},
        {"1.01", u"Один рубль 1 копейка"},
        {"2.02", u"Два рубля 2 копейки"},
        {"5.05", u"Пять рублей 5 копеек"},
        {"11", u"Одиннадцать рублей  00 копеек"},
        {"21.21", u"Двадцать один рубль 21 копейка"},
        {"112.5", u"Сто двенадцать рублей 50 копеек"},
        {"1000", u"Одна тысяча рублей  00 копеек"},
        {"1001.02", u"Одна тысяча один рубль 2 копейки"},
        {"2000", u"Две тысячи рублей  00 копеек"},
        {"21000", u"Двадцать одна тысяча рублей  00 копеек"},
        {"5112", u"Пять тысяч сто двенадцать рублей  00 копеек"},
        {"2000000.1", u"Два миллиона рублей 10 копеек"},
        {"1234567.89", u"Один миллион двести тридцать четыре тысячи пятьсот шестьдесят семь рублей 89 копеек"},
        {"2147483647.99", u"Два миллиарда сто сорок семь миллионов четыреста восемьдесят три тысячи шестьсот "
                          u"сорок семь рублей 99 копеек"},
        // A third decimal only matters through the rounding to thousandths, then is cut.
        {"100.999", u"Сто рублей 99 копеек"},
        // Halves at the third decimal go to the even thousandth before the cut to kopecks.
        {"0.995", u" 99 копеек"},
        {"1.995", u"Один рубль 99 копеек"},
        {"99.995", u"Девяносто девять рублей 99 копеек"},
        {"0.9985", u" 99 копеек"},
        {"0.0045", u"  00 копеек"},
        {"0.0055", u"  00 копеек"},
        {"0.0095", u" 1 копейка"},
        // A half at the fifth decimal goes up to the fourth: 0.00945 is 0.0095, 1 kopeck.
        {"0.00945", u" 1 копейка"},
        {"0.00955", u" 1 копейка"},
        // A thousand thousandths is a whole ruble more, never "100 копеек" and never 99.
        {"0.9995", u"Один рубль  00 копеек"},
        {"1.9995", u"Два рубля  00 копеек"},
        {"99.9995", u"Сто рублей  00 копеек"},
        {"999.9996", u"Одна тысяча рублей  00 копеек"},
    };
    for (const auto& c : cases) {
        const QString amount = QString::fromLatin1(c.amount);
        const QString expected = QString::fromUtf16(c.words);
        // The same amount as exact decimal text (a numeric column) and as a floating-point number.
        EXPECT_EQ(currency(amount), expected) << c.amount;
        EXPECT_EQ(currency(amount.toDouble()), expected) << c.amount << " as double";
    }
    EXPECT_EQ(currency(qlonglong(5112)), QStringLiteral("Пять тысяч сто двенадцать рублей  00 копеек"));
}

// Exact halves at each step of the way to kopecks: a fifth decimal of 5 goes up to the fourth,
// a fourth of 5 to the even thousandth, and the kopecks are what is left. Just below a half
// nothing moves.
TEST(CurrencyToStr, ExactHalvesAtEachRoundingStep)
{
    const struct {
        const char* amount;
        const char16_t* words;
    } cases[] = {
        {"0.00945", u" 1 копейка"},         {"1.00945", u"Один рубль 1 копейка"},
        {"0.00944", u"  00 копеек"},        {"0.0094", u"  00 копеек"},
        {"0.0195", u" 2 копейки"},          {"5.0395", u"Пять рублей 4 копейки"},
        {"2.0105", u"Два рубля 1 копейка"}, {"0.99995", u"Один рубль  00 копеек"},
    };
    for (const auto& c : cases) {
        const QString amount = QString::fromLatin1(c.amount);
        const QString expected = QString::fromUtf16(c.words);
        EXPECT_EQ(currency(amount), expected) << c.amount;
        EXPECT_EQ(currency(amount.toDouble()), expected) << c.amount << " as double";
    }
}

TEST(CurrencyToStr, RefusesWhatItCannotWriteWithAClearMessage)
{
    for (const QVariant& bad :
         {QVariant(QStringLiteral("-5")), QVariant(-0.01), QVariant(QStringLiteral("12abc")), QVariant(1e20)}) {
        try {
            currency(bad);
            ADD_FAILURE() << "no error for " << bad.toString().toStdString();
        } catch (const ReportsError& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    EXPECT_THROW(CurrencyToStr({}), ReportsError);
}

TEST(NumberInWords, CountsThousandsInTheFeminineWhateverTheUnit)
{
    const struct {
        qint64 n;
        const char16_t* words;
    } cases[] = {
        {1000, u"Одна тысяча рублей"},
        {2000, u"Две тысячи рублей"},
        {21001, u"Двадцать одна тысяча один рубль"},
        {522002, u"Пятьсот двадцать две тысячи два рубля"},
        {11000, u"Одиннадцать тысяч рублей"},
        {1001000, u"Один миллион одна тысяча рублей"},
        {3000000000000, u"Три триллиона рублей"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberInWords(c.n, true, RubleForms(), Gender::Masculine, true, true), QString::fromUtf16(c.words))
            << c.n;
    // Feminine units outside the thousands follow the requested gender.
    EXPECT_EQ(NumberInWords(22, false, KopeckForms(), Gender::Feminine, false, true),
              QStringLiteral("двадцать две копейки"));
}

TEST(ComponentPaths, SplitAtDotsKeepingQuotedParts)
{
    EXPECT_EQ(SplitComponentPath(QStringLiteral("fmIncomeHead.qDetail")),
              (QStringList{QStringLiteral("fmIncomeHead"), QStringLiteral("qDetail")}));
    EXPECT_EQ(SplitComponentPath(QStringLiteral("..DM..qOwner.")),
              (QStringList{QStringLiteral("DM"), QStringLiteral("qOwner")}));
    EXPECT_EQ(SplitComponentPath(QStringLiteral("fm.\"a.b\".q")),
              (QStringList{QStringLiteral("fm"), QStringLiteral("\"a.b\""), QStringLiteral("q")}));
    EXPECT_EQ(CustomDataSetPath({QStringLiteral(" 'fmIncomeHead.qDetail' ")}), QStringLiteral("fmIncomeHead.qDetail"));
    EXPECT_EQ(CustomDataSetPath({QStringLiteral("DM.qOwner")}), QStringLiteral("DM.qOwner"));
}

TEST(ComponentPaths, NameLiveDataSetsAndNothingOnceTheirOwnerIsGone)
{
    test::TestDb t(50);
    auto values = [] { return DataModuleValues{1000, 0}; };
    std::unique_ptr<QObject> dm(PublishDataModuleSets(t.db(), t.tr(), values));

    db::DataSet* owners = FindDataSet(QStringLiteral("dm.QOWNER"));
    ASSERT_NE(owners, nullptr);
    RefreshIfDataModuleSet(*owners);
    ASSERT_TRUE(owners->isOpen());
    EXPECT_FALSE(owners->isEmpty()); // the demo owner has points
    db::DataSet* type = FindDataSet(QStringLiteral("DM.qProviderZakazType"));
    ASSERT_NE(type, nullptr);
    RefreshIfDataModuleSet(*type);
    EXPECT_EQ(type->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID")).toInt(), 0);

    // A window publishes itself; its query is found through it, at any depth of its objects.
    auto window = std::make_unique<QObject>();
    auto* page = new QObject(window.get());
    auto* detail = new db::DataSet(t.db(), t.tr(), page);
    detail->setObjectName(QStringLiteral("qDetail"));
    PublishInstance(QStringLiteral("fmIncomeHead"), window.get());
    EXPECT_EQ(FindDataSet(QStringLiteral("fmIncomeHead.qDetail")), detail);
    EXPECT_EQ(FindComponent(QStringLiteral("fmIncomeHead")), window.get());
    EXPECT_EQ(FindDataSet(QStringLiteral("fmIncomeHead")), nullptr); // a window is not a data set
    EXPECT_EQ(FindDataSet(QStringLiteral("fmIncomeHead.qNothing")), nullptr);
    window.reset();
    EXPECT_EQ(FindDataSet(QStringLiteral("fmIncomeHead.qDetail")), nullptr);
    EXPECT_EQ(FindDataSet(QStringLiteral("fmPriceDetail.qDataSet")), nullptr);
}

TEST(ReportStore, ClassFilterGoesInPlaceOfEveryZeroConditionAsALiteral)
{
    EXPECT_EQ(ReplaceZeroCondition(QStringLiteral("a where (0=0) or (0=0)"), ClassFilter(QStringLiteral("TfmMain"))),
              QStringLiteral("a where (form_class_name = 'TfmMain') or (form_class_name = 'TfmMain')"));
    EXPECT_EQ(ClassFilter(QStringLiteral("x' or '1'='1")), QStringLiteral("form_class_name = 'x'' or ''1''=''1'"));
    EXPECT_EQ(ReplaceZeroCondition(QStringLiteral("(0=0)"), QStringLiteral("\\1 $1")), QStringLiteral("(\\1 $1)"));
}

} // namespace
