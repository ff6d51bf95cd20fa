#pragma once
// A single statement with named parameters ":NAME".
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace zelvo::db {

class Database;

class Query {
public:
    Query(Database& db, Transaction& tr);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void setSql(const QString& sql); // unprepares and clears the parameters
    QString sql() const { return m_sql; }
    void prepare();
    void unprepare();
    QStringList paramNames() const; // unique names, first-appearance order
    bool hasParam(const QString& name) const;
    // Case-insensitive; NULL allowed; an unknown name throws DbError.
    void setParam(const QString& name, const QVariant& v);
    QVariant param(const QString& name) const;
    void clearParams();

    // Runs a non-select (or EXECUTE PROCEDURE: its outputs are readable via value()).
    // A select given to exec() is opened instead.
    void exec();
    // Opens the cursor positioned on the first row (eof() when there is none).
    // next() advances; a next() right after open() with no value read in between
    // does not advance, so both `open(); while (!eof()) {...; next();}` and
    // `open(); while (next()) {...}` visit every row.
    void open();
    bool next();
    bool eof() const { return m_eof; }
    void close();
    bool isOpen() const { return m_open; }

    int fieldCount() const;
    QString fieldName(int col) const;
    int fieldIndex(const QString& name) const; // -1 if none
    FieldType fieldType(int col) const;
    QVariant value(int col) const;
    QVariant value(const QString& name) const; // unknown name throws DbError
    QString valueText(int col) const;
    int rowsAffected() const;

private:
    class Holder;
    QVector<QVariant> inputs() const;
    Database& m_db;
    Transaction& m_tr;
    QString m_sql;
    ParsedSql m_parsed;
    bool m_parsedValid = false;
    QHash<QString, QVariant> m_params; // upper-case name -> value
    std::unique_ptr<Statement> m_stmt;
    std::unique_ptr<Holder> m_holder;
    bool m_open = false;
    bool m_eof = true;
    bool m_haveRow = false;
    mutable bool m_freshOpen = false;
    mutable int m_rowsAffected = 0;
};

// One statement, no parameters.
void ExecSQLText(Database& db, Transaction& tr, const QString& sql);
// First column of the first row, or NULL when there is no row.
QVariant SelectValue(Database& db, Transaction& tr, const QString& sql, const QVariantMap& params = {});

} // namespace zelvo::db
