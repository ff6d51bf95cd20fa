// Handing an invoice over to the warehouse: the statements and values the warehouse receives,
// and what the user learns when it stops part-way. The warehouse is the in-memory double; the
// invoice comes from a real database.
#include "receiving/HandOver.h"

#include "platform/db/Query.h"
#include "platform/warehouse/WarehouseDouble.h"
#include "schema/Schema.h"
#include "tests/receiving/InvoiceFixture.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::receiving;
using zelvo::test::AddInvoice;
using zelvo::test::AddLine;
using zelvo::warehouse::Decimal;
using zelvo::warehouse::WarehouseDouble;
using zelvo::warehouse::WarehouseError;

namespace {

QString S(const char16_t* s)
{
    return QString::fromUtf16(s);
}

QVariant D(const char* digits)
{
    return QVariant::fromValue(Decimal{QString::fromLatin1(digits)});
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
                 {QStringLiteral("INCOME_PRICE_NO_NDS"), 79.12},
                 {QStringLiteral("INCOME_PRICE_W_NDS"), 2.75},
                 {QStringLiteral("INCOME_SUM_NDS"), 1.0},
                 {QStringLiteral("INCOME_SUM_W_NDS"), 351.64},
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
         {"EXT_INCOME_COUNT", "EXT_PRICE_BEZ_NDS", "EXT_PRICE_S_NDS", "EXT_SUMMA_NDS", "EXT_SUMMA_S_NDS"})
        EXPECT_EQ(bare.value(QString::fromLatin1(zero)), D("0")) << zero;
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
        // Numbers go as exact decimals of their 15 significant digits, never as binary doubles.
        {"EXT_VENDOR_PRICE_BEZ_NDS", D("0.333333333333333")},
        {"EXT_PROVIDER_PROCENT", D("12.5")},
        {"EXT_NDS_SIZE", D("10")},
        {"EXT_INCOME_COUNT", D("4")},
        {"EXT_PRICE_BEZ_NDS", D("79.12")},
        {"EXT_PRICE_S_NDS", D("2.75")},
        {"EXT_SUMMA_NDS", D("1")},
        {"EXT_SUMMA_S_NDS", D("351.64")},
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

// Where the driver keeps transactions, a failure anywhere leaves nothing in the warehouse;
// where it cannot, what was stored stays and is said. Either way what the warehouse may now
// hold is remembered, so that sending the invoice again is asked first.
TEST_F(HandOver, WhatTheWarehouseKeepsIsRememberedAndSaid)
{
    using Kind = WarehouseError::Kind;
    struct Case {
        const char* name;
        bool transactions;
        int failAt; // -1: no failure; calls: 0 head key, 1 head, 2 re-read, 3 line key, 4 line, 5 key, 6 line
        Kind kind;
        bool failCommit;
        int headsLeft;
        int linesLeft;
        const char16_t* says;
        QList<PastHandOver::State> remembered;
    };
    const Case cases[] = {
        {"all at once", true, -1, Kind::Refused, false, 1, 2, nullptr, {PastHandOver::Whole}},
        {"refused in a transaction", true, 6, Kind::Refused, false, 0, 0, u"ничего не записано", {}},
        {"link lost in a transaction", true, 4, Kind::ConnectionLost, false, 0, 0, u"ничего не записано", {}},
        {"link lost at the commit", true, -1, Kind::Refused, true, 0, 0, u"неизвестно", {PastHandOver::Unknown}},
        {"one by one", false, -1, Kind::Refused, false, 1, 2, nullptr, {PastHandOver::Whole}},
        {"refused one by one", false, 6, Kind::Refused, false, 1, 1, u"1 из 2 строк", {PastHandOver::Part}},
        {"refused before the head", false, 1, Kind::Refused, false, 0, 0, u"ничего не записано", {}},
        {"link lost at the head", false, 1, Kind::ConnectionLost, false, 0, 0, u"неизвестно", {PastHandOver::Unknown}},
        {"link lost at a line", false, 6, Kind::ConnectionLost, false, 1, 1, u"возможно", {PastHandOver::Part}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int invoice = AddInvoice(t, QString::fromLatin1(c.name));
        AddLine(t, invoice, {{QStringLiteral("PRODUCT_NAME"), S(u"Бинт")}});
        AddLine(t, invoice, {{QStringLiteral("PRODUCT_NAME"), S(u"Вата")}});
        WarehouseDouble wh;
        wh.transactions = c.transactions;
        wh.failAtCall = c.failAt;
        wh.failKind = c.kind;
        wh.failCommit = c.failCommit;
        QString message;
        try {
            EXPECT_EQ(HandOverInvoice(wh, t.db(), t.tr(), invoice, 1001, S(u"Аптека №1")), 2);
        } catch (const HandOverError& e) {
            message = e.message();
        }
        EXPECT_EQ(message.isEmpty(), c.says == nullptr) << message.toStdString();
        if (c.says) {
            EXPECT_TRUE(message.contains(S(c.says))) << message.toStdString();
        }
        EXPECT_EQ(int(wh.heads.size()), c.headsLeft);
        EXPECT_EQ(int(wh.lines.size()), c.linesLeft);
        EXPECT_FALSE(wh.inTransaction);
        QList<PastHandOver::State> states;
        for (const PastHandOver& p : PastHandOvers(t.db(), t.tr(), invoice))
            states << p.state;
        EXPECT_EQ(states, c.remembered);
    }
}

TEST_F(HandOver, EarlierHandOversAreDescribed)
{
    PastHandOver whole{QDateTime(QDate(2026, 12, 13), QTime(18, 5)), PastHandOver::Whole, 2, 2};
    PastHandOver part{QDateTime(QDate(2026, 12, 14), QTime(9, 0)), PastHandOver::Part, 1, 3};
    PastHandOver unknown{QDateTime(QDate(2026, 12, 15), QTime(7, 30)), PastHandOver::Unknown, 0, 3};
    EXPECT_EQ(DescribePastHandOvers({whole, part, unknown}),
              S(u"13.12.2026 18:05 — целиком, строк: 2\n14.12.2026 09:00 — частично: шапка и 1 из 3 строк\n"
                u"15.12.2026 07:30 — связь прервалась, результат неизвестен"));
}

// The user learns what to do, and the driver's own words stay below.
TEST_F(HandOver, FailuresSayWhatToDo)
{
    using Kind = WarehouseError::Kind;
    struct Case {
        Kind kind;
        const char16_t* says;
    };
    const Case cases[] = {
        {Kind::NoDataSource, u"в разделе [DATABASE], укажите в ключе ORACONNECT"},
        {Kind::ConnectionLost, u"соединится заново"},
        {Kind::TimedOut, u"База склада не отвечает"},
    };
    const QString driver = QStringLiteral("[unixODBC][Driver Manager]Data source name not found");
    for (const Case& c : cases) {
        const QString text = WarehouseFailureText(WarehouseError(driver, c.kind));
        EXPECT_TRUE(text.contains(S(c.says))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(u'\n' + driver)) << text.toStdString();
    }
    EXPECT_EQ(WarehouseFailureText(WarehouseError(driver)), driver);
}

// The record of hand-overs comes with a script of its own that also brings a database made
// before it up to date: run on a database without the table it adds it, run again it keeps
// what is recorded.
TEST_F(HandOver, TheRecordsScriptAddsTheTableOnceAndKeepsItsRows)
{
    QFile script(QStringLiteral(":/schema/60_income_sklad.sql"));
    schema::SchemaStatements(); // makes the compiled-in scripts readable
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QStringList statements = schema::SplitScript(QString::fromUtf8(script.readAll()));
    ASSERT_FALSE(statements.isEmpty());
    auto apply = [&] {
        for (const QString& sql : statements) {
            db::ExecSQLText(t.db(), t.tr(), sql);
            t.tr().commit();
        }
    };
    auto tables = [&] {
        return db::SelectValue(t.db(), t.tr(),
                               QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = "
                                              "'T_INCOME_SKLAD'"))
            .toInt();
    };
    db::ExecSQLText(t.db(), t.tr(), QStringLiteral("drop table T_INCOME_SKLAD"));
    t.tr().commit();
    ASSERT_EQ(tables(), 0);
    apply();
    ASSERT_EQ(tables(), 1);
    EXPECT_EQ(HandOverInvoice(warehouse, t.db(), t.tr(), head, 1001, S(u"Аптека №1")), 2);
    apply();
    ASSERT_EQ(PastHandOvers(t.db(), t.tr(), head).size(), 1);
    EXPECT_EQ(PastHandOvers(t.db(), t.tr(), head)[0].state, PastHandOver::Whole);
}

TEST_F(HandOver, AnInvoiceWithoutLinesGivesAHeadAlone)
{
    const int empty = AddInvoice(t, QStringLiteral("EMPTY"));
    EXPECT_EQ(HandOverInvoice(warehouse, t.db(), t.tr(), empty, 1001, S(u"Аптека №1")), 0);
    EXPECT_EQ(warehouse.heads.size(), 1);
    EXPECT_TRUE(warehouse.lines.isEmpty());
}

} // namespace
