#pragma once
// Databases as earlier builds made them, from the schema scripts of those
// builds kept under fixtures/, with the rows of fixtures/data.sql; and what a
// database holds, as text to compare.
#include "platform/db/Database.h"
#include "platform/db/Services.h"
#include "platform/db/Transaction.h"
#include "tests/support/QtPrinters.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace zelvo::test {

// A database file opened as SYSDBA, with one started transaction.
struct OpenedDatabase {
    db::Database db;
    std::unique_ptr<db::Transaction> tr;
    explicit OpenedDatabase(const QString& path);
    // Every row as text: NULL as "<null>", bytes in hex, the rest trimmed.
    QList<QStringList> rows(const QString& sql);
    // Each row as "prefix: a | b | ...".
    QStringList lines(const QString& prefix, const QString& sql);
    QVariant value(const QString& sql);
    void exec(const QString& sql);
};

// Creates path with the scripts of fixtures/<schema>/ and the fixture rows.
void MakeFixtureDatabase(const QString& path, const QString& schema);

db::ServiceTarget LocalTarget(const QString& path);

// Relations, fields, indexes, constraints, triggers, procedures and their
// parameters, generators, exceptions, functions and grants, one line each.
QStringList Metadata(const QString& path);
// Lines only in a ("- ") and only in b ("+ "): empty when the two hold the same.
QStringList Difference(const QStringList& a, const QStringList& b);
// Every row of every table as text, sorted, by table; generator values under "GENERATORS".
QMap<QString, QStringList> Rows(const QString& path);
// The rows of the tables and columns `before` had, read from path.
QMap<QString, QStringList> RowsLike(const QString& path, const QString& before);

} // namespace zelvo::test
