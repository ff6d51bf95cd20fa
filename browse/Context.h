#pragma once

// What the list windows need from the running program: the one connection and transaction, the
// configuration file, the SQL trace switch and the MDI area working windows live in. The program
// fills it once at start (app/); tests fill it with their own database and files.

#include <QString>

class QMdiArea;

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db
namespace zelvo::core {
class IniFile;
}

namespace zelvo::browse {

struct Context {
    db::Database* database = nullptr;
    db::Transaction* transaction = nullptr;
    core::IniFile* iniFile = nullptr; // optional: without it settings read as defaults, writes are dropped
    const bool* debugSQL = nullptr;   // the data module's DebugSQL; null = off
    QMdiArea* mdiArea = nullptr;      // where windows of style 1 go; null = they become top-level windows
    QString databaseName;             // the configured database path for the status bar; empty = the connection's
};

void SetContext(const Context& context);
const Context& CurrentContext();

// Settings-file helpers that fall back to the default when there is no file or it cannot be read.
int ReadIniInteger(const QString& section, const QString& key, int def);
bool ReadIniBool(const QString& section, const QString& key, bool def);
// A write the file system refuses is reported ("Unable to write to <file>") in the error box,
// so the user learns why the setting will not be there next time; the window's work goes on.
// Returns whether it was written.
bool WriteIniInteger(const QString& section, const QString& key, int value);

} // namespace zelvo::browse
