// Handing an invoice over to the warehouse: the statements and values the warehouse receives,
// and what the user learns when it stops part-way. The warehouse is the in-memory double; the
// invoice comes from a real database.
#include "receiving/HandOver.h"

#include "platform/warehouse/WarehouseDouble.h"
#include "tests/receiving/InvoiceFixture.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::receiving;
using zelvo::test::AddInvoice;
using zelvo::test::AddLine;
using zelvo::warehouse::WarehouseDouble;

namespace {

QString S(const char16_t* s)
{
    return QString::fromUtf16(s);
}

class HandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        head = AddInvoice(t, S(u"ТН-5501"), QDate(2026, 12, 3));
        // Inserted out of name order: the warehouse gets them by name.
        AddLine(t, head,
                {{QStringLiteral("PRODUCT_NAME"), S(u"Бинт стерильный")},
                 {QStringLiteral("PRODUCT_CODE"), QStringLiteral("B-2")},
                 {QStringLiteral("INCOME_VENDOR_PRICE"), 1.0 / 3.0},
                 {QStringLiteral("INCOME_PROVIDER_PROCENT"), 12.5},
                 {QStringLiteral("INCOME_NDS_SIZE"), 10.0},
                 {QStringLiteral("INCOME_COUNT"), 4.0},
                 {QStringLiteral("INCOME_PRICE_NO_NDS"), 2.5},
                 {QStringLiteral("INCOME_PRICE_W_NDS"), 2.75},
                 {QStringLiteral("INCOME_SUM_NDS"), 1.0},
                 {QStringLiteral("INCOME_SUM_W_NDS"), 11.0},
                 {QStringLiteral("INCOME_DATE_OLD"), QDate(2028, 5, 31)},
                 {QStringLiteral("INCOME_SERIA"), QStringLiteral("A123")},
                 {QStringLiteral("INCOME_GTD"), QStringLiteral("10005020/1")},
                 {QStringLiteral("INCOME_SERTIF_NUMBER"), QStringLiteral("BY/112 77")},
                 {QStringLiteral("SCAN_CODE"), QStringLiteral("4810001000017")},
                 {QStringLiteral("VENDOR_NAME"), S(u"Белмедпрепараты")},
                 {QStringLiteral("COUNTRY_NAME"), S(u"Беларусь")},
                 {QStringLiteral("MEASURE_NAME"), S(u"шт")},
                 {QStringLiteral("OUTCOME_PRICE"), QStringLiteral("3.10")}});
        AddLine(t, head, {{QStringLiteral("PRODUCT_NAME"), S(u"Анальгин")}});
    }

    test::TestDb t;
    WarehouseDouble warehouse;
    int head = 0;
};

TEST_F(HandOver, TheWarehouseReceivesTheHeadThenEachLine)
{
    EXPECT_EQ(HandOverInvoice(warehouse, t.db(), t.tr(), head, 1001, S(u"Аптека №1")), 2);

    QStringList texts;
    for (const auto& call : warehouse.calls)
        texts << call.sql;
    EXPECT_EQ(texts,
              QStringList({WarehouseDouble::kHeadSequence, WarehouseDouble::kInsertHead, WarehouseDouble::kReadHead,
                           WarehouseDouble::kLineSequence, WarehouseDouble::kInsertLine, WarehouseDouble::kLineSequence,
                           WarehouseDouble::kInsertLine}));

    ASSERT_EQ(warehouse.heads.size(), 1);
    const QVariantMap h = warehouse.heads[0];
    EXPECT_EQ(h.value(QStringLiteral("EXT_HEAD_NUMBER")).toString(), S(u"ТН-5501"));
    EXPECT_EQ(h.value(QStringLiteral("EXT_HEAD_DATE")).toDateTime(), QDateTime(QDate(2026, 12, 3), QTime(0, 0)));
    EXPECT_EQ(h.value(QStringLiteral("PARTNER_NAME")).toString(), S(u"Аптека №1"));
    EXPECT_EQ(h.value(QStringLiteral("PARTNER_CODE")).toString(), QStringLiteral("1001"));
    for (const char* empty : {"EXT_HEAD_DATE_PAY", "EXT_HEAD_SUMMA_BEZ_NDS", "EXT_HEAD_SUMMA_NDS",
                              "EXT_HEAD_SUMMA_S_NDS", "EXT_COMMENT", "EXT_HEAD_IN_BASE"})
        EXPECT_TRUE(h.value(QString::fromLatin1(empty)).isNull()) << empty;

    ASSERT_EQ(warehouse.lines.size(), 2);
    const QVariant headId = h.value(QStringLiteral("EXT_INCOME_HEAD_ID"));
    const QVariantMap bare = warehouse.lines[0];
    const QVariantMap full = warehouse.lines[1];
    EXPECT_EQ(bare.value(QStringLiteral("PRODUCT_NAME")).toString(), S(u"Анальгин"));
    EXPECT_EQ(bare.value(QStringLiteral("EXT_INCOME_HEAD_ID")), headId);
    EXPECT_EQ(full.value(QStringLiteral("EXT_INCOME_HEAD_ID")), headId);
    EXPECT_NE(bare.value(QStringLiteral("EXT_INCOME_ID")), full.value(QStringLiteral("EXT_INCOME_ID")));

    // An empty line: dates as 30.12.1899, amounts as 0, the rest empty.
    EXPECT_EQ(bare.value(QStringLiteral("EXT_DATE_OLD")).toDateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    for (const char* zero :
         {"EXT_INCOME_COUNT", "EXT_PRICE_BEZ_NDS", "EXT_PRICE_S_NDS", "EXT_SUMMA_NDS", "EXT_SUMMA_S_NDS"}) {
        const QVariant v = bare.value(QString::fromLatin1(zero));
        EXPECT_FALSE(v.isNull()) << zero;
        EXPECT_EQ(v.toDouble(), 0.0) << zero;
    }
    for (const char* empty : {"EXT_VENDOR_PRICE_BEZ_NDS", "EXT_PROVIDER_PROCENT", "EXT_NDS_SIZE", "PRODUCT_CODE",
                              "EXT_SERIA", "EXT_GTD", "EXT_SCAN_CODE", "EXT_SERTIF_NUMBER", "MEASURE_NAME"})
        EXPECT_TRUE(bare.value(QString::fromLatin1(empty)).isNull()) << empty;

    struct Expected {
        const char* field;
        QVariant value;
    };
    const Expected expected[] = {
        {"PRODUCT_CODE", QStringLiteral("B-2")},
        {"VENDOR_NAME", S(u"Белмедпрепараты")},
        {"COUNTRY_NAME", S(u"Беларусь")},
        {"EXT_VENDOR_PRICE_BEZ_NDS", 0.333333333333333}, // 15 significant digits
        {"EXT_PROVIDER_PROCENT", 12.5},
        {"EXT_NDS_SIZE", 10.0},
        {"EXT_INCOME_COUNT", 4.0},
        {"EXT_PRICE_BEZ_NDS", 2.5},
        {"EXT_PRICE_S_NDS", 2.75},
        {"EXT_SUMMA_NDS", 1.0},
        {"EXT_SUMMA_S_NDS", 11.0},
        {"EXT_DATE_OLD", QDateTime(QDate(2028, 5, 31), QTime(0, 0))},
        {"EXT_SERIA", QStringLiteral("A123")},
        {"EXT_GTD", QStringLiteral("10005020/1")},
        {"EXT_SERTIF_NUMBER", QStringLiteral("BY/112 77")},
        {"EXT_SCAN_CODE", QStringLiteral("4810001000017")},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(full.value(QString::fromLatin1(e.field)), e.value) << e.field;
    // Neither the measure nor the sale price goes to the warehouse.
    for (const char* empty : {"MEASURE_NAME", "EXT_VENDOR_PRICE_S_NDS", "EXT_SUMMA_BEZ_NDS", "EXT_REESTR_PRICE",
                              "EXT_LOCAL_SERTIFICAT", "EXT_DATE_MADE", "EXT_SERTIF_DATE", "EXT_SERTIF_DATE_END",
                              "EXT_SERTIF_FROM", "EXT_SERTIF_REG_NUMBER", "EXT_SERTIF_REG_DATE"})
        EXPECT_TRUE(full.value(QString::fromLatin1(empty)).isNull()) << empty;
    EXPECT_FALSE(full.contains(QStringLiteral("OUTCOME_PRICE")));
}

TEST_F(HandOver, AFailureTellsWhatTheWarehouseNowHolds)
{
    struct Case {
        int failAt;
        int linesStored;
        bool headStored;
        const char16_t* says;
    };
    // Calls: 0 head key, 1 head, 2 re-read, 3 line key, 4 line, 5 line key, 6 line.
    const Case cases[] = {
        {0, 0, false, u"ничего не записано"},
        {2, 0, true, u"0 из 2 строк"},
        {6, 1, true, u"1 из 2 строк"},
    };
    for (const Case& c : cases) {
        WarehouseDouble wh;
        wh.failAtCall = c.failAt;
        try {
            HandOverInvoice(wh, t.db(), t.tr(), head, 1001, S(u"Аптека №1"));
            ADD_FAILURE() << "no error at call " << c.failAt;
        } catch (const HandOverError& e) {
            EXPECT_EQ(e.linesStored(), c.linesStored) << c.failAt;
            EXPECT_EQ(e.headStored(), c.headStored) << c.failAt;
            EXPECT_EQ(int(wh.lines.size()), c.linesStored) << c.failAt;
            EXPECT_TRUE(e.message().contains(wh.failText)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(S(c.says))) << e.message().toStdString();
        }
    }
}

TEST_F(HandOver, AnInvoiceWithoutLinesGivesAHeadAlone)
{
    const int empty = AddInvoice(t, QStringLiteral("EMPTY"));
    EXPECT_EQ(HandOverInvoice(warehouse, t.db(), t.tr(), empty, 1001, S(u"Аптека №1")), 0);
    EXPECT_EQ(warehouse.heads.size(), 1);
    EXPECT_TRUE(warehouse.lines.isEmpty());
}

} // namespace
