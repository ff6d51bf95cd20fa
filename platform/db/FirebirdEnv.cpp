#include "platform/db/FirebirdEnv.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>

namespace zelvo::db {

QString EnsureFirebirdRoot(const QString& executableDir)
{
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
