// The rounding procedure the price list calls once per line: it must answer for every value a
// price or a discount can produce, because one failing line stops the whole list from opening.
#include "platform/db/Query.h"
#include "tests/support/TestDb.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zelvo::db::Query;
using zelvo::test::TestDb;

namespace {

struct Case {
    double value;
    int digits;
    double expected;
};

// Values go in as bound doubles, the way a price column reaches the procedure in a statement.
QVariant roundTo(TestDb& t, const QVariant& value, const QVariant& digits, int* rows = nullptr)
{
    Query q(t.db(), t.tr());
    q.setSql(QStringLiteral("select value_out from pr_round_to(:v, :d)"));
    q.setParam(QStringLiteral("v"), value);
    q.setParam(QStringLiteral("d"), digits);
    q.open();
    QVariant result;
    int n = 0;
    for (; !q.eof(); q.next(), ++n)
        result = q.value(0);
    q.close();
    if (rows)
        *rows = n;
    return result;
}

} // namespace

TEST(SchemaRounding, AnswersForEveryDoubleAndDigitCount)
{
    TestDb t;
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const Case cases[] = {
        // ordinary prices: half away from zero on the decimal value
        {12.345, 2, 12.35},
        {99.99 * (1 - 10.0 / 100), 2, 89.99},
        {1.005, 2, 1.01},
        {2.675, 2, 2.68},
        {-2.5, 0, -3},
        {-0.004, 2, 0},
        {1234.5, -2, 1200},
        {90071992547409.91, 2, 90071992547409.91},
        // where the engine's own rounding overflowed
        {9.1e16, 2, 9.1e16},
        {9.3e16, 2, 9.3e16},
        {-9.3e16, 2, -9.3e16},
        {-9.2233720368547e16, 2, -9.2233720368547e16},
        {1e300, 2, 1e300},
        {max, 2, max},
        {-max, 2, -max},
        {12.5, 20, 12.5},
        {12.5, 2000000000, 12.5},
        // below the smallest unit and outside the engine's scale limits
        {1e-300, 2, 0},
        {tiny, 2, 0},
        {tiny, 400, tiny},
        {4e18, -19, 0},
        {9e18, -19, 1e19},
        {5.4e140, -140, 5e140},
        {5.4321e130, -128, 5.43e130},
        {-5.4321e130, -127, -5.432e130},
        {1.23456e-120, 127, 1.23456e-120},
        {1.6e308, -308, 1.6e308},
        {6e307, -308, 1e308},
        {1e300, -2000000000, 0},
        {0, 2, 0},
    };
    for (const Case& c : cases) {
        int rows = 0;
        const QVariant v = roundTo(t, c.value, c.digits, &rows);
        EXPECT_EQ(rows, 1) << c.value << " " << c.digits;
        EXPECT_DOUBLE_EQ(v.toDouble(), c.expected) << c.value << " " << c.digits;
    }
}

TEST(SchemaRounding, NullInNullOut)
{
    TestDb t;
    for (const auto& [value, digits] : {std::pair{QVariant(QMetaType(QMetaType::Double)), QVariant(2)},
                                        std::pair{QVariant(1.5), QVariant(QMetaType(QMetaType::Int))}}) {
        int rows = 0;
        EXPECT_TRUE(roundTo(t, value, digits, &rows).isNull());
        EXPECT_EQ(rows, 1);
    }
}

TEST(SchemaRounding, PriceListExpressionSurvivesAnAbsurdPrice)
{
    TestDb t;
    Query q(t.db(), t.tr());
    q.setSql(QStringLiteral("insert into t_partner (partner_id, partner_name, region_id, owner_id, partner_skidka) "
                            "values (7, 'Поставщик', 0, 0, 10)"));
    q.exec();
    for (double price : {99.99, 9.3e16, 1.5e300}) {
        q.setSql(QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) "
                                "values (7, :code, 'Товар', :price)"));
        q.setParam(QStringLiteral("code"), QString::number(price));
        q.setParam(QStringLiteral("price"), price);
        q.exec();
    }
    q.setSql(QStringLiteral("select (select value_out from pr_round_to( (pr.product_price * (1 - "
                            "provider_partner.partner_skidka/ 100 )) , 2 ) ) from t_price pr, t_partner "
                            "provider_partner where provider_partner.partner_id = pr.partner_id order by 1"));
    q.open();
    QList<double> shown;
    for (; !q.eof(); q.next())
        shown << q.value(0).toDouble();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_DOUBLE_EQ(shown[0], 89.99);
    EXPECT_DOUBLE_EQ(shown[1], 9.3e16 * 0.9);
    EXPECT_DOUBLE_EQ(shown[2], 1.5e300 * 0.9);
}
