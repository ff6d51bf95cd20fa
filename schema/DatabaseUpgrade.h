#pragma once
// What connecting to a database does about its schema version: a database of
// this version is used as it is; a newer one is refused before anything is
// written; an older one is upgraded, after a verified backup, either completely
// or not at all, while every other workstation is kept out.
#include "platform/db/Services.h"
#include "schema/Backup.h"
#include "schema/Upgrade.h"

namespace zelvo::schema {

// Others are attached while an upgrade is due, or another workstation is
// upgrading right now: try again later.
class UpgradeBusyError : public SchemaVersionError {
public:
    using SchemaVersionError::SchemaVersionError;
};
// The database is newer than this program.
class NewerDatabaseError : public SchemaVersionError {
public:
    using SchemaVersionError::SchemaVersionError;
};

struct UpgradeOutcome {
    int from = 0;
    int to = 0;
    QString backupFile; // the verified backup taken before the upgrade
    bool upgraded() const { return from != to; }
};

// Reads the version of the database; throws NewerDatabaseError for a newer one
// and UpgradeBusyError while another workstation upgrades it.
int CheckedSchemaVersion(const db::ServiceTarget& target, int programVersion = CurrentSchemaVersion());

// Brings the database to the last step's version (see the header's comment).
// The steps are a parameter for tests; the program always runs UpgradeSteps().
UpgradeOutcome EnsureCurrentSchema(const db::ServiceTarget& target, const BackupPolicy& policy,
                                   const UpgradeProgress& progress,
                                   const std::vector<UpgradeStep>& steps = UpgradeSteps());

} // namespace zelvo::schema
