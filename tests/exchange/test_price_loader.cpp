/*
 * Tests of the number readers and of the price loader on a temporary database: each loader test
 * writes a cp1251 price file, with fields split by '|' and lines ending in CRLF, for owner 1000,
 * loads it on the shared transaction with LoadPriceFile, and then queries t_price and t_partner.
 * seed adds the owner's partner row and one OLD price row, committed, so a test can tell whether
 * the loader replaced the old list or kept it. The cases cover where each field lands, how the
 * list is replaced and committed, how a bad line is refused with the old list kept, and the order
 * in which lines are stored.
 */
#include "exchange/ExchangeError.h"
#include "exchange/FieldReading.h"
#include "exchange/PriceLoader.h"
#include "platform/db/Query.h"
#include "platform/text/Cp1251.h"
#include "tests/support/TestDb.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zelvo;
using zelvo::test::TestDb;

namespace {

// The partner that seed inserts and whose price rows the queries read.
constexpr int kOwner = 1000;

// One price-file line: fields joined by '|', encoded in cp1251, ended with CRLF.
QByteArray line(const QStringList& fields)
{
    return cp1251::encode(fields.join(u'|')) + "\r\n";
}

// Seventeen valid fields; tests change one at a time, with index 0 as the name, 3 as the code and
// 8 as the list id whose last value the loader reports.
QStringList goodFields()
{
    return {QString::fromUtf8("Аспирин табл. 500мг №10"),
            QString::fromUtf8("Фармстандарт"),
            QString::fromUtf8("Россия"),
            "A-1",
            "12.50",
            "12",
            QString::fromUtf8("Анальгетики"),
            "01.02.2027",
            "345",
            "100",
            "255",
            QString::fromUtf8("уп."),
            "18",
            "2",
            "10",
            "1",
            "15.5"};
}

// Always the same file name, overwritten on each call; errors must name it. The file is closed
// when f goes out of scope, before the loader reads it.
QString writeFile(TestDb& t, const QByteArray& data)
{
    const QString path = t.dir() + "/P_1000.TXT";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

QVariant one(TestDb& t, const QString& sql)
{
    return db::SelectValue(t.db(), t.tr(), sql);
}

// Committed, so these two rows are what any failed load must leave in place.
void seed(TestDb& t)
{
    db::ExecSQLText(t.db(), t.tr(),
                    "insert into t_partner (partner_id, partner_name, region_id, owner_id, partner_skidka, "
                    "dict_id) values (1000, 'Владелец', 0, 1000, 0, 1)");
    db::ExecSQLText(t.db(), t.tr(),
                    "insert into t_price (partner_id, product_code, product_name, product_price) "
                    "values (1000, 'OLD', 'Старая строка', 1)");
    t.tr().commitRetaining();
}

} // namespace

// Decimals need a point: surrounding spaces, a sign and an exponent are accepted; a comma, an
// empty text, inf, a lone point or two points give no value. Whole numbers reject a fraction and a
// bare minus.
TEST(FieldReading, NumbersAlwaysUseThePoint)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    for (const Case& c : {Case{"12.50", 12.5}, Case{" 7 ", 7.0}, Case{"-0.5", -0.5}, Case{"1e3", 1000.0},
                          Case{"12,50", std::nullopt}, Case{"abc", std::nullopt}, Case{"", std::nullopt},
                          Case{"inf", std::nullopt}, Case{".", std::nullopt}, Case{"1.2.3", std::nullopt}})
        EXPECT_EQ(exchange::ReadDecimal(c.text), c.value) << c.text;
    EXPECT_EQ(exchange::ReadWhole("18"), 18);
    EXPECT_EQ(exchange::ReadWhole("18.5"), std::nullopt);
    EXPECT_EQ(exchange::ReadWhole("-"), std::nullopt);
}

// Each case changes one field of one good line and loads a one-line file; that load replaces the
// previous case's list, so the single row is read back.
TEST(PriceLoader, FieldsLandInTheirColumns)
{
    TestDb t;
    seed(t);
    struct Case {
        int field;
        QString text;
        const char* column;
        QVariant expected;
    };
    // For example, a group id of 0, empty or not a number stores NULL, a VAT of 18.5 stores 0, and
    // a 60-character country is cut to 50.
    const QList<Case> cases = {
        {5, "0", "product_group_id", QVariant()},
        {5, "", "product_group_id", QVariant()},
        {5, "12", "product_group_id", 12},
        {5, "x", "product_group_id", QVariant()},
        {12, "18", "product_nds_size", 18.0},
        {12, "18.5", "product_nds_size", 0.0},
        {9, "abc", "product_count", 0.0},
        {9, "3.5", "product_count", 3.5},
        {10, "", "bit_flag", 0},
        {13, "z", "sklad_state_id", 0},
        {15, "", "is_life", 0.0},
        {16, "99.9", "reestr_price", 99.9},
        {1, "", "vendor_name", QVariant()},
        {2, QString(60, QChar(u'ж')), "country_name", QString(50, QChar(u'ж'))},
        {7, "31.12.2099", "product_date_old", "31.12.2099"},
    };
    for (const Case& c : cases) {
        QStringList f = goodFields();
        f[c.field] = c.text;
        exchange::LoadPriceFile(t.db(), t.tr(), writeFile(t, line(f)), kOwner);
        const QVariant got = one(t, QStringLiteral("select %1 from t_price where partner_id = 1000").arg(c.column));
        if (c.expected.isNull())
            EXPECT_TRUE(got.isNull()) << c.column << " from '" << c.text.toStdString() << "'";
        else
            EXPECT_EQ(got, c.expected) << c.column << " from '" << c.text.toStdString() << "'";
    }
}

// Only the third line carries 345, and that is the id reported and stored in t_partner.
TEST(PriceLoader, ReplacesTheListAndRemembersItsId)
{
    TestDb t;
    seed(t);
    QByteArray data;
    for (int i = 0; i < 3; ++i) {
        QStringList f = goodFields();
        f[3] = QStringLiteral("C-%1").arg(i);
        f[8] = i == 2 ? "345" : "1";
        data += line(f);
    }
    const auto r = exchange::LoadPriceFile(t.db(), t.tr(), writeFile(t, data), kOwner);
    EXPECT_EQ(r.lines, 3);
    EXPECT_EQ(r.priceListId, 345);
    EXPECT_EQ(r.partnerName, QString::fromUtf8("Владелец"));
    EXPECT_EQ(one(t, "select count(*) from t_price where partner_id = 1000").toInt(), 3);
    EXPECT_EQ(one(t, "select count(*) from t_price where product_code = 'OLD'").toInt(), 0);
    EXPECT_EQ(one(t, "select price_id from t_partner where partner_id = 1000").toInt(), 345);
    EXPECT_EQ(one(t, "select min(product_name_upper) from t_price").toString(),
              QString::fromUtf8("АСПИРИН ТАБЛ. 500МГ №10"));
    EXPECT_FALSE(one(t, "select min(price_date) from t_price").isNull());
    // Committed: a rollback does not bring the old list back.
    t.tr().rollbackRetaining();
    EXPECT_EQ(one(t, "select count(*) from t_price where partner_id = 1000").toInt(), 3);
}

TEST(PriceLoader, BadLineLeavesTheOldListAndNamesTheLine)
{
    struct Case {
        int field;
        const char* text;
        bool shortLine;
    };
    // Whole numbers of INTEGER columns that would wrap at 32 bits, and prices the
    // price list cannot compute a discounted price for, are bad lines too.
    for (const Case& c : {Case{4, "abc", false}, Case{4, "12,50", false}, Case{8, "x", false}, Case{0, "", true},
                          Case{8, "4294967641", false}, Case{5, "4294967296", false}, Case{10, "2147483648", false},
                          Case{13, "-2147483649", false}, Case{4, "9.2e16", false}, Case{4, "-1e300", false}}) {
        // A fresh database per case, so one failed load cannot affect the next.
        TestDb t;
        seed(t);
        // Work another window left pending is saved before the load starts.
        db::ExecSQLText(t.db(), t.tr(), "execute procedure pr_param_write('PENDING', '1')");
        QStringList bad = goodFields();
        if (c.shortLine)
            bad = bad.mid(0, 16);
        else
            bad[c.field] = c.text;
        const QByteArray data = line(goodFields()) + line(bad);
        try {
            exchange::LoadPriceFile(t.db(), t.tr(), writeFile(t, data), kOwner);
            // Reached only when the load did not throw.
            ADD_FAILURE() << "no error for field " << c.field;
        } catch (const exchange::ExchangeInputError& e) {
            EXPECT_TRUE(e.message().contains("P_1000.TXT")) << e.message();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8("строка 2"))) << e.message();
        }
        EXPECT_EQ(one(t, "select count(*) from t_price where product_code = 'OLD'").toInt(), 1);
        EXPECT_EQ(one(t, "select count(*) from t_price").toInt(), 1);
        // Still null, as seed left it: a failed load sets no list id.
        EXPECT_TRUE(one(t, "select price_id from t_partner where partner_id = 1000").isNull());
        // The pending parameter survives the failed load, because the loader commits what is
        // pending before it starts.
        EXPECT_EQ(one(t, "select param_value from pr_param_read('PENDING', '')").toString(), "1");
    }
}

// A list comes in no order; the lines go in by name (the indexes' order), the
// same name keeping the file's order, and the list's number is still the one on
// the file's last line.
TEST(PriceLoader, LinesGoInByNameEqualNamesInFileOrder)
{
    TestDb t;
    seed(t);
    struct Line {
        const char* name;
        const char* code;
        const char* listId;
    };
    // Expected order: the shorter name A0 first, then A1 and A2 in file order, then N1, then C1
    // and C2; the last line's 777 is the list id.
    const Line lines[] = {{"Цитрамон табл.", "C1", "1"}, {"Аспирин табл.", "A1", "1"}, {"Но-шпа табл.", "N1", "1"},
                          {"Аспирин табл.", "A2", "1"},  {"Аспирин", "A0", "1"},       {"Цитрамон табл.", "C2", "777"}};
    QByteArray data;
    for (const Line& l : lines) {
        QStringList f = goodFields();
        f[0] = QString::fromUtf8(l.name);
        f[3] = QString::fromLatin1(l.code);
        f[8] = QString::fromLatin1(l.listId);
        data += line(f);
    }
    const auto r = exchange::LoadPriceFile(t.db(), t.tr(), writeFile(t, data), kOwner);
    EXPECT_EQ(r.lines, 6);
    EXPECT_EQ(r.priceListId, 777);
    db::Query q(t.db(), t.tr());
    // Ordering by price_id gives the order in which the rows were inserted.
    q.setSql("select product_code from t_price where partner_id = 1000 order by price_id");
    q.open();
    QStringList codes;
    while (q.next())
        codes << q.value(0).toString();
    EXPECT_EQ(codes, QStringList({"A0", "A1", "A2", "N1", "C1", "C2"}));
}
