/*
 * Turns numbers, dates and times into cell text in the grid's own format notation, and reads typed
 * numbers back. One shared DisplayLocale, built on first use from the system locale and replaced
 * by setDisplayLocale, supplies the separators and the default date and time patterns.
 * formatNumber splits a format into sections, parseSection turns the chosen section into a
 * Section, and formatSection renders the absolute value by rounding its decimal digits.
 * dateFormatToQt rewrites date patterns into Qt patterns, and displayText picks a path by the
 * variant's type.
 */
#include "platform/grid/DisplayFormat.h"

#include "platform/base/Variant.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVector>

#include <cmath>
#include <cstdio>

namespace zelvo::grid {

namespace {

DisplayLocale makeDefault()
{
    QLocale loc = QLocale::system();
    if (loc.language() == QLocale::C)
        loc = QLocale(QLocale::Russian, QLocale::Russia);
    return DisplayLocale::fromLocale(loc);
}

DisplayLocale& current()
{
    // Built on the first call; setDisplayLocale assigns into this same object, so references
    // already taken from displayLocale see the new settings.
    static DisplayLocale loc = makeDefault();
    return loc;
}

// One parsed format section: literal text around the digits, the count of required integer digits,
// the required and maximum decimals, and whether to group thousands.
struct Section {
    QString prefix, suffix;
    bool hasDigits = false;
    int minInt = 0;
    int minDec = 0;
    int maxDec = 0;
    bool grouping = false;
};

// Splits on ';' outside quotes and keeps the quotes in the text for parseSection, so "0.00;'a;b'0"
// gives "0.00" and "'a;b'0". An unclosed quote takes the rest of the format, and an empty format
// yields one empty section.
QStringList splitSections(const QString& format)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar ch : format) {
        if (!quote.isNull()) {
            cur += ch;
            if (ch == quote)
                quote = QChar();
        } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            quote = ch;
            cur += ch;
        } else if (ch == QLatin1Char(';')) {
            out << cur;
            cur.clear();
        } else {
            cur += ch;
        }
    }
    out << cur;
    return out;
}

// Placeholders between the first and the last digit placeholder (commas don't count) set the digit
// counts. Commas anywhere set grouping, and other literals there are dropped. For "'USD '#,##0.00"
// the result is prefix "USD ", grouping, minInt 1, minDec 2 and maxDec 2.
Section parseSection(const QString& s)
{
    // Tokens: quoted literals, placeholders, other literal characters.
    struct Tok {
        QString text;
        bool placeholder;
    };
    QVector<Tok> toks;
    for (int i = 0; i < s.size(); ++i) {
        const QChar ch = s[i];
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            int end = s.indexOf(ch, i + 1);
            if (end < 0)
                end = s.size();
            toks.push_back({s.mid(i + 1, end - i - 1), false});
            i = end;
        } else {
            const bool ph =
                ch == QLatin1Char('0') || ch == QLatin1Char('#') || ch == QLatin1Char('.') || ch == QLatin1Char(',');
            toks.push_back({QString(ch), ph});
        }
    }
    int first = -1, last = -1;
    for (int i = 0; i < toks.size(); ++i)
        if (toks[i].placeholder && toks[i].text != QLatin1String(",")) {
            if (first < 0)
                first = i;
            last = i;
        }
    Section sec;
    // No digit placeholder: the whole section is literal text, and formatNumber prints it with no
    // number.
    if (first < 0) {
        for (const Tok& t : toks)
            sec.prefix += t.text;
        return sec;
    }
    sec.hasDigits = true;
    bool afterPoint = false;
    for (int i = 0; i < toks.size(); ++i) {
        const Tok& t = toks[i];
        if (i < first) {
            if (t.text == QLatin1String(",") && t.placeholder)
                sec.grouping = true;
            else
                sec.prefix += t.text;
            continue;
        }
        if (i > last) {
            if (t.text == QLatin1String(",") && t.placeholder)
                sec.grouping = true;
            else
                sec.suffix += t.text;
            continue;
        }
        if (!t.placeholder)
            continue; // text between digit placeholders has no place of its own
        const QChar ch = t.text[0];
        if (ch == QLatin1Char(',')) {
            sec.grouping = true;
        } else if (ch == QLatin1Char('.')) {
            afterPoint = true;
        } else if (afterPoint) {
            ++sec.maxDec;
            // A '0' after a '#' still makes every decimal up to it required, so "0.#0" needs two
            // decimals.
            if (ch == QLatin1Char('0'))
                sec.minDec = sec.maxDec;
        } else if (ch == QLatin1Char('0')) {
            ++sec.minInt;
        }
    }
    return sec;
}

// Puts the separator before each digit whose remaining count is a multiple of three: "1234567"
// with " " gives "1 234 567".
QString group(const QString& digits, const QString& sep)
{
    QString out;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return out;
}

// The value as 15 significant decimal digits, rounded half away from zero to maxDec decimals:
// the same path a Delphi-style FormatFloat takes, so 1.005 shows as 1.01.
QString formatSection(double absValue, const Section& sec, const DisplayLocale& loc, bool* isZero)
{
    char buf[64];
    // Gives one digit before the point and 14 after, so digits holds 15 significant digits and
    // intDigits is the exponent plus one.
    std::snprintf(buf, sizeof buf, "%.14e", absValue);
    const QString e = QString::fromLatin1(buf);
    const int ePos = e.indexOf(QLatin1Char('e'));
    QString digits = e.left(ePos);
    digits.remove(QLatin1Char('.'));
    int intDigits = e.mid(ePos + 1).toInt() + 1;
    // A zero would give fifteen zeros with exponent 0, so it is reduced to a single "0".
    if (absValue == 0.0) {
        digits = QStringLiteral("0");
        intDigits = 1;
    }

    // The digits to keep, counted from the first significant one. For 0.996 with maxDec 2,
    // intDigits is 0 and keep is 2, and the carry turns "99" into "100" with intDigits 1, giving
    // "1".
    const int keep = intDigits + sec.maxDec;
    // The value lies wholly below the last shown decimal (0.0001 with two decimals), so no digit
    // survives and the result is zero.
    if (keep < 0) {
        digits.clear();
    } else if (keep < digits.size()) {
        const bool up = digits[keep].unicode() >= u'5';
        digits.truncate(keep);
        if (up) {
            int i = keep - 1;
            while (i >= 0) {
                if (digits[i] == QLatin1Char('9')) {
                    digits[i] = QLatin1Char('0');
                    --i;
                } else {
                    digits[i] = QChar(digits[i].unicode() + 1);
                    break;
                }
            }
            // The carry ran past the first digit. This also covers keep 0: 0.006 with two decimals
            // has intDigits -2, rounds up from an empty string to "1" with intDigits -1, and shows
            // as 0.01.
            if (i < 0) {
                digits.prepend(QLatin1Char('1'));
                ++intDigits;
            }
        }
    }

    QString intPart, fracPart;
    if (intDigits > 0) {
        intPart = digits.left(intDigits);
        // Values beyond 15 significant digits, such as 1e20, get their missing integer digits as
        // zeros.
        while (intPart.size() < intDigits)
            intPart += QLatin1Char('0');
        fracPart = digits.mid(intDigits);
    } else {
        fracPart = QString(-intDigits, QLatin1Char('0')) + digits;
    }
    fracPart.truncate(sec.maxDec);
    while (fracPart.size() < sec.minDec)
        fracPart += QLatin1Char('0');
    // Trailing zeros past minDec belong to '#' places and are dropped.
    while (fracPart.size() > sec.minDec && fracPart.endsWith(QLatin1Char('0')))
        fracPart.chop(1);
    while (!intPart.isEmpty() && intPart.startsWith(QLatin1Char('0')))
        intPart.remove(0, 1);
    *isZero = intPart.isEmpty();
    for (QChar ch : fracPart)
        if (ch != QLatin1Char('0'))
            *isZero = false;
    // With minInt 0 the integer part can stay empty: 0.5 with "#.00" shows ".50".
    while (intPart.size() < sec.minInt)
        intPart.prepend(QLatin1Char('0'));
    if (sec.grouping)
        intPart = group(intPart, loc.groupSeparator);

    QString out = intPart;
    if (!fracPart.isEmpty())
        out += loc.decimalSeparator + fracPart;
    return out;
}

QString generalFormat(double value, const DisplayLocale& loc)
{
    // Fifteen significant digits, possibly in exponent form; only the point is localised, with no
    // grouping.
    QString s = QString::number(value, 'g', 15);
    s.replace(QLatin1Char('.'), loc.decimalSeparator);
    return s;
}

} // namespace

DisplayLocale DisplayLocale::fromLocale(const QLocale& locale)
{
    DisplayLocale d;
    // An empty decimal point from the locale falls back to ','.
    d.decimalSeparator = locale.decimalPoint().isEmpty() ? QLatin1Char(',') : locale.decimalPoint().at(0);
    d.groupSeparator = locale.groupSeparator();
    d.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    // Four-digit years: a pharmacy reads shelf lives decades ahead.
    if (!d.shortDateFormat.contains(QLatin1String("yyyy")))
        d.shortDateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    d.dateSeparator = QLatin1Char('.');
    // The first non-letter in the short date pattern becomes the date separator, with '.' when
    // there is none.
    for (QChar ch : d.shortDateFormat)
        if (!ch.isLetter()) {
            d.dateSeparator = ch;
            break;
        }
    QString t = locale.timeFormat(QLocale::LongFormat);
    // Drops the time-zone letter 't' and the blanks it leaves behind.
    t.remove(QLatin1Char('t'));
    d.longTimeFormat = t.trimmed();
    return d;
}

const DisplayLocale& displayLocale()
{
    return current();
}
void setDisplayLocale(const DisplayLocale& locale)
{
    current() = locale;
}

QString formatNumber(double value, const QString& format, const DisplayLocale& loc)
{
    // NaN and infinities skip the format and use Qt's own text.
    if (std::isnan(value) || std::isinf(value))
        return QString::number(value);
    const QStringList sections = splitSections(format);
    if (sections.isEmpty() || sections[0].isEmpty()) {
        // Only the zero section can still apply.
        if (value == 0.0 && sections.size() >= 3 && !sections[2].isEmpty()) {
            const Section z = parseSection(sections[2]);
            bool zero = false;
            return z.hasDigits ? z.prefix + formatSection(0.0, z, loc, &zero) + z.suffix : z.prefix;
        }
        return generalFormat(value, loc);
    }

    const Section pos = parseSection(sections[0]);
    // The zero section serves only an exact 0; a value that merely rounds to zero uses the
    // positive or negative section.
    if (value == 0.0 && sections.size() >= 3 && !sections[2].isEmpty()) {
        const Section z = parseSection(sections[2]);
        bool zero = false;
        return z.hasDigits ? z.prefix + formatSection(0.0, z, loc, &zero) + z.suffix : z.prefix;
    }
    const bool negative = value < 0;
    // A negative section gets the absolute value and supplies its own sign: "0.00;(0.00)" shows
    // -3.456 as "(3.46)".
    const bool ownNegative = negative && sections.size() >= 2 && !sections[1].isEmpty();
    const Section sec = ownNegative ? parseSection(sections[1]) : pos;
    bool zero = false;
    QString body = sec.hasDigits ? formatSection(std::fabs(value), sec, loc, &zero) : QString();
    if (!sec.hasDigits)
        zero = true;
    QString out = sec.prefix + body + sec.suffix;
    // A minus sign is added only when the number shows a non-zero digit: -0.001 with "0.00" shows
    // "0.00".
    if (negative && !ownNegative && !zero)
        out.prepend(QLatin1Char('-'));
    return out;
}

QString dateFormatToQt(const QString& format, const DisplayLocale& loc)
{
    QString out;
    const QString f = format;
    bool lastWasHour = false;
    // Length of the run of the letter at i, ignoring case, so "Dd" counts as two.
    auto run = [&](int i) {
        int n = 1;
        while (i + n < f.size() && f[i + n].toLower() == f[i].toLower())
            ++n;
        return n;
    };
    for (int i = 0; i < f.size();) {
        const QChar ch = f[i];
        const QChar lc = ch.toLower();
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            int end = f.indexOf(ch, i + 1);
            if (end < 0)
                end = f.size();
            // Quoted text is re-quoted the Qt way, with inner single quotes doubled. An unclosed
            // quote runs to the end and stops the loop.
            out += QLatin1Char('\'') + f.mid(i + 1, end - i - 1).replace(QLatin1String("'"), QLatin1String("''")) +
                   QLatin1Char('\'');
            i = end + 1;
            continue;
        }
        const int n = run(i);
        if (lc == QLatin1Char('y')) {
            out += n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            lastWasHour = false;
        } else if (lc == QLatin1Char('m')) {
            // 'm' right after an hour run means minutes, otherwise months: "hh:mm" becomes
            // "HH:mm", while "dd.mm" becomes "dd.MM".
            if (lastWasHour)
                out += n >= 2 ? QStringLiteral("mm") : QStringLiteral("m");
            else
                out += QString(std::min(n, 4), QLatin1Char('M'));
            lastWasHour = false;
        } else if (lc == QLatin1Char('n')) {
            out += n >= 2 ? QStringLiteral("mm") : QStringLiteral("m");
            lastWasHour = false;
        } else if (lc == QLatin1Char('d')) {
            out += QString(std::min(n, 4), QLatin1Char('d'));
            lastWasHour = false;
        } else if (lc == QLatin1Char('h')) {
            out += n >= 2 ? QStringLiteral("HH") : QStringLiteral("H");
            lastWasHour = true;
        } else if (lc == QLatin1Char('s')) {
            out += n >= 2 ? QStringLiteral("ss") : QStringLiteral("s");
            lastWasHour = false;
        } else if (lc == QLatin1Char('z')) {
            out += QStringLiteral("zzz");
            lastWasHour = false;
        } else if (lc == QLatin1Char('c') && n == 1) {
            out += loc.shortDateFormat + QLatin1Char(' ') + loc.longTimeFormat;
            lastWasHour = false;
        } else if (ch == QLatin1Char('/')) {
            // "dd/mm/yyyy" with a '.' separator becomes "dd'.'MM'.'yyyy".
            out += QLatin1Char('\'') + QString(loc.dateSeparator) + QLatin1Char('\'');
        } else if (ch.isLetter()) {
            // Letters with no meaning here are quoted so Qt does not read them as pattern letters.
            out += QLatin1Char('\'') + QString(n, ch) + QLatin1Char('\'');
        } else {
            out += QString(n, ch);
            i += n;
            continue; // separators keep the "minutes after hours" reading
        }
        i += n;
    }
    return out;
}

QString displayText(const QVariant& value, const QString& format, const DisplayLocale& loc)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (IsIntegral(value))
        return format.isEmpty() ? value.toString() : formatNumber(value.toDouble(), format, loc);
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Floating values always go through formatNumber; an empty format there means the general
        // format.
        return formatNumber(value.toDouble(), format, loc);
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.toString(format.isEmpty() ? loc.shortDateFormat : dateFormatToQt(format, loc));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!format.isEmpty())
            return dt.toString(dateFormatToQt(format, loc));
        QString s = dt.date().toString(loc.shortDateFormat);
        // Without a format, the time is shown only when it is not midnight.
        if (dt.time() != QTime(0, 0))
            s += QLatin1Char(' ') + dt.time().toString(loc.longTimeFormat);
        return s;
    }
    case QMetaType::QTime:
        return value.toTime().toString(format.isEmpty() ? loc.longTimeFormat : dateFormatToQt(format, loc));
    case QMetaType::QByteArray:
        return QStringLiteral("(BLOB)");
    default:
        return value.toString();
    }
}

bool parseNumber(const QString& text, double* out, const DisplayLocale& loc)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x00A0));
    t.remove(QChar(0x202F));
    // The group separator is removed only when it can't be taken for a decimal point. A ',' or '.'
    // group separator stays and is read as the point below.
    if (!loc.groupSeparator.isEmpty() && loc.groupSeparator != QString(loc.decimalSeparator) &&
        loc.groupSeparator != QLatin1String(",") && loc.groupSeparator != QLatin1String("."))
        t.remove(loc.groupSeparator);
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    t.replace(loc.decimalSeparator, QLatin1Char('.'));
    // After both separators map to '.', more than one point is rejected: "1 234,5" reads as
    // 1234.5, but "1,234.5" fails.
    if (t.isEmpty() || t.count(QLatin1Char('.')) > 1)
        return false;
    bool ok = false;
    // The C locale reads the normalised text whatever the display locale is. With a null out, the
    // call only tests the text.
    const double v = QLocale::c().toDouble(t, &ok);
    if (ok && out)
        *out = v;
    return ok;
}

} // namespace zelvo::grid
