#pragma once
// The one place where text crosses between Unicode (everything inside the
// program) and Windows-1251 bytes (database connection, exchange files,
// configuration file, URLs, log).
#include <QByteArray>
#include <QString>

namespace zelvo::cp1251 {

// Every byte maps to one character, so decoding never fails; 0x98, unassigned
// in the code page, maps to U+0098 to keep byte round trips exact.
QString decode(const char* data, qsizetype size);
QString decode(const QByteArray& bytes);

// Characters the code page lacks become '?'.
QByteArray encode(const QString& text);

// True when every character of text has a Windows-1251 byte.
bool representable(const QString& text);

} // namespace zelvo::cp1251
