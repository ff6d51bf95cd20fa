#pragma once
// What the program asks of the system outside its own windows: the station
// identifier and starting other programs. Tests replace both, so a test run
// never starts a real program and can pin the identifier.
#include <QString>
#include <QStringList>

#include <functional>

namespace zelvo::app {

// The identifier of this workstation as the caption, the about window and the
// exchange show it.
QString StationId();
// A fixed identifier for tests; an empty text returns to the real one.
void SetStationIdForTests(const QString& id);

// Starts program with args as a separate process that outlives this one.
// Returns whether it started; callers ignore a failure by design.
using ProgramStarter = std::function<bool(const QString& program, const QStringList& args)>;
bool StartDetached(const QString& program, const QStringList& args);
// Replaces the real starter (an empty function restores it).
void SetProgramStarterForTests(ProgramStarter starter);

// A whole command line as a user types it into the settings: split the way a
// shell would (quotes group words), first word the program. Nothing is passed
// through a shell, so the text cannot run anything but that one program.
bool StartCommandLine(const QString& commandLine);

// The companion program run after the main window closes: "Loader" in the
// executable's folder, else in the program folder, else found on the PATH.
// Empty when there is none. The current folder is not searched: a stray file
// there must not be run with the user's rights.
QString CompanionProgramPath();
bool StartCompanionProgram();

} // namespace zelvo::app
