// The in-memory row format of data sets: every kind of column survives a round
// trip, values a column cannot hold become NULL, and a value is found behind
// NULLs and long texts.
#include "platform/db/RowCodec.h"

#include <QDateTime>

#include <gtest/gtest.h>

using zelvo::db::RowCodec;

namespace {

// One table row of the round trip: the column descriptor, the value handed to encode(), and what
// value() and, optionally, exactText() must give back for it.
struct Case {
    const char* what;
    RowCodec::Column column;
    QVariant in;
    QVariant out;      // invalid: stored as NULL
    const char* exact; // exactText(), or nullptr to skip
};

// 300 copies of one non-Latin letter: 300 is more than any length a single byte can hold, so the
// text's length has to be stored in a wider form to read back whole.
const QString kLong = QString(300, u'Ж');

// A negative second descriptor field sets the decimal places kept: -2 keeps two, so "12,505" reads
// with a comma as the decimal point, rounds half up to 12.51 and gives exact text "12.51". Text
// that is no number, an invalid date and an EncNone column all expect an invalid QVariant, meaning
// NULL. 2.6 in an int column rounds to 3.
const Case kCases[] = {
    {"int", {RowCodec::EncI32}, 42, 42, "42"},
    {"int from a rounded double", {RowCodec::EncI32}, 2.6, 3, nullptr},
    {"int from text that is no number", {RowCodec::EncI32}, QStringLiteral("abc"), QVariant(), nullptr},
    {"numeric(15,2) from text, half up", {RowCodec::EncI64, -2}, QStringLiteral("12,505"), 12.51, "12.51"},
    {"numeric(15,2) from a double", {RowCodec::EncI64, -2}, 99.99, 99.99, "99.99"},
    {"numeric(15,2) negative", {RowCodec::EncI64, -2}, QStringLiteral("-0.5"), -0.5, "-0.50"},
    {"numeric(15,2) from no number", {RowCodec::EncI64, -2}, QStringLiteral("1.2.3"), QVariant(), nullptr},
    {"bigint past 32 bits", {RowCodec::EncI64}, qlonglong(4294967641LL), qlonglong(4294967641LL), "4294967641"},
    {"double", {RowCodec::EncF64}, 1.5, 1.5, nullptr},
    {"date of the empty day", {RowCodec::EncDate}, QDate(1899, 12, 30), QDate(1899, 12, 30), nullptr},
    {"invalid date", {RowCodec::EncDate}, QDate(), QVariant(), nullptr},
    {"time to the millisecond", {RowCodec::EncTime}, QTime(13, 45, 10, 123), QTime(13, 45, 10, 123), nullptr},
    {"timestamp",
     {RowCodec::EncStamp},
     QDateTime(QDate(2026, 12, 13), QTime(4, 5, 6)),
     QDateTime(QDate(2026, 12, 13), QTime(4, 5, 6)),
     nullptr},
    {"timestamp from a date",
     {RowCodec::EncStamp},
     QDate(2026, 1, 2),
     QDateTime(QDate(2026, 1, 2), QTime(0, 0)),
     nullptr},
    {"boolean", {RowCodec::EncBool}, true, true, nullptr},
    {"Windows-1251 text",
     {RowCodec::EncBytes, 0, 52},
     QStringLiteral("Аспирин №1"),
     QStringLiteral("Аспирин №1"),
     nullptr},
    {"text longer than one length byte", {RowCodec::EncBytes, 0, 52}, kLong, kLong, nullptr},
    {"UTF-8 text", {RowCodec::EncBytes, 0, 4}, QStringLiteral("Ωmega"), QStringLiteral("Ωmega"), nullptr},
    {"octets stay bytes", {RowCodec::EncBytes, 0, 1}, QByteArray("\x00\xff", 2), QByteArray("\x00\xff", 2), nullptr},
    {"blob stays bytes", {RowCodec::EncBytes, 0, 0, true}, QByteArray("\xc0\xc1"), QByteArray("\xc0\xc1"), nullptr},
    {"column of no known kind", {RowCodec::EncNone}, 7, QVariant(), nullptr},
};

// Every case is one column of one row, so each value is also found behind all
// the values (and NULLs) before it.
TEST(RowCodec, EveryKindRoundTripsInOneRow)
{
    // Columns and values are appended in kCases order, so column i of the encoded row is kCases[i]
    // in the check loop below.
    std::vector<RowCodec::Column> columns;
    QVector<QVariant> values;
    for (const Case& c : kCases) {
        columns.push_back(c.column);
        values.append(c.in);
    }
    RowCodec codec;
    codec.setColumns(columns);
    // scratch is only handed to encode(); every check reads the returned row.
    std::vector<char> scratch;
    const QByteArray row = codec.encode(values, scratch);
    for (int i = 0; i < int(std::size(kCases)); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.what);
        // isNull() and value() must agree. An invalid expected value, such as for "abc" in an int
        // column, means the column reads as NULL.
        EXPECT_EQ(codec.isNull(row, i), !c.out.isValid());
        EXPECT_EQ(codec.value(row, i), c.out);
        // Only cases with text compare exactText(). "-0.5" at -2 must give "-0.50", so the text is
        // padded to the column's places.
        if (c.exact) {
            EXPECT_EQ(codec.exactText(row, i), QString::fromUtf8(c.exact));
        }
    }
}

TEST(RowCodec, NullsAndShortRowsAreNull)
{
    RowCodec codec;
    codec.setColumns({{RowCodec::EncBytes, 0, 52}, {RowCodec::EncI32}, {RowCodec::EncBytes, 0, 52}});
    std::vector<char> scratch;
    // A missing trailing value is NULL too.
    const QByteArray row = codec.encode({QVariant(), 5}, scratch);
    EXPECT_TRUE(codec.isNull(row, 0));
    EXPECT_EQ(codec.value(row, 1), QVariant(5));
    EXPECT_TRUE(codec.isNull(row, 2));
    EXPECT_EQ(codec.exactText(row, 2), QString());
}

// parseScaled() writes the text times ten to the minus scale into v and says whether the text was
// a plain decimal. " 10.005 " at -2 is 1000.5, rounded half up to 1001. Spaces are trimmed, a
// comma works as the point and a leading "." is allowed. Empty text, an exponent and two
// separators fail.
TEST(RowCodec, ParsesExactDecimals)
{
    struct P {
        const char* text;
        int scale;
        bool ok;
        qint64 scaled;
    };
    const P cases[] = {{"2,5", -2, true, 250},  {" 10.005 ", -2, true, 1001}, {"-3", -4, true, -30000},
                       {".5", -1, true, 5},     {"", -2, false, 0},           {"1e3", -2, false, 0},
                       {"12,3,4", -2, false, 0}};
    for (const P& p : cases) {
        SCOPED_TRACE(p.text);
        qint64 v = 0;
        EXPECT_EQ(RowCodec::parseScaled(QString::fromUtf8(p.text), p.scale, v), p.ok);
        // v is only compared when parsing succeeds; on failure its contents are not checked.
        if (p.ok) {
            EXPECT_EQ(v, p.scaled);
        }
    }
}

} // namespace
