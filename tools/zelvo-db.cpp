// zelvo-db: creates a Zelvo database from the compiled-in schema, optionally
// with demo content; upgrades, backs up and restores one.
//   zelvo-db create FILE [--demo [LINES]] [--suppliers N]
//   zelvo-db upgrade FILE
//   zelvo-db backup FILE [DEST]
//   zelvo-db restore BACKUP FILE
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/DbErrorText.h"
#include "platform/db/FirebirdEnv.h"
#include "platform/db/Transaction.h"
#include "schema/DatabaseUpgrade.h"
#include "schema/DemoData.h"
#include "schema/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <unistd.h>

namespace {

// Writes the help text to the given stream. The only %d is filled with kDefaultBackupCount, so the
// number of kept backups it mentions follows the constant. Help goes to stdout for --help and to
// stderr on misuse.
void printUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: zelvo-db create FILE [--demo [LINES]] [--suppliers N] [--user NAME] "
                 "[--password PASSWORD]\n"
                 "       zelvo-db upgrade FILE     bring the database to this program's schema version\n"
                 "                                 (after a verified backup into backup/ beside it)\n"
                 "       zelvo-db backup FILE [DEST]  a verified backup: DEST, or FILE's backup/ folder\n"
                 "                                 with date and time in the name (the last %d are kept)\n"
                 "       zelvo-db restore BACKUP FILE  restore into a new database FILE\n"
                 "       zelvo-db --help\n"
                 "  FILE         a new database file (or host:/path/file.fdb on a server)\n"
                 "  --demo       fill demo data; LINES price lines (default 20000)\n"
                 "  --suppliers  the demo's price lines come from N suppliers (default 10)\n"
                 "  --user       the database user (default ISC_USER, else SYSDBA)\n"
                 "  --password   visible to every user in the process list: prefer ISC_PASSWORD\n"
                 "               in the environment (default masterkey)\n"
                 "  --help       this text\n",
                 zelvo::schema::kDefaultBackupCount);
}

// Returns 2, the status used throughout for a malformed command line, so scripts can tell it from
// 1, a command that ran and failed.
int usage()
{
    printUsage(stderr);
    return 2;
}

// The three maintenance commands: each prints what it does and ends with 0
// only when everything was done.
int maintenance(const QStringList& args)
{
    using namespace zelvo;
    // main calls this only when args[0] is upgrade, backup or restore. rest holds that command's
    // operands, and each branch below accepts only its own operand count.
    const QString command = args[0];
    QStringList rest = args.mid(1);
    db::ServiceTarget target;
    // The maintenance commands accept no options (an extra argument changes rest.size() and ends
    // in usage), so the credentials come only from ISC_USER and ISC_PASSWORD, else SYSDBA and
    // masterkey.
    target.user = qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
    target.password = qEnvironmentVariable("ISC_PASSWORD", QStringLiteral("masterkey"));
    // A name that SplitDatabaseName reports as remote (host:/path) is passed through unchanged. A
    // local name is made absolute against the working directory before it reaches the schema
    // calls.
    auto absolute = [](const QString& name) {
        return db::SplitDatabaseName(name).isRemote() ? name : QFileInfo(name).absoluteFilePath();
    };
    // Flushes after every line so messages keep their order with the progress callback's output
    // when stdout is a pipe or a file.
    auto say = [](const QString& text) {
        std::printf("%s\n", qPrintable(text));
        std::fflush(stdout);
    };
    try {
        if (command == QLatin1String("upgrade") && rest.size() == 1) {
            target.database = absolute(rest[0]);
            // On a terminal, progress overwrites one line with \r. Otherwise only the reports with
            // done == 0 and done == total are printed, each on its own line. Piped reports of 0,
            // 500 and 1000 out of 1000 therefore give two lines.
            const bool tty = isatty(fileno(stdout));
            const auto outcome = schema::EnsureCurrentSchema(
                target, schema::BackupPolicy{}, [&](const QString& text, qint64 done, qint64 total) {
                    // A total of zero or less marks a message with no measurable amount, and it is
                    // printed as a plain line.
                    if (total > 0) {
                        if (tty || done == total || done == 0)
                            std::printf(tty ? "\r%s: %lld / %lld" : "%s: %lld / %lld\n", qPrintable(text),
                                        static_cast<long long>(done), static_cast<long long>(total));
                        // Ends the line the \r updates kept overwriting, so the next message
                        // starts on a fresh line.
                        if (tty && done == total)
                            std::printf("\n");
                        std::fflush(stdout);
                    } else {
                        std::printf("%s\n", qPrintable(text));
                    }
                });
            // No upgrade means the schema was already at version outcome.to. The status is still
            // 0, because failures arrive as exceptions.
            if (!outcome.upgraded())
                say(QStringLiteral("Версия схемы %1: обновлять нечего.").arg(outcome.to));
            return 0;
        }
        if (command == QLatin1String("backup") && (rest.size() == 1 || rest.size() == 2)) {
            target.database = absolute(rest[0]);
            // Runs before any backup is attempted, so an exception here ends the command with
            // status 1 before anything is written.
            schema::CheckedSchemaVersion(target);
            // A folder takes dated backups and keeps the last ones; anything else names the file.
            schema::BackupPolicy policy;
            QString dest;
            // With a second operand that is an existing directory, the backup goes into that
            // folder under a dated name and old copies are pruned (listed in result.removed). Any
            // other second operand, including a path that does not exist yet, is the exact
            // destination file. With one operand both stay empty and the default policy applies.
            if (rest.size() == 2 && QFileInfo(rest[1]).isDir())
                policy.folder = QFileInfo(rest[1]).absoluteFilePath();
            else if (rest.size() == 2)
                dest = QFileInfo(rest[1]).absoluteFilePath();
            const auto result = schema::MakeVerifiedBackup(target, policy, say, dest);
            for (const QString& old : result.removed)
                say(QStringLiteral("Удалена старая копия: %1").arg(old));
            return 0;
        }
        // The operands are BACKUP then FILE, the reverse of the backup command, so the database to
        // create is rest[1].
        if (command == QLatin1String("restore") && rest.size() == 2) {
            target.database = absolute(rest[1]);
            const auto counts = schema::RestoreToNewDatabase(target, QFileInfo(rest[0]).absoluteFilePath(), say);
            // counts holds one row count per restored table. Its size is the number of tables and
            // its sum the number of rows reported.
            qint64 rows = 0;
            for (qint64 n : counts)
                rows += n;
            say(QStringLiteral("Восстановлено: %1 таблиц, %2 строк.").arg(counts.size()).arg(rows));
            return 0;
        }
    } catch (const std::exception& e) {
        // Only std::exception and its subclasses are caught. Any of them turns into one stderr
        // line and status 1.
        std::fprintf(stderr, "zelvo-db: %s\n", qPrintable(ErrorText(e)));
        return 1;
    }
    // Reached when a known command has the wrong operand count, for example "backup" without FILE
    // or "restore X".
    return usage();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Runs before any command touches the database, and receives the executable's directory.
    zelvo::db::EnsureFirebirdRoot(QCoreApplication::applicationDirPath());
    QStringList args = app.arguments().mid(1);
    // Help is recognised only as the sole argument. "create F --help" reaches the option loop,
    // which rejects it through usage.
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        printUsage(stdout);
        return 0;
    }
    if (!args.isEmpty() && (args[0] == QLatin1String("upgrade") || args[0] == QLatin1String("backup") ||
                            args[0] == QLatin1String("restore")))
        return maintenance(args);
    if (args.size() < 2 || args[0] != QLatin1String("create"))
        return usage();
    const QString file = args[1];
    bool demo = false;
    int lines = 20000;
    int suppliers = zelvo::schema::kDemoSupplierCount;
    bool suppliersGiven = false;
    QString user = qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
    QString password = qEnvironmentVariable("ISC_PASSWORD", QStringLiteral("masterkey"));
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--demo")) {
            demo = true;
            // LINES is optional. The next argument is taken as LINES unless it starts with "--",
            // so "--demo --suppliers 5" keeps 20000. A word such as "abc" is consumed and rejected
            // with status 2.
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"))) {
                bool ok = false;
                lines = args[++i].toInt(&ok);
                if (!ok || lines < 0) {
                    std::fprintf(stderr, "zelvo-db: LINES must be a whole number >= 0\n");
                    return 2;
                }
            }
        } else if (args[i] == QLatin1String("--suppliers") && i + 1 < args.size()) {
            bool ok = false;
            suppliers = args[++i].toInt(&ok);
            suppliersGiven = true;
            if (!ok || suppliers < 1 || suppliers > zelvo::schema::kMaxDemoSuppliers) {
                std::fprintf(stderr, "zelvo-db: N of --suppliers must be a whole number from 1 to %d\n",
                             zelvo::schema::kMaxDemoSuppliers);
                return 2;
            }
        } else if (args[i] == QLatin1String("--user") && i + 1 < args.size()) {
            user = args[++i];
        } else if (args[i] == QLatin1String("--password") && i + 1 < args.size()) {
            password = args[++i];
        } else {
            return usage();
        }
    }
    // Checked after the loop because options may come in any order, so --suppliers may precede
    // --demo.
    if (suppliersGiven && !demo) {
        std::fprintf(stderr, "zelvo-db: --suppliers goes with --demo\n");
        return 2;
    }
    // "host:/db/z.fdb" contains ':' and is not absolute, so it is remote and kept verbatim.
    // "/srv/z.fdb" is local and made absolute.
    const bool remote = file.contains(u':') && !QFileInfo(file).isAbsolute();
    const QString path = remote ? file : QFileInfo(file).absoluteFilePath();
    bool created = false;
    try {
        QElapsedTimer t;
        t.start();
        zelvo::schema::CreateDatabase(path, user, password);
        // Set as soon as CreateDatabase returns, so the handler can tell a failed creation from a
        // failed demo fill and remove only a file this run made.
        created = true;
        std::printf("database created: %s\n", qPrintable(path));
        if (demo) {
            zelvo::db::Database db;
            db.setDatabaseName(path);
            db.setUser(user);
            db.setPassword(password);
            db.open();
            // The whole demo fill runs in this one transaction, which is committed only after
            // FillDemoData returns.
            zelvo::db::Transaction tr(db);
            // Progress goes to stderr, and only on a terminal, so stdout carries just the creation
            // and summary lines.
            const bool tty = isatty(fileno(stderr));
            zelvo::schema::FillDemoData(
                db, tr, lines,
                [tty](int done, int total) {
                    if (tty)
                        std::fprintf(stderr, "\rdemo price lines: %d / %d", done, total);
                },
                suppliers);
            tr.commit();
            db.close();
            if (tty)
                std::fprintf(stderr, "\n");
            // The timer started before CreateDatabase, so the seconds shown include creating the
            // database.
            std::printf("demo data: %d price lines, %d suppliers (%.1f s)\n", lines, suppliers, t.elapsed() / 1000.0);
        }
    } catch (const std::exception& e) {
        // The reader of a command line is the same pharmacist as in the windows:
        // what went wrong in Russian first, the engine's own text below it.
        const auto* dbError = dynamic_cast<const zelvo::db::DbError*>(&e);
        const QString sentence = (created ? QStringLiteral("Не удалось заполнить базу данных «%1».")
                                          : QStringLiteral("Не удалось создать базу данных «%1»."))
                                     .arg(path);
        // A DbError is rendered by DbErrorText and any other exception by its what() read as
        // UTF-8. Both lines are converted with toLocal8Bit for the console.
        const QString detail = dbError ? zelvo::db::DbErrorText(*dbError) : QString::fromUtf8(e.what());
        std::fprintf(stderr, "zelvo-db: %s\n%s\n", sentence.toLocal8Bit().constData(),
                     detail.toLocal8Bit().constData());
        // Half-filled demo content would pass for a good database later.
        if (created && !remote)
            QFile::remove(path);
        // Returns 1 for a failed creation or fill, as opposed to 2 for a malformed command line.
        return 1;
    }
    return 0;
}
