#pragma once
// Firebird's service manager: backup, restore and shutdown of a database, with
// the embedded engine (a plain path) or on a server ("host[/port]:path").
// Backup and restore files are paths as the engine that runs the service sees
// them: on a server, paths on the server's computer.
#include "platform/db/DbError.h"

#include <QString>
#include <functional>

namespace zelvo::db {

struct ServiceTarget {
    QString database; // as the connection names it: "/path/x.fdb" or "host/port:/path/x.fdb"
    QString user = QStringLiteral("SYSDBA");
    QString password;
};

// "host/port:/path" -> {"host/port", "/path"}; a local path gives an empty host.
struct DatabaseLocation {
    QString host;
    QString path;
    bool isRemote() const { return !host.isEmpty(); }
};
DatabaseLocation SplitDatabaseName(const QString& database);

// The service's progress lines (gbak's verbose output), one at a time.
using ServiceLines = std::function<void(const QString& line)>;

// A backup of the running database (others may go on working) into backupFile.
void BackupDatabase(const ServiceTarget& target, const QString& backupFile, const ServiceLines& lines = {});

// Restores backupFile into the database target.database. Without replace the
// target must not exist; with it an existing database is overwritten (only
// ever used for a file nobody may be attached to).
void RestoreDatabase(const ServiceTarget& target, const QString& backupFile, bool replace,
                     const ServiceLines& lines = {});

// Removes a database through the engine (a scratch copy; also on a server).
void DropDatabase(const ServiceTarget& target);

// Single-user shutdown: fails at once, without waiting, when any other
// attachment exists; then only one attachment (the caller's) is admitted.
void ShutdownSingle(const ServiceTarget& target);
// Back to normal operation.
void BringOnline(const ServiceTarget& target);

} // namespace zelvo::db
