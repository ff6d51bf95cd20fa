#pragma once
// The data module: the one database connection with its one transaction, the
// open configuration file and the program-wide values every window reads.
// Exactly one exists per process, created before the main window and
// destroyed after it; windows reach it through DM.
#include "core/IniFile.h"
#include "core/ParamStore.h"
#include "core/Session.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/StoredProc.h"
#include "platform/db/Transaction.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zelvo::app {

// The password a new configuration gets for the database. Kept in this one
// place; the configuration file's "PASSWORD" overrides it. Never logged.
inline constexpr char kDefaultDatabasePassword[] = "plumbfern";
inline constexpr char kDefaultDatabaseUser[] = "SYSDBA";

// Asks the user for a database file; returns the chosen file's full name or
// an empty text when the user cancelled. Tests put their own in its place.
using DatabaseChooser = std::function<QString(const QString& title, const QString& startDir, const QString& filter)>;

// The data module is the program's session: subsystems read the owner, the
// current point and order type through core::CurrentSession().
class TDM : public core::Session {
public:
    TDM();
    ~TDM() override;
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Runs the start: configuration file, connection, program-wide values,
    // report functions. `arguments` are the command-line arguments without
    // the program name. Returns false when the database could not be opened;
    // the user has then been told, and the program must end.
    bool Start(const QStringList& arguments);

    // The chooser shown when no database is configured (a file dialog unless
    // replaced).
    void SetDatabaseChooser(DatabaseChooser chooser) { m_chooser = std::move(chooser); }

    // A start without a window (the unattended exchange): every message goes
    // to report instead of a dialog, and no database is asked for.
    void SetUnattended(std::function<void(const QString&)> report) { m_unattended = std::move(report); }

    core::DbContext Context() { return {IBDatabase, IBTransaction}; }

    db::Database IBDatabase;
    db::Transaction IBTransaction{IBDatabase};
    db::StoredProc spDinamic{IBDatabase, IBTransaction};
    db::Query qOwner{IBDatabase, IBTransaction};
    db::Query QproviderName{IBDatabase, IBTransaction};
    db::Query qProviderZakazType{IBDatabase, IBTransaction};

    // The configuration file the start decided on.
    QString IniFileName() const;

    // The chooser's file filter, in the file dialog's notation.
    static QString DatabaseFileFilter();

private:
    QString chooseDatabase();
    void readProgramValues();
    // The schema version check (and upgrade) right after connecting; false ends the start.
    bool ensureSchema();

    DatabaseChooser m_chooser;
    bool m_closeChosen = false;
    std::function<void(const QString&)> m_unattended;
    void tell(const QString& message);
};

// The program-wide instance (null before the start and after the end).
extern TDM* DM;

// The configuration file's name for the given command-line arguments: a first
// argument names a file in the program folder, otherwise the program's own
// name with ".ini".
QString ConfigurationFileFor(const QStringList& arguments);

// The reports module adds its functions to the report engine here. Until one
// is installed, this does nothing.
using ReportFunctionsRegistrar = std::function<void(TDM&)>;
void SetReportFunctionsRegistrar(ReportFunctionsRegistrar registrar);
void RegisterReportFunctions(TDM& dm);

} // namespace zelvo::app
