/*
 * Provides the shared text helpers for exchange files and request values. Fields of a
 * "|"-separated line are held as raw bytes and decoded from Windows-1251 only on request, and an
 * out-of-range index throws FieldIndexError. The other helpers encode query values, report file
 * sizes and split names into delimited parts.
 */
#include "platform/net/ExchangeText.h"

#include "platform/text/Cp1251.h"

#include <QFileInfo>

namespace zelvo::net {

FieldIndexError::FieldIndexError(qsizetype index)
    : Error(QStringLiteral("List index out of bounds (%1)").arg(index)), m_index(index)
{}

// Negative indexes throw as well, so callers never read past a short line.
const QByteArray& FieldList::operator[](qsizetype index) const
{
    if (index < 0 || index >= m_items.size())
        throw FieldIndexError(index);
    return m_items[index];
}

QString FieldList::Text(qsizetype index) const
{
    return cp1251::decode((*this)[index]);
}

// Each "|" ends a field and whatever follows the last one is always added, so a line with N bars
// gives N+1 fields.
void SplitFields(const QByteArray& line, FieldList& fields)
{
    fields.Clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '|') {
            fields.Add(line.mid(start, i - start));
            start = i + 1;
        }
    }
    fields.Add(line.mid(start));
}

FieldList SplitFields(const QByteArray& line)
{
    FieldList fields;
    SplitFields(line, fields);
    return fields;
}

namespace {

// One pass gives the same result as the step-by-step order: the "%" that the
// blank replacement adds is never seen by the earlier removal.
template <typename Text>
Text EncodeParamImpl(const Text& s)
{
    Text out;
    out.reserve(s.size() + 16);
    const auto appendAscii = [&out](const char* ascii) {
        if constexpr (std::is_same_v<Text, QString>)
            out.append(QLatin1StringView(ascii));
        else
            out.append(ascii);
    };
    // The loop walks QChar for QString and single bytes for QByteArray, so multibyte bytes pass
    // through unchanged. "1,5 kg?" becomes "1.5%20kg".
    for (auto c : s) {
        if (c == u'%' || c == u'&' || c == u'"' || c == u'?')
            continue;
        if (c == u',')
            appendAscii(".");
        else if (c == u' ')
            appendAscii("%20");
        else
            out.append(c);
    }
    return out;
}

} // namespace

QString EncodeParam(const QString& text)
{
    return EncodeParamImpl(text);
}

QByteArray EncodeParam(const QByteArray& text)
{
    return EncodeParamImpl(text);
}

// A missing path and a directory both give -1; an existing empty file gives 0.
qint64 GetFileSizeBytes(const QString& path)
{
    QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return -1;
    return info.size();
}

QStringList DelimitedParts(const QString& text, QChar delimiter)
{
    QStringList parts;
    // NUL (U+0000) is not treated as blank.
    auto isBlank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 0x20; };
    const qsizetype n = text.size();
    qsizetype p = 0;
    // Leading blanks are skipped so they never produce an empty first part.
    while (p < n && isBlank(text[p]))
        ++p;
    while (p < n) {
        const qsizetype start = p;
        // A part ends at a blank or at the delimiter, so with ',' the text "a b" yields two parts.
        while (p < n && !isBlank(text[p]) && text[p] != delimiter)
            ++p;
        parts.append(text.mid(start, p - start));
        while (p < n && isBlank(text[p]))
            ++p;
        // Blanks around one delimiter are absorbed. In "a,,b" the second ',' starts an empty part,
        // and in "a," the p+1==n check adds the final empty part.
        if (p < n && text[p] == delimiter) {
            if (p + 1 == n)
                parts.append(QString());
            ++p;
            while (p < n && isBlank(text[p]))
                ++p;
        }
    }
    return parts;
}

QString ExtractNamePart(const QString& text, int part, QChar delimiter, bool dropExtension)
{
    QString s = text;
    if (dropExtension) {
        const qsizetype dot = s.lastIndexOf(u'.');
        const qsizetype sep = std::max(s.lastIndexOf(u'/'), s.lastIndexOf(u'\\'));
        if (dot > sep)
            s.truncate(dot);
    }
    const QStringList parts = DelimitedParts(s, delimiter);
    if (part < 0 || part >= parts.size())
        return QString();
    return parts[part];
}

} // namespace zelvo::net
