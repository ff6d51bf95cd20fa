#include "exchange/ExchangeLineReader.h"

#include "exchange/ExchangeError.h"

namespace zelvo::exchange {

ExchangeLineReader::ExchangeLineReader(const QString& path) : m_path(path), m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw ExchangeInputError(path, 0, QStringLiteral("файл не открывается: %1").arg(m_file.errorString()));
}

bool ExchangeLineReader::Next(QByteArray& line)
{
    line.clear();
    if (m_file.atEnd())
        return false;
    ++m_lineNo;
    m_lineStart = m_file.pos();
    // readLine stops at the limit as well as at LF; a line still without its
    // LF after the limit is too long.
    line = m_file.readLine(kMaxLineBytes + 2);
    if (line.isEmpty() && m_file.error() != QFileDevice::NoError)
        throw ExchangeInputError(m_path, m_lineNo, QStringLiteral("ошибка чтения: %1").arg(m_file.errorString()));
    if (line.endsWith('\n'))
        line.chop(1);
    else if (line.size() > kMaxLineBytes)
        throw ExchangeInputError(m_path, m_lineNo, QStringLiteral("строка длиннее %1 байт").arg(kMaxLineBytes));
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

} // namespace zelvo::exchange
