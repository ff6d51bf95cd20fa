/*
 * Puts the station identifier and starting other programs behind hooks that tests can replace.
 * StationId delegates to core, and every start goes through StartDetached, which uses a
 * test-installed starter when one is set and QProcess otherwise. CompanionProgramPath looks in
 * fixed folders before the PATH.
 */
#include "app/Environment.h"

#include "core/Paths.h"
#include "core/StationId.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace zelvo::app {

namespace {

ProgramStarter& starterOverride()
{
    // Stays empty until a test installs a starter; while empty, StartDetached uses QProcess.
    static ProgramStarter starter;
    return starter;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString StationId()
{
    return core::StationId();
}

void SetStationIdForTests(const QString& id)
{
    core::SetStationIdOverride(id);
}

bool StartDetached(const QString& program, const QStringList& args)
{
    // An empty program name is refused before either starter is called.
    if (program.isEmpty())
        return false;
    if (starterOverride())
        return starterOverride()(program, args);
    return QProcess::startDetached(program, args);
}

void SetProgramStarterForTests(ProgramStarter starter)
{
    starterOverride() = std::move(starter);
}

bool StartCommandLine(const QString& commandLine)
{
    // Quotes group words. For example, "/opt/my tools/x" -a gives the program /opt/my tools/x and
    // the arguments [-a].
    QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty())
        return false;
    const QString program = words.takeFirst();
    return StartDetached(program, words);
}

QString CompanionProgramPath()
{
    static const QString name = QStringLiteral("Loader");
    QStringList folders;
    // applicationDirPath needs an application object; without one only ProgramDir is searched.
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    folders << core::ProgramDir();
    for (const QString& folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return QStandardPaths::findExecutable(name);
}

bool StartCompanionProgram()
{
    // With no Loader anywhere the bare name still goes to the starter: the
    // attempt fails quietly, as a missing companion program always has.
    const QString path = CompanionProgramPath();
    return StartDetached(path.isEmpty() ? QStringLiteral("Loader") : path, {});
}

} // namespace zelvo::app
