#pragma once
// Reads an exchange file one line at a time, so a price list of any size costs
// the memory of one line. Lines end in CR LF or a bare LF; the line end after
// the last line does not start another line.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace zelvo::exchange {

class ExchangeLineReader {
public:
    // A line longer than this is not an exchange line but a broken or hostile
    // answer: reading it whole would let one line take all memory.
    static constexpr qint64 kMaxLineBytes = 1 << 20;

    // Throws ExchangeInputError (line 0) when the file cannot be opened.
    explicit ExchangeLineReader(const QString& path);

    // The next line without its line end; false at the end of the file. A line
    // over kMaxLineBytes or a read error throws ExchangeInputError naming the
    // line.
    bool Next(QByteArray& line);
    // Number of the line Next returned last (from 1).
    qint64 LineNo() const { return m_lineNo; }
    // Byte offset in the file where that line starts.
    qint64 LineStart() const { return m_lineStart; }
    QString Path() const { return m_path; }

private:
    QString m_path;
    QFile m_file;
    qint64 m_lineNo = 0;
    qint64 m_lineStart = 0;
};

} // namespace zelvo::exchange
