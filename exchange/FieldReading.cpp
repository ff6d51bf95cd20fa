/*
 * Checks exchange-file fields by hand before converting them, so only the shapes the header allows
 * reach Qt's conversion. ReadDecimal scans sign, digits, one point and an exponent; ReadWhole
 * accepts only a sign and digits; TextOrNull decodes Windows-1251 bytes cut to a column width.
 */
#include "exchange/FieldReading.h"

#include "platform/text/Cp1251.h"

#include <QString>

namespace zelvo::exchange {

namespace {
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

std::optional<double> ReadDecimal(const QByteArray& field)
{
    const QByteArray t = field.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(t[i]))
        ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && isDigit(t[i]))
            ++i, ++digits;
    }
    // Digits are counted on both sides of the point, so ".5" passes but a lone "." or "+" fails.
    if (digits == 0)
        return std::nullopt;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        qsizetype exp = 0;
        while (i < n && isDigit(t[i]))
            ++i, ++exp;
        if (exp == 0)
            return std::nullopt;
    }
    // Anything left after the scan ends the read: "12,50" stops at the comma and gives nullopt.
    if (i != n)
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok); // QByteArray::toDouble is locale-independent
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<qint64> ReadWhole(const QByteArray& field)
{
    const QByteArray t = field.trimmed();
    qsizetype i = (!t.isEmpty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i >= t.size())
        return std::nullopt;
    for (qsizetype k = i; k < t.size(); ++k)
        if (!isDigit(t[k]))
            return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // toLongLong fails beyond the qint64 range, so such a field gives nullopt rather than a
    // wrapped number.
    if (!ok)
        return std::nullopt;
    return v;
}

QVariant TextOrNull(const QByteArray& field, int size)
{
    if (field.isEmpty())
        return {};
    // The cut is made on bytes before decoding; Windows-1251 has one byte per character, so size
    // bytes give size characters.
    return cp1251::decode(field.constData(), qMin<qsizetype>(field.size(), size));
}

} // namespace zelvo::exchange
