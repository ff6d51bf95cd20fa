/*
 * Opens its own connection to the given file, points the session's connection and transaction at
 * it, fills in fixed identifiers and names, and registers itself as the current session; the
 * destructor clears that only if it still is.
 */
#include "tests/support/TestSession.h"

#include "core/IniFile.h"

namespace zelvo::test {

TestSession::TestSession(const QString& databasePath)
{
    IBDatabase.setDatabaseName(databasePath);
    IBDatabase.setUser(QStringLiteral("SYSDBA"));
    IBDatabase.setPassword(QStringLiteral("masterkey"));
    IBDatabase.open();
    database = &IBDatabase;
    transaction = &IBTransaction;
    ProviderID = 1000;
    ClientID = 1001;
    ClientName = QStringLiteral("Аптека №1");
    ZakazTypeID = 0;
    ZakazTypeName = QStringLiteral("Основная");
    core::SetCurrentSession(this);
}

TestSession::~TestSession()
{
    if (core::CurrentSession() == this)
        core::SetCurrentSession(nullptr);
}

} // namespace zelvo::test
