/*
 * Sets the environment variables the embedded Firebird client reads when it starts.
 * EnsureUserLockFolder makes a folder for this user and points FIREBIRD_LOCK and FIREBIRD_TMP at
 * it, and EnsureFirebirdRoot calls it before choosing FIREBIRD. Values already set in the
 * environment are kept. Because setenv changes the process environment, these calls have to run
 * before the client library reads it.
 */
#include "platform/db/FirebirdEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo::db {

namespace {

bool isOwnFolder(const QString& path)
{
    struct stat st {};
    // The runtime folder is used only if it exists, is a directory owned by this user and can be
    // written; otherwise the home cache folder is chosen.
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

QString homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return QFile::decodeName(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return QFile::decodeName(pw->pw_dir);
    return {};
}

} // namespace

QString UserLockFolder()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (isOwnFolder(runtime))
        return runtime + QStringLiteral("/zelvo-firebird");
    // When both HOME and the password entry fail, homeFolder is empty and the path becomes
    // /.cache/zelvo-firebird.
    return homeFolder() + QStringLiteral("/.cache/zelvo-firebird");
}

QString EnsureUserLockFolder()
{
    if (const char* set = std::getenv("FIREBIRD_LOCK"); set && *set)
        return QFile::decodeName(set);
    const QString folder = UserLockFolder();
    // Lock tables of another user's databases are nobody else's business.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QByteArray encoded = QFile::encodeName(folder);
    ::setenv("FIREBIRD_LOCK", encoded.constData(), 1);
    if (const char* tmp = std::getenv("FIREBIRD_TMP"); !tmp || !*tmp)
        ::setenv("FIREBIRD_TMP", encoded.constData(), 1);
    return folder;
}

QString EnsureFirebirdRoot(const QString& executableDir)
{
    EnsureUserLockFolder();
    if (const char* set = std::getenv("FIREBIRD"); set && *set)
        return QString::fromLocal8Bit(set);
    QString root = QDir(executableDir).filePath(QStringLiteral("firebird"));
    if (!QFileInfo::exists(QDir(root).filePath(QStringLiteral("firebird.conf"))))
        root = QStringLiteral(ZELVO_FIREBIRD_ROOT);
    if (!QFileInfo::exists(QDir(root).filePath(QStringLiteral("firebird.conf"))))
        return {}; // leave the system's default root
    ::setenv("FIREBIRD", QFile::encodeName(root).constData(), 1);
    return root;
}

} // namespace zelvo::db
