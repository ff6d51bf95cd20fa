#pragma once
// Backups of a database through Firebird's backup service, each one checked by
// restoring it into a scratch database and comparing the row count of every
// table with what the backup wrote; the last N are kept.
#include "platform/base/Error.h"
#include "platform/db/Services.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::schema {

inline constexpr int kDefaultBackupCount = 14;

struct BackupPolicy {
    QString folder; // empty: DefaultBackupFolder()
    int keep = kDefaultBackupCount;
};

class BackupError : public Error {
public:
    using Error::Error;
};

// "backup" beside the database file (on a server: beside it on the server).
QString DefaultBackupFolder(const QString& database);
QString BackupFolder(const BackupPolicy& policy, const QString& database);

// The backups of this database in the folder, oldest first.
QStringList ExistingBackups(const QString& folder, const QString& database);
std::optional<QDateTime> LastBackupTime(const QString& folder, const QString& database);
// True when there is no backup yet or the last one is older than a day.
bool BackupIsDue(const BackupPolicy& policy, const QString& database, const QDateTime& now);

// Rows of every table of the database, by table name.
using RowCounts = QMap<QString, qint64>;
RowCounts TableRowCounts(db::Database& db, db::Transaction& tr);

using BackupProgress = std::function<void(const QString& text)>;

struct BackupResult {
    QString file;
    RowCounts counts;
    QStringList removed; // older backups the retention took away
};

// A backup named after the database with date and time, verified, then the
// retention. A backup that cannot be written or does not verify is reported
// (BackupError) and the older backups stay. When `into` is given the backup
// goes exactly there and no retention runs.
BackupResult MakeVerifiedBackup(const db::ServiceTarget& target, const BackupPolicy& policy,
                                const BackupProgress& progress = {}, const QString& into = {});

// The service target of an open connection: same database, same credentials.
db::ServiceTarget TargetOf(const db::Database& db);

// Restores a backup into a new database; an existing file is refused, whatever
// the engine would do. Returns the row counts of the new database.
RowCounts RestoreToNewDatabase(const db::ServiceTarget& target, const QString& backupFile,
                               const BackupProgress& progress = {});

} // namespace zelvo::schema
