#pragma once
// Named values kept in the database itself (PR_PARAM_READ / PR_PARAM_WRITE),
// and the way a stored-procedure caller is pointed at a procedure.
#include <QString>

#include <functional>

namespace zelvo::db {
class Database;
class Transaction;
class StoredProc;
} // namespace zelvo::db

namespace zelvo::core {

// The program's connection and its one transaction.
struct DbContext {
    db::Database& db;
    db::Transaction& tr;
};

// Unprepare, set the procedure name (the parameter list is rebuilt from the
// database), prepare, every parameter NULL. Errors go to the caller.
void PrepareStoredProc(db::StoredProc& sp, const QString& procName);

// The stored text of name, or def when nothing is stored (NULL reads as
// empty). Errors go to the caller.
QString ParamRead(const DbContext& ctx, const QString& name, const QString& def);
// These never fail: any error gives the default, without a message.
QString ParamReadStr(const DbContext& ctx, const QString& name, const QString& def);
// Decimal integer text gives its value, anything else the default.
int ParamReadInt(const DbContext& ctx, const QString& name, int def);
// Text that reads as a number: true when not 0; anything else the default.
bool ParamReadBool(const DbContext& ctx, const QString& name, bool def);

// Stores value under name with the write pattern. A failure rolls the
// transaction back to its last commit-retaining point and goes to the error
// sink; it never reaches the caller.
void ParamWrite(const DbContext& ctx, const QString& name, const QString& value);
void ParamWriteInt(const DbContext& ctx, const QString& name, int value);
// true is stored as "-1", false as "0".
void ParamWriteBool(const DbContext& ctx, const QString& name, bool value);

// Receives the complete message of a failed write: "Ошибка", a line break and
// the database layer's error text. The main window shows it as an error
// message with an OK button; until then (and with an empty function) it goes
// to stderr.
void SetParamErrorSink(std::function<void(const QString&)> sink);

} // namespace zelvo::core
