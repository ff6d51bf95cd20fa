#pragma once
// Creating a Zelvo database from the scripts of this folder (compiled in).
#include <QString>
#include <QStringList>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::schema {

// Splits isql-style script text into statements: ";" ends a statement unless
// "SET TERM" changed the terminator; comments and quoted text are respected.
// SET TERM lines and COMMIT statements are not returned.
QStringList SplitScript(const QString& script);

// Every statement of the compiled-in scripts, in file-name order.
QStringList SchemaStatements();

// Runs the statements on an open connection, committing after each one
// (Firebird makes new metadata usable only after commit).
void ApplySchema(zelvo::db::Database& db, zelvo::db::Transaction& tr);

// Creates the file and the schema in it. Refuses an existing file.
void CreateDatabase(const QString& path, const QString& user = QStringLiteral("SYSDBA"),
                    const QString& password = QStringLiteral("masterkey"));

} // namespace zelvo::schema
