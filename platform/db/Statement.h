#pragma once
// A prepared statement with its input and output messages; the common engine of
// Query, DataSet and StoredProc. One cursor per statement.
#include "platform/db/DbError.h"
#include "platform/db/SqlParams.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QVector>
#include <vector>

namespace Firebird {
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

namespace zelvo::db {

class Database;
class Transaction;

enum FieldType { Integer, BigInt, Double, Numeric, String, Date, Time, Timestamp, Blob, Boolean, Other };

struct Column {
    QString name;     // alias as the statement names the column
    QString relation; // table, empty for expressions
    QString origin;   // column name in its table
    unsigned sqlType = 0;
    int scale = 0;
    unsigned length = 0; // bytes in the message
    unsigned charSet = 0;
    unsigned subType = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    FieldType type = FieldType::Other;
    int charSize() const; // characters for strings, bytes otherwise
};

class Statement {
public:
    Statement(Database& db, Transaction& tr);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void prepare(const QString& sqlWithNamedParams);
    void prepareRaw(const QString& sql); // no parameter parsing (DDL, scripts)
    bool isPrepared() const { return m_stmt != nullptr; }
    void release(); // drops the cursor and the prepared statement
    const ParsedSql& parsed() const { return m_parsed; }
    bool hasCursor() const; // a select (or selectable procedure)

    // Inputs by position (the size may be smaller: the rest are NULL).
    void execute(const QVector<QVariant>& inputs); // output row, if any, readable via value()
    void openCursor(const QVector<QVariant>& inputs);
    bool fetch(); // next row into the output buffer; false at the end (cursor closed)
    void closeCursor();
    bool cursorOpen() const { return m_cursor != nullptr; }
    void dropCursor(); // forget a cursor the engine already closed
    unsigned rowsAffected() const;

    const std::vector<Column>& columns() const { return m_columns; }
    const unsigned char* outBuffer() const { return m_out.data(); }
    bool isNull(int col) const;
    QVariant value(int col) const;
    QString valueText(int col) const; // exact text for numerics

    Database& database() const { return m_db; }
    Transaction& transaction() const { return m_tr; }

    // Value conversion helpers shared with the data set's row storage.
    static QVariant decode(const Column& c, const unsigned char* data, Database& db, Transaction& tr);
    static QString scaledText(qint64 raw, int scale);
    static QDate dateFromIsc(qint32 days);
    static QTime timeFromIsc(quint32 units);

private:
    void prepareParsed(const ParsedSql& parsed);
    void buildInput(const QVector<QVariant>& inputs);
    Database& m_db;
    Transaction& m_tr;
    ParsedSql m_parsed;
    Firebird::IStatement* m_stmt = nullptr;
    Firebird::IResultSet* m_cursor = nullptr;
    Firebird::IMessageMetadata* m_outMeta = nullptr;
    Firebird::IMessageMetadata* m_inMeta = nullptr;   // as described
    Firebird::IMessageMetadata* m_inActual = nullptr; // as sent for the current values
    std::vector<Column> m_columns;
    std::vector<unsigned char> m_out;
    std::vector<unsigned char> m_in;
    unsigned m_type = 0;
    unsigned m_flags = 0;
    std::vector<unsigned> m_described; // type, length, charset, subtype, scale per input
    std::vector<unsigned> m_inSig;     // the input layout m_inActual was built for
    std::vector<unsigned> m_inOffsets; // value and null offsets per input
};

} // namespace zelvo::db
