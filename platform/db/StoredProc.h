#pragma once
// A caller of one executable stored procedure. Its parameters are rebuilt from
// the procedure's declaration in the database whenever the name changes.
#include "platform/db/Statement.h"

#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

namespace zelvo::db {

class Database;
class Transaction;

class StoredProc {
public:
    StoredProc(Database& db, Transaction& tr);
    ~StoredProc();
    StoredProc(const StoredProc&) = delete;
    StoredProc& operator=(const StoredProc&) = delete;

    void unprepare();
    // Reads the declared parameters (inputs, then outputs, each in declaration order);
    // every value becomes NULL. Throws DbError when no such procedure exists.
    void setStoredProcName(const QString& name);
    QString storedProcName() const { return m_name; }
    // The statement "Execute Procedure NAME ?,?..." with one placeholder per input.
    void prepare();
    bool isPrepared() const { return m_stmt != nullptr; }
    QString statementText() const;
    QStringList inputNames() const { return m_inputs; }
    QStringList outputNames() const { return m_outputs; }
    // Case-insensitive; an unknown name throws DbError. Outputs are readable after execProc.
    void setParam(const QString& name, const QVariant& v);
    QVariant param(const QString& name) const;
    void setAllParamsNull();
    void execProc(); // prepares when needed

private:
    int indexOf(const QString& name) const; // into m_values: inputs then outputs
    Database& m_db;
    Transaction& m_tr;
    QString m_name;
    QStringList m_inputs, m_outputs;
    QVector<QVariant> m_values;
    std::unique_ptr<Statement> m_stmt;
    class Holder;
    std::unique_ptr<Holder> m_holder;
};

} // namespace zelvo::db
