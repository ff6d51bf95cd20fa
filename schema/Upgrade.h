#pragma once
// The schema version a database records, and the steps that bring an older
// database to the version this program was built for.
//
// The scripts of this folder stay the one description of a new database;
// every change to them after the first release also adds a step at the end of
// UpgradeSteps() (see CONTRIBUTING.md).
#include "platform/base/Error.h"

#include <QString>
#include <functional>
#include <vector>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::schema {

// What a database made before the version was recorded holds decides what it is:
// a build from before the first release, or the first release.
inline constexpr int kPreReleaseVersion = 0;
inline constexpr int kFirstReleaseVersion = 1;

// Progress of a long step: a line of text, and done/total when it is countable
// (total 0 = not countable).
using UpgradeProgress = std::function<void(const QString& text, qint64 done, qint64 total)>;

struct StepContext {
    db::Database& db;
    db::Transaction& tr;
    const UpgradeProgress& progress;
};

struct UpgradeStep {
    int version; // the version the database has once the step is done
    QString title;
    std::function<void(StepContext&)> run;
};

// A step that runs every statement of one compiled-in schema script, in order.
std::function<void(StepContext&)> RunSchemaFile(const QString& fileName);

// Every step, in order; the last one's version is the program's.
const std::vector<UpgradeStep>& UpgradeSteps();
int CurrentSchemaVersion();

class SchemaVersionError : public Error {
public:
    using Error::Error;
};

// The recorded version, or what the database holds says; throws
// SchemaVersionError for a database that is not one of ours.
int ReadSchemaVersion(db::Database& db, db::Transaction& tr);
void WriteSchemaVersion(db::Database& db, db::Transaction& tr, int version);

// Runs the steps above `from` on an open connection, committing after each
// statement (Firebird uses new metadata only once committed) and recording
// the version after each step. Not all-or-nothing by itself: callers run it on
// a copy or keep a backup to go back to (DatabaseUpgrade.h).
void RunUpgradeSteps(db::Database& db, db::Transaction& tr, int from, const std::vector<UpgradeStep>& steps,
                     const UpgradeProgress& progress);

// The message for a database made by a newer program.
QString NewerDatabaseMessage(int databaseVersion, int programVersion);

} // namespace zelvo::schema
