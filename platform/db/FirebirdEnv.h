#pragma once
// Points the embedded engine at the project's own Firebird root (the one that
// may load our server-side libraries) unless FIREBIRD is already set, and at a
// lock and temporary folder of the user's own. Must run before the first use
// of the client library.
#include <QString>

namespace zelvo::db {

// Looks for "firebird" beside the executable, then the root the build made.
// Returns the root in effect (the existing FIREBIRD value when it was set).
// Also sets the user's own lock folder (EnsureUserLockFolder).
QString EnsureFirebirdRoot(const QString& executableDir);

// The folder of the embedded engine's lock and temporary files for this user:
// $XDG_RUNTIME_DIR/zelvo-firebird when the runtime folder is the user's own,
// else ~/.cache/zelvo-firebird. The engine's default, /tmp/firebird, belongs
// to whoever made it first, so any other user could not open a database.
QString UserLockFolder();

// Sets FIREBIRD_LOCK and FIREBIRD_TMP to UserLockFolder() (made with mode
// 0700) unless FIREBIRD_LOCK is already set; returns the folder in effect.
// Every process that opens one database file must use the same folder: the
// program, the tools and isql-fb started as the README says.
QString EnsureUserLockFolder();

} // namespace zelvo::db
