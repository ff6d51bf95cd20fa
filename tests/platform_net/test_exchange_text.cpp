#include "platform/net/ExchangeText.h"
#include "platform/net/Requests.h"
#include "platform/text/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvo::net;

namespace {

QByteArray W(const char* utf8)
{
    return zelvo::cp1251::encode(QString::fromUtf8(utf8));
}

} // namespace

TEST(SplitFields, Table)
{
    struct Case {
        QByteArray line;
        QList<QByteArray> fields;
    };
    const Case cases[] = {
        {"a|b|", {"a", "b", ""}},
        {"x||", {"x", "", ""}},
        {"", {""}},
        {"|", {"", ""}},
        {" a | b ", {" a ", " b "}},
        {"\"q|u\"", {"\"q", "u\""}},
        {W("Анальгин 0,5 г|12.50"), {W("Анальгин 0,5 г"), "12.50"}},
    };
    for (const Case& c : cases) {
        FieldList f;
        f.Add("stale");
        SplitFields(c.line, f);
        EXPECT_EQ(f.Items(), c.fields) << c.line.toStdString();
    }
}

TEST(SplitFields, FieldBeyondTheLastIsAnError)
{
    const FieldList f = SplitFields("a|b");
    EXPECT_EQ(f[1], "b");
    EXPECT_EQ(f.Text(0), QStringLiteral("a"));
    try {
        (void)f[2];
        FAIL() << "no error";
    } catch (const FieldIndexError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    EXPECT_THROW((void)f.Text(-1), FieldIndexError);
}

TEST(EncodeParam, Table)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Анальгин 0,5 г ОАО?", "Анальгин%200.5%20г%20ОАО"},
        {"a&b?c\"d%e", "abcde"},
        {"50% скидка", "50%20скидка"},
        {"2,5", "2.5"},
        {"x|y", "x|y"},
        {"", ""},
        {"  ", "%20%20"},
        {"Срочно! (до 12:00)", "Срочно!%20(до%2012:00)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeParam(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(EncodeParam(W(c.in)), W(c.out)) << c.in;
    }
}

TEST(ExtractNamePart, Table)
{
    struct Case {
        const char* text;
        int part;
        char delimiter;
        bool dropExtension;
        const char* result;
    };
    const Case cases[] = {
        {"O_125.txt", 1, '_', true, "125"},  {"O_125.txt", 1, '_', false, "125.txt"},
        {"O_125.txt", 0, '_', true, "O"},    {"O_125.txt", 2, '_', true, ""},
        {"O_125", 1, '_', true, "125"},      {"a_b c_d", 2, '_', false, "c"},
        {"a__b", 1, '_', false, ""},         {"a__b", 2, '_', false, "b"},
        {"a _ b", 1, '_', false, "b"},       {"a_", 1, '_', false, ""},
        {"  lead_x", 0, '_', false, "lead"}, {"", 0, '_', false, ""},
        {"O_1.2.txt", 1, '_', true, "1.2"},  {"dir.d/O_7", 1, '_', true, "7"},
        {"x_y", -1, '_', false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractNamePart(QString::fromUtf8(c.text), c.part, QChar(c.delimiter), c.dropExtension),
                  QString::fromUtf8(c.result))
            << c.text << " part " << c.part;
}

TEST(DelimitedParts, CommaTextSplitsAtBlanks)
{
    EXPECT_EQ(DelimitedParts(QStringLiteral("Этот заказ сформирован автоматически"), ','),
              (QStringList{QStringLiteral("Этот"), QStringLiteral("заказ"), QStringLiteral("сформирован"),
                           QStringLiteral("автоматически")}));
    EXPECT_EQ(DelimitedParts(QStringLiteral("Log от 17"), ','),
              (QStringList{QStringLiteral("Log"), QStringLiteral("от"), QStringLiteral("17")}));
    EXPECT_EQ(DelimitedParts(QStringLiteral("a,,b,"), ','),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}));
}

TEST(GetFileSizeBytes, MissingEmptyAndFilled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.txt"));
    const QString three = dir.filePath(QStringLiteral("three.txt"));
    QFile(empty).open(QIODevice::WriteOnly);
    {
        QFile f(three);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a\r\n");
    }
    EXPECT_EQ(GetFileSizeBytes(dir.filePath(QStringLiteral("none.txt"))), -1);
    EXPECT_EQ(GetFileSizeBytes(empty), 0);
    EXPECT_EQ(GetFileSizeBytes(three), 3);
    EXPECT_EQ(GetFileSizeBytes(dir.path()), -1);
}

TEST(Requests, OrderRequestsNeedTheirFields)
{
    // An order without lines gives one empty field: field 2 is missing.
    const FieldList empty = SplitFields("");
    EXPECT_THROW(RequestDelOldZakaz(empty), FieldIndexError);
    const FieldList shortLine = SplitFields("1|2|3|4|5|6|7|8");
    EXPECT_NO_THROW(RequestDelOldZakaz(shortLine));
    EXPECT_THROW(RequestGetZakaz(shortLine), FieldIndexError);
}
