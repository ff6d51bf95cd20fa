/*
 * Makes, checks, prunes and restores backup files of a Firebird database through the db service
 * calls. MakeVerifiedBackup writes a backup named after the database file and a time stamp, taking
 * per-table row counts from the backup service's verbose lines. It then restores the backup into a
 * scratch database beside it, counts that copy's rows, and deletes the backup when the restore
 * fails or the counts differ. The same name pattern finds backups again and orders them by time,
 * both for BackupIsDue and for pruning to the policy's keep count. RestoreToNewDatabase only
 * creates a new database.
 */
#include "schema/Backup.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace zelvo::schema {

namespace {

QString BaseName(const QString& database)
{
    // The database file's name without its last extension: "/data/shop.fdb" gives "shop", and
    // "/data/a.b.fdb" gives "a.b".
    return QFileInfo(db::SplitDatabaseName(database).path).completeBaseName();
}

QRegularExpression BackupPattern(const QString& database)
{
    // Matches the names MakeVerifiedBackup gives: base name, dash, an 8-digit and a 6-digit stamp,
    // an optional "-n", then ".fbk". Capture 1 is the stamp and capture 2 is the suffix with its
    // dash. Escaping makes dots in the base name match only dots.
    return QRegularExpression(u"^"_s + QRegularExpression::escape(BaseName(database)) +
                              u"-(\\d{8}-\\d{6})(-\\d+)?\\.fbk$"_s);
}

// Which rows gbak wrote, table by table, from its own verbose lines: counted in
// the backup's snapshot, so they stay right while others keep working.
class WrittenCounts {
public:
    void take(const QString& line)
    {
        static const QRegularExpression table(u"writing data for table\\s+\"?([A-Za-z0-9_$]+)"_s);
        static const QRegularExpression records(u"(\\d+)\\s+records? written"_s);
        // A table line opens a new table at 0, so a table with no rows still appears, with count
        // 0. A records line then sets that table's count. Any other line containing "writing" ends
        // the table, so later figures are not given to it.
        if (auto m = table.match(line); m.hasMatch()) {
            m_current = m.captured(1).toUpper();
            m_counts[m_current] = 0;
        } else if (auto r = records.match(line); r.hasMatch() && !m_current.isEmpty()) {
            // A long table reports every 10,000 rows on the way; the last figure is its count.
            m_counts[m_current] = r.captured(1).toLongLong();
        } else if (line.contains(u"writing"_s)) {
            m_current.clear();
        }
    }
    const RowCounts& counts() const { return m_counts; }

private:
    QString m_current;
    RowCounts m_counts;
};

RowCounts CountsOf(const db::ServiceTarget& target)
{
    // Opens its own connection to the target and counts rows in a transaction. The transaction is
    // rolled back, because nothing was written, and the connection is closed before returning.
    db::Database database;
    database.setDatabaseName(target.database);
    database.setUser(target.user);
    database.setPassword(target.password);
    database.open();
    db::Transaction tr(database);
    RowCounts counts = TableRowCounts(database, tr);
    if (tr.isActive())
        tr.rollback();
    database.close();
    return counts;
}

// A scratch database goes whatever state it is in.
void DropScratch(const db::ServiceTarget& target)
{
    try {
        // A failed drop is ignored. A local file left behind is then removed directly, while a
        // remote one is only ever dropped through the server.
        db::DropDatabase(target);
    } catch (const db::DbError&) {
    }
    const db::DatabaseLocation loc = db::SplitDatabaseName(target.database);
    if (!loc.isRemote())
        QFile::remove(loc.path);
}

QString Describe(const RowCounts& expected, const RowCounts& got)
{
    // Lists each table whose backup count differs from its restored count, showing -1 for a table
    // missing after the restore. It then lists each restored table the backup did not mention.
    // Example: expected {A: 5, B: 2} and got {A: 5, B: 1, C: 0} give a line for B with 2 and 1,
    // and a line saying C is not in the copy. Empty text means the counts agree.
    QStringList lines;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const qint64 have = got.value(it.key(), -1);
        if (have != it.value())
            lines << u"%1: в копии %2, после восстановления %3"_s.arg(it.key()).arg(it.value()).arg(have);
    }
    for (auto it = got.begin(); it != got.end(); ++it)
        if (!expected.contains(it.key()))
            lines << u"%1: нет в копии"_s.arg(it.key());
    return lines.join(u'\n');
}

} // namespace

QString DefaultBackupFolder(const QString& database)
{
    const db::DatabaseLocation loc = db::SplitDatabaseName(database);
    // Example: a database path "/data/shop.fdb" gives "/data/backup"; for a remote database, that
    // is a path on the server.
    return QFileInfo(loc.path).absolutePath() + u"/backup"_s;
}

QString BackupFolder(const BackupPolicy& policy, const QString& database)
{
    // A blank or whitespace-only policy folder means the default folder.
    return policy.folder.trimmed().isEmpty() ? DefaultBackupFolder(database) : policy.folder.trimmed();
}

QStringList ExistingBackups(const QString& folder, const QString& database)
{
    const QRegularExpression pattern = BackupPattern(database);
    QStringList out;
    // Only files matching this database's pattern are listed, so other databases' backups in the
    // same folder are left alone.
    const QStringList names = QDir(folder).entryList({u"*.fbk"_s}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (pattern.match(name).hasMatch())
            out << QDir(folder).filePath(name);
    // Names carry the time, so name order is time order; a second one within
    // the same second gets a "-2" and sorts after its elder.
    std::sort(out.begin(), out.end(), [&](const QString& a, const QString& b) {
        const auto ma = pattern.match(QFileInfo(a).fileName());
        const auto mb = pattern.match(QFileInfo(b).fileName());
        if (ma.captured(1) != mb.captured(1))
            return ma.captured(1) < mb.captured(1);
        // Names with the same stamp are ordered by suffix: no suffix reads as 0 and "-2" as 2.
        return ma.captured(2).mid(1).toInt() < mb.captured(2).mid(1).toInt();
    });
    return out;
}

std::optional<QDateTime> LastBackupTime(const QString& folder, const QString& database)
{
    const QStringList all = ExistingBackups(folder, database);
    if (all.isEmpty())
        return std::nullopt;
    // The newest backup's time comes from its name, not from the file's dates. A stamp that is not
    // a valid date and time gives no result, which BackupIsDue treats as due.
    const auto m = BackupPattern(database).match(QFileInfo(all.last()).fileName());
    const QDateTime t = QDateTime::fromString(m.captured(1), u"yyyyMMdd-HHmmss"_s);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

bool BackupIsDue(const BackupPolicy& policy, const QString& database, const QDateTime& now)
{
    const auto last = LastBackupTime(BackupFolder(policy, database), database);
    // Example: a backup made 23 hours before now is not due, and one made 24 hours before is.
    return !last || last->secsTo(now) >= 24 * 3600;
}

RowCounts TableRowCounts(db::Database& database, db::Transaction& tr)
{
    // Counts the rows of every user table (system flag 0, views excluded) in the given
    // transaction, starting it if needed, with one COUNT(*) per table in name order.
    tr.ensureStarted();
    QStringList tables;
    {
        db::Query q(database, tr);
        q.setSql(u"SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                 u"AND RDB$VIEW_BLR IS NULL ORDER BY 1"_s);
        for (q.open(); !q.eof(); q.next())
            tables << q.value(0).toString();
        q.close();
    }
    RowCounts counts;
    for (const QString& t : tables)
        counts[t] = db::SelectValue(database, tr, u"SELECT COUNT(*) FROM "_s + t).toLongLong();
    return counts;
}

BackupResult MakeVerifiedBackup(const db::ServiceTarget& target, const BackupPolicy& policy,
                                const BackupProgress& progress, const QString& into)
{
    const db::DatabaseLocation loc = db::SplitDatabaseName(target.database);
    // A named target file sets its own folder and skips pruning; otherwise the policy's folder is
    // used.
    const QString folder = into.isEmpty() ? BackupFolder(policy, target.database) : QFileInfo(into).absolutePath();
    // A server on this computer sees the same folders; elsewhere its folder must exist already.
    if (loc.isRemote())
        QDir().mkpath(folder);
    else if (!QDir().mkpath(folder))
        throw BackupError(u"Резервная копия не сделана: не удалось создать папку %1."_s.arg(folder));

    QString file = into;
    if (file.isEmpty()) {
        const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
        file = QDir(folder).filePath(BaseName(target.database) + u'-' + stamp + u".fbk"_s);
        // The "-n" suffix is tried only for a local file, since only there can existence be
        // checked: a second backup within one second becomes "shop-<stamp>-2.fbk".
        for (int n = 2; !loc.isRemote() && QFileInfo::exists(file); ++n)
            file =
                QDir(folder).filePath(BaseName(target.database) + u'-' + stamp + u'-' + QString::number(n) + u".fbk"_s);
    } else if (!loc.isRemote() && QFileInfo::exists(file)) {
        throw BackupError(u"Файл %1 уже существует: резервная копия не записывает поверх другого файла."_s.arg(file));
    }

    if (progress)
        progress(u"Резервная копия базы данных в %1..."_s.arg(file));
    WrittenCounts written;
    try {
        db::BackupDatabase(target, file, [&](const QString& line) { written.take(line); });
    } catch (const db::DbError& e) {
        if (!loc.isRemote())
            QFile::remove(file);
        throw BackupError(u"Резервная копия не сделана: не удалось записать %1.\n%2"_s.arg(file, e.message()));
    }
    // If the service reported no table, there is nothing to check the copy against, so the file is
    // deleted and the backup fails.
    if (written.counts().isEmpty()) {
        if (!loc.isRemote())
            QFile::remove(file);
        throw BackupError(u"Резервная копия не сделана: служба копирования не сообщила, что записала."_s);
    }

    if (progress)
        progress(u"Проверка резервной копии: восстановление во временную базу данных..."_s);
    db::ServiceTarget scratch = target;
    // The scratch database is a dot-named file beside the backup, so "shop-<stamp>.fbk" is checked
    // through ".shop-<stamp>.verify.fdb". On a remote server, the same path is reached with the
    // host prefix. A local leftover from an earlier check is removed first.
    const QString scratchPath = folder + u"/."_s + QFileInfo(file).completeBaseName() + u".verify.fdb"_s;
    scratch.database = loc.isRemote() ? loc.host + u':' + scratchPath : scratchPath;
    if (!loc.isRemote())
        QFile::remove(scratchPath);
    RowCounts restored;
    try {
        db::RestoreDatabase(scratch, file, false);
        restored = CountsOf(scratch);
    } catch (const db::DbError& e) {
        DropScratch(scratch);
        if (!loc.isRemote())
            QFile::remove(file);
        throw BackupError(u"Резервная копия %1 не восстанавливается и удалена:\n%2"_s.arg(file, e.message()));
    }
    // The scratch database is dropped before the comparison whatever its outcome, and only the
    // counts go forward.
    DropScratch(scratch);
    const QString mismatch = Describe(written.counts(), restored);
    if (!mismatch.isEmpty()) {
        if (!loc.isRemote())
            QFile::remove(file);
        throw BackupError(u"Резервная копия %1 не совпадает с базой данных и удалена:\n%2"_s.arg(file, mismatch));
    }

    BackupResult result{file, restored, {}};
    // A server's folder is only seen from here when the server runs on this computer.
    if (into.isEmpty() && (!loc.isRemote() || QDir(folder).exists())) {
        const QStringList all = ExistingBackups(folder, target.database);
        // Keeps the newest keep files and removes the older ones, oldest first; a keep below 1
        // counts as 1. With five backups and keep 3, the two oldest go. Only files actually
        // removed are reported.
        const int keep = std::max(1, policy.keep);
        for (qsizetype i = 0; i + keep < all.size(); ++i)
            if (QFile::remove(all[i]))
                result.removed << all[i];
    }
    if (progress)
        progress(u"Резервная копия готова и проверена: %1"_s.arg(file));
    return result;
}

db::ServiceTarget TargetOf(const db::Database& database)
{
    // Copies the open database's name, user and password for the service calls.
    db::ServiceTarget t;
    t.database = database.databaseName();
    t.user = database.user();
    t.password = database.password();
    return t;
}

RowCounts RestoreToNewDatabase(const db::ServiceTarget& target, const QString& backupFile,
                               const BackupProgress& progress)
{
    const db::DatabaseLocation loc = db::SplitDatabaseName(target.database);
    // Refuses a local target file that already exists, and a backup file missing when the target
    // is local; neither check is made here for a remote target.
    if (!loc.isRemote() && QFileInfo::exists(loc.path))
        throw BackupError(
            u"Файл %1 уже существует. Восстановление делает только новый файл: укажите другое имя."_s.arg(loc.path));
    if (!loc.isRemote() && !QFileInfo::exists(backupFile))
        throw BackupError(u"Нет файла резервной копии %1."_s.arg(backupFile));
    if (progress)
        progress(u"Восстановление %1 в %2..."_s.arg(backupFile, target.database));
    try {
        db::RestoreDatabase(target, backupFile, false);
    } catch (const db::DbError& e) {
        // What a failed restore left behind is no database; the name was free before.
        if (!loc.isRemote())
            QFile::remove(loc.path);
        throw BackupError(u"Восстановление не удалось:\n%1"_s.arg(e.message()));
    }
    // Returns the new database's row counts for the caller to compare.
    return CountsOf(target);
}

} // namespace zelvo::schema
