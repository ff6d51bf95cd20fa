/*
 * Brings a Firebird database's schema up to the version of the last upgrade step. It reads the
 * stored version and refuses a newer database. It checks that the connecting user may change the
 * schema, then shuts the database down to single-user mode and takes a verified backup. For a
 * local file the steps run on a copy restored from that backup, and the copy is renamed over the
 * original only after every step succeeds. For a remote database the steps run in place, and a
 * failure restores the backup over it. Any failure before the rename brings the database back
 * online, and engine shutdown errors are reported as UpgradeBusyError.
 */
#include "schema/DatabaseUpgrade.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ibase.h>

using namespace Qt::StringLiterals;

namespace zelvo::schema {

namespace {

const QString kBusy = u"База данных сейчас обновляется на другом рабочем месте. Подождите, пока обновление "
                      u"закончится, и подключитесь снова."_s;

// Any one of these four engine status codes counts as "shut down or being shut down"; callers turn
// that into the busy message rather than a connection error.
bool IsShutdown(const db::DbError& e)
{
    return e.gdsCodes().contains(isc_shutdown) || e.gdsCodes().contains(isc_shutwarn) ||
           e.gdsCodes().contains(isc_shutinprog) || e.gdsCodes().contains(isc_bad_shutdown_mode);
}

// Uses the target's database name and credentials; whatever open() throws reaches the caller
// unchanged.
void OpenAs(db::Database& database, const db::ServiceTarget& target)
{
    database.setDatabaseName(target.database);
    database.setUser(target.user);
    database.setPassword(target.password);
    database.open();
}

// Whether the user may change the schema: its owner or SYSDBA. On a shared
// server the workstations log in as a user of their own that may not.
bool MayUpgrade(const db::ServiceTarget& target)
{
    // Compares CURRENT_USER with the owner of T_PARTNER, both trimmed and case-insensitive. SYSDBA
    // passes whatever the owner is.
    db::Database database;
    OpenAs(database, target);
    db::Transaction tr(database);
    tr.start();
    const QVariant owner = db::SelectValue(
        database, tr, u"SELECT TRIM(RDB$OWNER_NAME) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T_PARTNER'"_s);
    const QString user = db::SelectValue(database, tr, u"SELECT TRIM(CURRENT_USER) FROM RDB$DATABASE"_s).toString();
    // The transaction only read, so it is rolled back.
    tr.rollback();
    return user.compare(u"SYSDBA"_s, Qt::CaseInsensitive) == 0 ||
           user.compare(owner.toString(), Qt::CaseInsensitive) == 0;
}

int VersionOf(const db::ServiceTarget& target)
{
    db::Database database;
    // While another workstation holds the database in single-user mode the connection is refused
    // with a shutdown code; that is shown as the busy message.
    try {
        OpenAs(database, target);
    } catch (const db::DbError& e) {
        if (IsShutdown(e))
            throw UpgradeBusyError(kBusy);
        throw;
    }
    db::Transaction tr(database);
    const int version = ReadSchemaVersion(database, tr);
    // Rolled back only if ReadSchemaVersion left the transaction running.
    if (tr.isActive())
        tr.rollback();
    database.close();
    return version;
}

void Say(const UpgradeProgress& progress, const QString& text)
{
    if (progress)
        progress(text, 0, 0);
}

// All steps share one transaction and one commit. The returned version is read back from the
// database after the steps, not taken from the step list.
int RunSteps(db::Database& database, const std::vector<UpgradeStep>& steps, const UpgradeProgress& progress)
{
    db::Transaction tr(database);
    const int from = ReadSchemaVersion(database, tr);
    RunUpgradeSteps(database, tr, from, steps, progress);
    const int reached = ReadSchemaVersion(database, tr);
    if (tr.isActive())
        tr.commit();
    return reached;
}

} // namespace

// Example: database 12, program 10 throws NewerDatabaseError; 10 or lower is returned as it is.
int CheckedSchemaVersion(const db::ServiceTarget& target, int programVersion)
{
    const int version = VersionOf(target);
    if (version > programVersion)
        throw NewerDatabaseError(NewerDatabaseMessage(version, programVersion));
    return version;
}

UpgradeOutcome EnsureCurrentSchema(const db::ServiceTarget& target, const BackupPolicy& policy,
                                   const UpgradeProgress& progress, const std::vector<UpgradeStep>& steps)
{
    // The steps must not be empty: the last one's version is the version the program needs.
    const int programVersion = steps.back().version;
    UpgradeOutcome outcome;
    // from and to start equal, so upgraded() is false on the early return.
    outcome.from = outcome.to = CheckedSchemaVersion(target, programVersion);
    if (outcome.from == programVersion)
        return outcome;
    // Permission is checked before the shutdown, so a user who may not upgrade never locks the
    // other workstations out.
    if (!MayUpgrade(target))
        throw SchemaVersionError(
            u"Базу данных нужно обновить до версии %1 (сейчас %2), но пользователь %3 не может менять ее схему.\n"
            u"Обновить ее должен администратор базы данных: zelvo-db upgrade %4 (пользователь и пароль "
            u"администратора в ISC_USER и ISC_PASSWORD)."_s.arg(programVersion)
                .arg(outcome.from)
                .arg(target.user, target.database));

    // Single-user mode keeps every other workstation out until the upgrade is
    // over; it is refused at once while anyone else is attached.
    try {
        // A shutdown error here means another workstation is already upgrading; any other failure
        // is taken to mean other attachments.
        db::ShutdownSingle(target);
    } catch (const db::DbError& e) {
        if (IsShutdown(e))
            throw UpgradeBusyError(kBusy);
        throw UpgradeBusyError(u"Базу данных нужно обновить до версии %1, но она открыта на других рабочих местах.\n"
                               u"Закройте программу на них и подключитесь снова.\n(%2)"_s.arg(programVersion)
                                   .arg(e.message()));
    }

    const db::DatabaseLocation loc = db::SplitDatabaseName(target.database);
    // Single-user mode admits one attachment: this one holds it from the
    // backup to the end, so nobody writes what the backup would not have.
    db::Database guard;
    // Set only after the upgraded copy has replaced the original file; from then on BringOnline is
    // not called on the shut-down database.
    bool swapped = false;
    try {
        Say(progress, u"Версия схемы базы данных %1, программе нужна %2: сначала резервная копия."_s.arg(outcome.from)
                          .arg(programVersion));
        // A backup that fails or does not verify throws here, and the outer handler brings the
        // database back online untouched.
        const BackupResult backup = MakeVerifiedBackup(target, policy, [&](const QString& t) { Say(progress, t); });
        outcome.backupFile = backup.file;
        try {
            OpenAs(guard, target);
        } catch (const db::DbError& e) {
            if (IsShutdown(e))
                throw UpgradeBusyError(kBusy);
            throw;
        }
        if (!loc.isRemote()) {
            // The file itself stays untouched: the upgrade works on a copy made
            // from the backup and takes its place only once every step is done.
            db::ServiceTarget work = target;
            // Example: "/data/shop.fdb" is worked on as "/data/shop.fdb.upgrading"; a leftover
            // from an earlier failed run is removed first.
            work.database = loc.path + u".upgrading"_s;
            QFile::remove(work.database);
            try {
                db::RestoreDatabase(work, backup.file, false);
                db::Database copy;
                OpenAs(copy, work);
                outcome.to = RunSteps(copy, steps, progress);
                copy.close();
            } catch (...) {
                QFile::remove(work.database);
                throw;
            }
            // The guard attachment is closed before the rename, so this process does not hold the
            // original file open while it is replaced.
            guard.close();
            // If the rename fails, the copy is deleted and the original file stays as it was
            // before the upgrade.
            if (std::rename(QFile::encodeName(work.database).constData(), QFile::encodeName(loc.path).constData()) !=
                0) {
                QFile::remove(work.database);
                throw SchemaVersionError(u"Обновлённая база данных не заняла место прежней: %1"_s.arg(
                    QString::fromLocal8Bit(std::strerror(errno))));
            }
            swapped = true;
        } else {
            try {
                outcome.to = RunSteps(guard, steps, progress);
                guard.close();
            } catch (...) {
                // A server's file cannot be swapped from here: the backup taken
                // a moment ago, with nobody else attached since, puts it back.
                guard.close();
                Say(progress, u"Обновление не удалось: база данных восстанавливается из резервной копии."_s);
                // The third argument differs from the local restore: here the backup goes back
                // over the existing target database.
                db::RestoreDatabase(target, backup.file, true);
                throw;
            }
        }
    } catch (...) {
        // Closed on every failure path, including the ones where it was never opened.
        guard.close();
        if (!swapped) {
            try {
                // An error while bringing the database online is swallowed so that the original
                // exception is the one that propagates.
                db::BringOnline(target);
            } catch (const db::DbError&) {
            }
        }
        throw;
    }
    if (!swapped)
        db::BringOnline(target);
    Say(progress,
        u"База данных обновлена до версии %1 (резервная копия: %2)."_s.arg(outcome.to).arg(outcome.backupFile));
    return outcome;
}

} // namespace zelvo::schema
