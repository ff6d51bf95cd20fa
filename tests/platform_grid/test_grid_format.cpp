// Pure parts of the grid: title spans, display formats, layout text, spreadsheet formats.
#include "platform/grid/ColumnLayout.h"
#include "platform/grid/DisplayFormat.h"
#include "platform/grid/TitleSpans.h"
#include "platform/grid/XlsxExport.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>

using namespace zelvo::grid;

namespace {

// Compact form of a cell list: "level:first-last/span text*" (* = the column's own title).
QStringList describe(const QVector<TitleCell>& cells)
{
    // Used by the title tests so a whole cell list compares as one list of strings.
    QStringList out;
    for (const TitleCell& c : cells)
        out << QStringLiteral("%1:%2-%3/%4 %5%6")
                   .arg(c.level)
                   .arg(c.firstColumn)
                   .arg(c.lastColumn)
                   .arg(c.levelSpan)
                   .arg(c.text)
                   .arg(c.leaf ? QStringLiteral("*") : QString());
    return out;
}

// Comma decimals, space grouping and day.month.year dates, so every format test here gives the
// same text whatever the machine's locale.
DisplayLocale russian()
{
    DisplayLocale l;
    l.decimalSeparator = QLatin1Char(',');
    l.groupSeparator = QStringLiteral(" ");
    l.dateSeparator = QLatin1Char('.');
    l.shortDateFormat = QStringLiteral("dd.MM.yyyy");
    l.longTimeFormat = QStringLiteral("H:mm:ss");
    return l;
}

} // namespace

// Titles split at '|' into levels, and cells come out level by level, left to right. Adjacent
// columns merge at a level only if their texts above it also match. A title with fewer levels ends
// in one cell spanning down to the bottom, for example levelSpan 2 for "Наименование". breakBefore
// stops merging across that column: with 2, "Цена" covers columns 0-1 and again column 2.
TEST(TitleSpans, SplitsAndMergesLevels)
{
    struct Case {
        QStringList titles;
        QStringList expected;
        int breakBefore = -1;
    };
    const Case cases[] = {
        {{"Наименование", "Цена"}, {"0:0-0/1 Наименование*", "0:1-1/1 Цена*"}},
        // Shared upper level once across adjacent columns; single-level titles reach the bottom.
        {{"Наименование", "Цена|Закуп", "Цена|Продажа", "Остаток"},
         {"0:0-0/2 Наименование*", "0:1-2/1 Цена", "0:3-3/2 Остаток*", "1:1-1/1 Закуп*", "1:2-2/1 Продажа*"}},
        // The same upper text separated by another column is drawn twice.
        {{"Цена|А", "Код", "Цена|Б"}, {"0:0-0/1 Цена", "0:1-1/2 Код*", "0:2-2/1 Цена", "1:0-0/1 А*", "1:2-2/1 Б*"}},
        // Three levels: the middle level merges only under the same top.
        {{"Заявка|Сумма|Итого", "Заявка|Сумма|НДС", "Заявка|Дата", "Склад|Сумма|Итого"},
         {"0:0-2/1 Заявка", "0:3-3/1 Склад", "1:0-1/1 Сумма", "1:2-2/2 Дата*", "1:3-3/1 Сумма", "2:0-0/1 Итого*",
          "2:1-1/1 НДС*", "2:3-3/1 Итого*"}},
        // A column's own title never swallows a neighbour's group of the same text.
        {{"Цена", "Цена|Закуп"}, {"0:0-0/2 Цена*", "0:1-1/1 Цена", "1:1-1/1 Закуп*"}},
        // At the edge of frozen columns a shared upper title is cut in two.
        {{"Цена|Закуп", "Цена|Продажа", "Цена|Розница"},
         {"0:0-1/1 Цена", "0:2-2/1 Цена", "1:0-0/1 Закуп*", "1:1-1/1 Продажа*", "1:2-2/1 Розница*"},
         2},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(computeTitleCells(c.titles, c.breakBefore)), c.expected)
            << c.titles.join(QLatin1String(", ")).toStdString();
    }
    // The largest number of parts of any title, but at least 1 even for no titles.
    EXPECT_EQ(titleLevelCount({"A", "B|C|D"}), 3);
    EXPECT_EQ(titleLevelCount({}), 1);
}

TEST(DisplayFormat, Numbers)
{
    const DisplayLocale ru = russian();
    struct Case {
        double value;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {1.005, "0.00", "1,01"}, // decimal rounding, not binary
        {2.675, "0.00", "2,68"},
        {-1.5, "0.00", "-1,50"},
        {0.0, "0.00", "0,00"},
        {1234567.891, "#,##0.00", "1 234 567,89"},
        {0.5, "#.##", ",5"},
        {2.0, "0.##", "2"},
        {12.3456, "0.##", "12,35"},
        {0.0, ";;#", ""}, // the order quantity column: zero shows nothing
        {5.0, ";;#", "5"},
        {2.5, ";;#", "2,5"},
        {-3.0, ";;#", "-3"},
        {-3.0, "0.00;(0.00)", "(3,00)"},
        {0.0, "0.00;-0.00;'нет'", "нет"},
        {7.0, "0 'шт.'", "7 шт."},
        {99.995, "0.00", "100,00"},
        {-0.001, "0.00", "0,00"}, // no "-0,00"
        {0.1, "", "0,1"},
        {123456789012.0, "", "123456789012"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatNumber(c.value, QString::fromUtf8(c.format), ru), QString::fromUtf8(c.expected))
            << c.value << " with " << c.format;
}

TEST(DisplayFormat, DatesAndValues)
{
    const DisplayLocale ru = russian();
    // "mm" means month, except after "hh", where it means minutes. "nn" is minutes too, and "hh"
    // becomes 24-hour "HH". A '/' is the locale's date separator and comes out quoted:
    // "dd'.'MM'.'yy".
    EXPECT_EQ(dateFormatToQt(QStringLiteral("dd.mm.yyyy"), ru), QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(dateFormatToQt(QStringLiteral("dd.mm.yyyy hh:mm"), ru), QStringLiteral("dd.MM.yyyy HH:mm"));
    EXPECT_EQ(dateFormatToQt(QStringLiteral("dd/mm/yy hh:nn:ss"), ru), QStringLiteral("dd'.'MM'.'yy HH:mm:ss"));

    // An invalid value shows as empty. Dates use shortDateFormat, and a date-time at midnight
    // shows as a date only; other times add longTimeFormat. A number format changes only numbers,
    // so text passes through unchanged.
    EXPECT_EQ(displayText(QVariant(), QStringLiteral("0.00"), ru), QString());
    EXPECT_EQ(displayText(QDate(2024, 3, 5), QString(), ru), QStringLiteral("05.03.2024"));
    EXPECT_EQ(displayText(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QString(), ru), QStringLiteral("05.03.2024"));
    EXPECT_EQ(displayText(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), QString(), ru),
              QStringLiteral("05.03.2024 14:07:09"));
    EXPECT_EQ(displayText(QDate(2024, 3, 5), QStringLiteral("dd.mm.yy"), ru), QStringLiteral("05.03.24"));
    EXPECT_EQ(displayText(42, QString(), ru), QStringLiteral("42"));
    EXPECT_EQ(displayText(42, QStringLiteral("0.00"), ru), QStringLiteral("42,00"));
    EXPECT_EQ(displayText(QStringLiteral("Аспирин"), QStringLiteral("0.00"), ru), QStringLiteral("Аспирин"));

    // Either '.' or ',' works as the decimal point, and spaces are dropped, both the grouping ones
    // and the ones around the number. Two separators, letters or empty text fail.
    double d = 0;
    EXPECT_TRUE(parseNumber(QStringLiteral("12,5"), &d, ru));
    EXPECT_DOUBLE_EQ(d, 12.5);
    EXPECT_TRUE(parseNumber(QStringLiteral(" 1 234.5 "), &d, ru));
    EXPECT_DOUBLE_EQ(d, 1234.5);
    EXPECT_FALSE(parseNumber(QStringLiteral("1,2,3"), &d, ru));
    EXPECT_FALSE(parseNumber(QStringLiteral("abc"), &d, ru));
    EXPECT_FALSE(parseNumber(QString(), &d, ru));
}

TEST(ColumnLayoutText, RoundTripAndDamage)
{
    // a and b differ in sort marker, index, font, colour, alignment, format and read-only state; c
    // has a tag, a check image and is hidden. All of them must survive the round trip.
    ColumnLayout l;
    ColumnDef a(QStringLiteral("PRODUCT_NAME"), QStringLiteral("Товар|Наименование"), 259);
    a.sortMarker = SortMarker::Descending;
    a.sortIndex = 2;
    a.font = QFont(QStringLiteral("DejaVu Sans"), 11, QFont::Bold);
    ColumnDef b(QStringLiteral("PROVIDER_ZAKAZ_COUNT"), QStringLiteral("Текущая заявка"), 68);
    b.readOnly = false;
    b.displayFormat = QStringLiteral(";;#");
    b.color = QColor(200, 255, 200);
    b.alignment = Qt::AlignRight;
    b.sortMarker = SortMarker::Ascending;
    b.sortIndex = 1;
    ColumnDef c(QStringLiteral("PROVIDER_ZAKAZ_CURRENT_FLAG"), QStringLiteral("Текущая"), 51);
    c.tag = 3;
    c.makeCheckImage();
    c.visible = false;
    l.columns = {a, b, c};
    l.frozenColumns = 1;

    ColumnLayout back;
    QString error;
    ASSERT_TRUE(layoutFromJson(layoutToJson(l), &back, &error)) << error.toStdString();
    EXPECT_EQ(back.columns, l.columns);
    EXPECT_EQ(back.frozenColumns, 1);

    // Empty text, broken JSON, a top-level array, a wrong "format" value, a column without a field
    // and a column that is not an object. Each must return false and leave the target layout
    // exactly as it was.
    for (const char* bad : {"", "{", "[]", "{\"format\":\"other\",\"columns\":[]}",
                            "{\"format\":\"zelvo-grid-layout\",\"columns\":[{\"title\":\"no field\"}]}",
                            "{\"format\":\"zelvo-grid-layout\",\"columns\":[1]}"}) {
        ColumnLayout untouched = l;
        EXPECT_FALSE(layoutFromJson(QByteArray(bad), &untouched, &error)) << bad;
        EXPECT_EQ(untouched.columns, l.columns) << "a damaged layout must not change anything";
    }
}

TEST(XlsxFormats, GridFormatsBecomeSpreadsheetFormats)
{
    // Formats the two programs share pass unchanged. ";;#" gets "General" in its empty sections,
    // single-quoted text becomes double-quoted, and "nn" minutes become "mm".
    EXPECT_EQ(excelNumberFormat(QStringLiteral("0.00")), QStringLiteral("0.00"));
    EXPECT_EQ(excelNumberFormat(QStringLiteral(";;#")), QStringLiteral("General;-General;#"));
    EXPECT_EQ(excelNumberFormat(QStringLiteral("0 'шт.'")), QStringLiteral("0 \"шт.\""));
    EXPECT_EQ(excelNumberFormat(QString()), QString());
    EXPECT_EQ(excelDateFormat(QStringLiteral("dd.mm.yyyy hh:nn"), true), QStringLiteral("dd.mm.yyyy hh:mm"));
}
