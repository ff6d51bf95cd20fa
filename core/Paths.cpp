/*
 * Decides the folder where the program keeps its files and builds paths inside it. ProgramDir
 * computes the folder once through decideProgramDir and caches it, but a test override, checked on
 * every call, takes precedence. Every other public function builds on ProgramDir. ResolveIniPath
 * keeps only the file-name part of its argument, so the result never leaves that folder.
 */
#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zelvo::core {

namespace {

QString& testOverride()
{
    // An empty string means that no override is set.
    static QString dir;
    return dir;
}

QString executablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Without a QCoreApplication, the path comes from /proc/self/exe, which exists only on Linux.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString decideProgramDir()
{
    const QString exeDir = QFileInfo(executablePath()).absolutePath();
    // An installed program never keeps user files beside itself, even when the
    // user could write there (root); the package puts this marker there.
    const bool installed = QFileInfo::exists(exeDir + QStringLiteral("/zelvo.installed"));
    // For example, an executable in a writable folder with no marker file keeps its own folder. An
    // installed or read-only one falls through to the per-user data folder.
    if (!installed && !exeDir.isEmpty() && QFileInfo(exeDir).isWritable())
        return QDir::cleanPath(exeDir);
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share/Brisol/Zelvo");
    QDir().mkpath(data);
    return QDir::cleanPath(data);
}

} // namespace

QString ProgramDir()
{
    if (!testOverride().isEmpty())
        return testOverride();
    // The value is cached on first use. A test override bypasses the cache rather than resetting
    // it, so clearing the override returns the first decision.
    static const QString dir = decideProgramDir();
    return dir;
}

QString ProgramPath()
{
    return ProgramDir() + QLatin1Char('/') + QFileInfo(executablePath()).fileName();
}

QString DefaultIniPath()
{
    const QString path = ProgramPath();
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a leading-dot name such as ".zelvo" whole. "zelvo.bin.exe" gives "zelvo.bin".
    const QString base = dot > 0 ? name.left(dot) : name;
    return ProgramDir() + QLatin1Char('/') + base + QStringLiteral(".ini");
}

QString ResolveIniPath(const QString& argument)
{
    // Both separators count: a name typed the Windows way must not climb out
    // of the folder either.
    const qsizetype cut = std::max(argument.lastIndexOf(QLatin1Char('/')), argument.lastIndexOf(QLatin1Char('\\')));
    const QString name = argument.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return DefaultIniPath();
    return ProgramDir() + QLatin1Char('/') + name;
}

QString ColumnsDir()
{
    return ProgramFile(QStringLiteral("Columns"));
}

QString ProgramFile(const QString& relative)
{
    return ProgramDir() + QLatin1Char('/') + relative;
}

void SetProgramDirForTests(const QString& dir)
{
    testOverride() = dir.isEmpty() ? QString() : QDir::cleanPath(dir);
}

} // namespace zelvo::core
