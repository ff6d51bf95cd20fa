#pragma once
// Helpers shared by everything that reads or writes the exchange's text files
// and request values: "|"-separated fields, the query value encoder, file sizes
// and name parts.
#include "platform/base/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zelvo::net {

// Reading a field the line does not have. The text mirrors the classic
// string-list error, which the exchange shows when a line is too short.
class FieldIndexError : public Error {
public:
    explicit FieldIndexError(qsizetype index);
    qsizetype Index() const { return m_index; }

private:
    qsizetype m_index;
};

// The fields of one exchange line, as the bytes of the file (Windows-1251).
class FieldList {
public:
    void Clear() { m_items.clear(); }
    void Add(QByteArray field) { m_items.append(std::move(field)); }
    qsizetype Count() const { return m_items.size(); }
    // Throws FieldIndexError for a position beyond the last field.
    const QByteArray& operator[](qsizetype index) const;
    const QByteArray& At(qsizetype index) const { return (*this)[index]; }
    // The field decoded from Windows-1251; throws like operator[].
    QString Text(qsizetype index) const;
    const QList<QByteArray>& Items() const { return m_items; }

private:
    QList<QByteArray> m_items;
};

// Clears fields, then cuts line at every "|": no quoting, no trimming, empty
// fields kept ("a|b|" -> a, b, ""; "" -> one empty field). The line is passed
// without its line end.
void SplitFields(const QByteArray& line, FieldList& fields);
FieldList SplitFields(const QByteArray& line);

// The query value encoder, in this order: drop "%", "&", '"' and "?",
// turn "," into "." and every blank into "%20". Nothing else changes.
QString EncodeParam(const QString& text);
QByteArray EncodeParam(const QByteArray& text);

// Size of the file in bytes, -1 when there is no such file.
qint64 GetFileSizeBytes(const QString& path);

// Splits text the way a delimited string list does: the delimiter and every
// run of blanks (any character up to U+0020) separate parts; blanks around a
// delimiter do not make extra parts, two delimiters in a row make an empty one,
// and a delimiter at the very end adds a final empty part. Quotes are ordinary
// characters. "Этот заказ сформирован" with ',' gives three parts.
QStringList DelimitedParts(const QString& text, QChar delimiter);

// Part number `part` (from 0) of DelimitedParts(text, delimiter), after
// dropping the file extension when asked; "" when there are fewer parts.
// ExtractNamePart("O_125.txt", 1, '_', true) == "125".
QString ExtractNamePart(const QString& text, int part, QChar delimiter, bool dropExtension);

} // namespace zelvo::net
