#pragma once
// The program's side of schema versions and backups: the check and upgrade on
// connecting, the menu's backup and the unattended one.
#include "schema/DatabaseUpgrade.h"

#include <functional>

class QWidget;

namespace zelvo::core {
class IniFile;
}

namespace zelvo::app {

class TDM;

schema::BackupPolicy BackupPolicyOf(const core::IniFile& ini);

// How the check speaks: progress of long work, and what was done. Unset
// members mean a window (a progress dialog, a message afterwards).
struct SchemaReport {
    std::function<void(const QString& text)> line;
    std::function<void(const QString& message)> error;
};

// Run before the data module attaches: a database of this program's version
// goes on at once; an older one is upgraded after a verified backup and the
// user is told; a newer one, one being upgraded elsewhere, or a failed upgrade
// ends the start (false) after saying why.
bool PrepareDatabaseSchema(const db::ServiceTarget& target, const core::IniFile& ini, const SchemaReport& report);

// "Резервная копия" of the "Действия" menu: a verified backup with a progress
// window, then a message with the file or the error.
void BackupFromMenu(TDM& dm, QWidget* parent);

// "Zelvo --backup [CONFIG]": the same without a window; 0 when done.
int BackupUnattended(TDM& dm);

} // namespace zelvo::app
