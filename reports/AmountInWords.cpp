/*
 * Turns money values from reports into the Russian text printed on documents. MoneyFromVariant
 * brings integers, doubles and decimal text to Money, held as exact ten-thousandths; text and
 * doubles pass through tenThousandthsOf. AmountInWords rounds that to rubles and kopecks and gives
 * each part to NumberInWords. NumberInWords walks five three-digit groups from trillions down,
 * builds each group from the digit tables and picks the unit's one, few or many form. Negative,
 * oversized or unreadable input ends in ReportsError.
 */
#include "reports/AmountInWords.h"

#include "reports/ReportsError.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace zelvo::reports {

namespace {

using Words = std::array<const char16_t*, 10>;

// Each table is indexed by one digit, and index 0 is empty so a zero digit adds no word. In kTens
// index 1 is empty too, because a tens digit of 1 takes its word from kTeens.
constexpr Words kHundreds = {u"",        u"сто",      u"двести",  u"триста",    u"четыреста",
                             u"пятьсот", u"шестьсот", u"семьсот", u"восемьсот", u"девятьсот"};
constexpr Words kTens = {u"",          u"",           u"двадцать",  u"тридцать",    u"сорок",
                         u"пятьдесят", u"шестьдесят", u"семьдесят", u"восемьдесят", u"девяносто"};
// Indexed by the units digit when the tens digit is 1: a units digit of 3 gives "тринадцать".
constexpr Words kTeens = {u"десять",     u"одиннадцать", u"двенадцать", u"тринадцать",   u"четырнадцать",
                          u"пятнадцать", u"шестнадцать", u"семнадцать", u"восемнадцать", u"девятнадцать"};
constexpr Words kUnits = {u"", u"один", u"два", u"три", u"четыре", u"пять", u"шесть", u"семь", u"восемь", u"девять"};

// Fifteen nines, the most that five three-digit groups hold. Both MoneyFromVariant and
// NumberInWords check against it.
constexpr qint64 kLargest = 999'999'999'999'999;

// The digit indexes the table directly, so callers pass 0 to 9.
QString word(const Words& table, int digit)
{
    return QString::fromUtf16(table[std::size_t(digit)]);
}

// Only 1 and 2 have their own feminine forms; every other digit reads the same in both genders.
QString unitsWord(int digit, Gender gender)
{
    if (gender == Gender::Feminine && digit == 1)
        return QStringLiteral("одна");
    if (gender == Gender::Feminine && digit == 2)
        return QStringLiteral("две");
    return word(kUnits, digit);
}

// Groups above the units, from thousands up.
const std::array<UnitForms, 4>& groupForms()
{
    // Built once, on first call. Index 0 is thousands and index 3 trillions; NumberInWords reads
    // index group - 1.
    static const std::array<UnitForms, 4> forms = {
        UnitForms{QStringLiteral("тысяча"), QStringLiteral("тысячи"), QStringLiteral("тысяч")},
        UnitForms{QStringLiteral("миллион"), QStringLiteral("миллиона"), QStringLiteral("миллионов")},
        UnitForms{QStringLiteral("миллиард"), QStringLiteral("миллиарда"), QStringLiteral("миллиардов")},
        UnitForms{QStringLiteral("триллион"), QStringLiteral("триллиона"), QStringLiteral("триллионов")},
    };
    return forms;
}

} // namespace

UnitForms RubleForms()
{
    return {QStringLiteral("рубль"), QStringLiteral("рубля"), QStringLiteral("рублей")};
}
UnitForms KopeckForms()
{
    return {QStringLiteral("копейка"), QStringLiteral("копейки"), QStringLiteral("копеек")};
}

namespace {

// Exact decimal text ("1234.5", "-0,00945") as ten-thousandths. Digits beyond the fourth decimal
// round half up: 0.00945 is the amount 0.0095, which is 1 kopeck.
std::optional<qint64> tenThousandthsOf(QString text)
{
    // Blanks are dropped and a decimal comma becomes a dot. A single leading sign is consumed; "+"
    // is accepted and dropped.
    text = text.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text.remove(0, 1);
    }
    // Only the first dot splits the text. A second dot stays in the fraction and fails the digit
    // check.
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    const auto digitsOnly = [](const QString& s) {
        for (QChar c : s)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        return true;
    };
    // Rejects text with no digits ("", "." or "-") and whole parts longer than fifteen digits.
    // "5." and ".5" are both accepted, and an empty whole part counts as 0.
    if ((whole.isEmpty() && fraction.isEmpty()) || !digitsOnly(whole) || !digitsOnly(fraction) || whole.size() > 15)
        return std::nullopt;
    const qint64 units = whole.isEmpty() ? 0 : whole.toLongLong();
    qint64 frac = 0;
    // The first four fraction digits are read and padded with zeros: "1234.5" gives frac 5000 and
    // a total of 12345000.
    for (int i = 0; i < 4; ++i)
        frac = frac * 10 + (i < fraction.size() ? fraction.at(i).digitValue() : 0);
    // Only the fifth digit decides the rounding. "0,00945" reads "0094" as 94, and its fifth digit
    // 5 makes it 95, while "0.000049" stays 0. With "0.99995", frac reaches 10000, and that
    // carries into the units through the sum below.
    if (fraction.size() > 4 && fraction.at(4).digitValue() >= 5)
        ++frac;
    const qint64 total = units * 10000 + frac;
    // The sign applies to the whole total, so "-0,00" gives 0.
    return negative ? -total : total;
}

} // namespace

Money MoneyFromVariant(const QVariant& value)
{
    // Null or invalid values count as zero money.
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
        // An integer is whole rubles, scaled by 10000. Anything larger than kLargest breaks out to
        // the size error at the end.
        if (std::llabs(value.toLongLong()) > kLargest)
            break;
        return {value.toLongLong() * 10000};
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > double(kLargest))
            break;
        // A double stands for the decimal its fifteen significant digits give: 1234567.89 is
        // 1234567.8899999... in binary and must still give 89 kopecks, and 0.00945 (a hair above
        // in binary) must round as the half it is.
        const int wholeDigits = d == 0 ? 1 : std::max(1, int(std::floor(std::log10(std::fabs(d)))) + 1);
        if (const auto exact = tenThousandthsOf(QString::number(d, 'f', std::max(0, 15 - wholeDigits))))
            return {*exact};
        break;
    }
    // Strings and any other type are read through their text form.
    default:
        // Exact decimal text, as the database layer gives numeric columns.
        if (const auto exact = tenThousandthsOf(value.toString()))
            return {*exact};
        throw ReportsError(QStringLiteral("Значение \"%1\" не является суммой.").arg(value.toString()));
    }
    // Reached only through a break in the numeric cases.
    throw ReportsError(QStringLiteral("Сумма %1 слишком велика для записи прописью.").arg(value.toString()));
}

QString NumberInWords(qint64 n, bool mainUnit, const UnitForms& forms, Gender gender, bool capitalise, bool inWords)
{
    if (n < 0)
        throw ReportsError(QStringLiteral("Отрицательное число %1 нельзя записать прописью.").arg(n));
    if (n > kLargest)
        throw ReportsError(QStringLiteral("Число %1 слишком велико для записи прописью.").arg(n));

    QStringList groupTexts; // highest group first
    bool unitsGroupEmpty = true;
    // Groups 4 to 0 are trillions to units, and the divisor is 1000 raised to the group. For n =
    // 1234567, group 2 gives 1, group 1 gives 234 and group 0 gives 567.
    for (int group = 4; group >= 0; --group) {
        qint64 divisor = 1;
        for (int i = 0; i < group; ++i)
            divisor *= 1000;
        const int value = int((n / divisor) % 1000);
        // Zero groups add nothing, so 1000000 reads "один миллион" with no thousands. For n = 0
        // every group is skipped and the text stays empty.
        if (value == 0)
            continue;
        if (group == 0)
            unitsGroupEmpty = false;
        const int h = value / 100, t = value / 10 % 10, u = value % 10;
        // The units group uses the caller's forms; higher groups use the thousand to trillion
        // forms.
        const UnitForms& unit = group == 0 ? forms : groupForms()[std::size_t(group - 1)];
        QString w1 = word(kHundreds, h), w2, w3;
        // The default form is many, which teens keep: "одиннадцать рублей".
        int form = 3;
        if (t == 1) {
            w2 = word(kTeens, u);
        } else {
            w2 = word(kTens, t);
            // A thousand is feminine whatever is being counted: "одна тысяча", "две тысячи".
            w3 = unitsWord(u, group == 1 ? Gender::Feminine : gender);
            // The units digit picks the form. 21 gives "двадцать один рубль", 22 gives "двадцать
            // два рубля", and 20 or 25 give "рублей".
            form = u == 1 ? 1 : (u >= 2 && u <= 4) ? 2 : 3;
        }
        const QString w4 = form == 1 ? unit.one : form == 2 ? unit.few : unit.many;
        if (inWords) {
            QStringList words;
            for (const QString& w : {w1, w2, w3, w4})
                if (!w.isEmpty())
                    words << w;
            groupTexts << words.join(QLatin1Char(' '));
        } else {
            // In digits the whole of n is written, followed by this group's form. AmountInWords
            // uses this only for kopecks, which are below 100 and so form one group.
            groupTexts << QString::number(n) + QLatin1Char(' ') + w4;
        }
    }
    QString result = groupTexts.join(QLatin1Char(' '));
    if (capitalise && !result.isEmpty())
        result[0] = result.at(0).toUpper();
    // When the units group is zero the loop never wrote the unit, so its many form is added here.
    // 1000 rubles gives "Одна тысяча рублей"; 0 kopecks gives " 00 копеек".
    if (unitsGroupEmpty)
        result += (mainUnit ? QStringLiteral(" ") : QStringLiteral(" 00 ")) + forms.many;
    return result;
}

QString AmountInWords(Money amount)
{
    if (amount.tenThousandths < 0)
        throw ReportsError(QStringLiteral("Отрицательную сумму нельзя записать прописью."));
    qint64 rubles = amount.tenThousandths / 10000;
    // The fraction in thousandths, rounded half to even, then cut to whole kopecks: a third and
    // fourth decimal only matter through this rounding (100.999 gives 99 kopecks).
    const qint64 tenThousandths = amount.tenThousandths % 10000;
    // The amount 100.999 is a fraction of 9990: thousandths 999, rest 0, so 99 kopecks. With
    // 0.0095, thousandths 9 and rest 5 with an odd 9 round to 10, giving 1 kopeck. With 0.0085,
    // the even 8 stays, giving 0 kopecks.
    qint64 thousandths = tenThousandths / 10;
    const qint64 rest = tenThousandths % 10;
    if (rest > 5 || (rest == 5 && thousandths % 2 == 1))
        ++thousandths;
    qint64 kopecks = thousandths / 10;
    // x.9995 rounds up to a whole ruble: neither "100 копеек" nor the 99 the two decimals
    // give may reach a document, the ruble is carried.
    if (kopecks == 100) {
        ++rubles;
        kopecks = 0;
    }
    // Rubles are omitted when there are none, and the ruble words start with a capital.
    const QString rublePart =
        rubles != 0 ? NumberInWords(rubles, true, RubleForms(), Gender::Masculine, true, true) : QString();
    const QString kopeckPart = NumberInWords(kopecks, false, KopeckForms(), Gender::Feminine, rubles == 0, false);
    // With no rubles the result starts with a blank: " 5 копеек". With 123.00 it reads "Сто
    // двадцать три рубля  00 копеек", and with 45 kopecks it reads "... рубля 45 копеек". Kopecks
    // are not padded, so 5 reads "5", not "05".
    return QStringLiteral("%1 %2").arg(rublePart, kopeckPart);
}

} // namespace zelvo::reports
