#pragma once
// Points the embedded engine at the project's own Firebird root (the one that
// may load our server-side libraries) unless FIREBIRD is already set. Must run
// before the first use of the client library.
#include <QString>

namespace zelvo::db {

// Looks for "firebird" beside the executable, then the root the build made.
// Returns the root in effect (the existing FIREBIRD value when it was set).
QString EnsureFirebirdRoot(const QString& executableDir);

} // namespace zelvo::db
