#pragma once
// How a data set keeps its rows in memory: one byte array per row, a null
// bitmap first, then each non-null value in column order (fixed-size numbers
// and dates as the engine gives them, texts and blobs as a length and their
// bytes). Hundreds of thousands of rows stay small this way, and a row is
// decoded only where a cell is asked for.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

#include <cstring>
#include <vector>

namespace zelvo::db {

class RowCodec {
public:
    enum Enc : unsigned char { EncNone, EncI32, EncI64, EncF64, EncDate, EncTime, EncStamp, EncBool, EncBytes };

    // What the codec knows of a column.
    struct Column {
        Enc enc = EncNone;
        int scale = 0;        // of NUMERIC/DECIMAL kept as EncI64
        unsigned charSet = 0; // 1 (OCTETS) keeps bytes, 3/4 are UTF-8, the rest Windows-1251
        bool bytes = false;   // a blob: the value stays bytes
    };

    // The encoding of an engine column type (SQL_* from ibase.h) and scale.
    static Enc encodingOf(unsigned sqlType, int scale);

    void setColumns(std::vector<Column> columns) { m_columns = std::move(columns); }
    const Column& column(int col) const { return m_columns[size_t(col)]; }
    int columnCount() const { return int(m_columns.size()); }

    // Builds one row value by value, in column order.
    class Writer {
    public:
        Writer(std::vector<char>& buffer, size_t columns);
        void setNull(size_t col) { m_out[col / 8] = char(m_out[col / 8] | (1 << (col % 8))); }
        template <class T>
        void put(const T& v)
        {
            const char* p = reinterpret_cast<const char*>(&v);
            m_out.insert(m_out.end(), p, p + sizeof v);
        }
        void putRaw(const void* p, size_t n);
        void putBytes(const char* p, quint32 n);
        QByteArray row() const { return QByteArray(m_out.data(), qsizetype(m_out.size())); }

    private:
        std::vector<char>& m_out;
    };

    // A row of the given values. A value the column cannot hold (text that is
    // no number in a numeric column, an invalid date) is kept as NULL.
    QByteArray encode(const QVector<QVariant>& values, std::vector<char>& scratch) const;

    bool isNull(const QByteArray& row, int col) const { return locate(row, col) == nullptr; }
    QVariant value(const QByteArray& row, int col) const;
    // A scaled decimal as its exact text ("12.50"); other values as value().toString().
    QString exactText(const QByteArray& row, int col) const;

    // Exact decimal text ("12,50" or "12.5") as an integer scaled by 10^-scale,
    // rounding half up at the last place; false when it is not a number.
    static bool parseScaled(QString text, int scale, qint64& out);

private:
    const char* locate(const QByteArray& row, int col) const;

    std::vector<Column> m_columns;
};

} // namespace zelvo::db
