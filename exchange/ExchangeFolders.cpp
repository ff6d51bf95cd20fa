#include "exchange/ExchangeFolders.h"

#include "core/NumberText.h"
#include "exchange/ExchangeError.h"
#include "platform/db/DbError.h"

#include <QDir>
#include <QFileInfo>

namespace zelvo::exchange {

ExchangeFailure::ExchangeFailure(const QString& text)
    : Error(text)
{
}

namespace {

void createOrFail(const QString& folder) {
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw ExchangeFailure(QStringLiteral("Не удается создать директорию.\r") + folder);
}

} // namespace

void PrepareFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir()) {
        QDir dir(folder);
        // Only plain files: a sub-folder someone made there is not ours to remove.
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : files)
            QFile::remove(dir.filePath(name));
        return;
    }
    createOrFail(folder);
}

void EnsureFolder(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return;
    createOrFail(folder);
}

QString FailureText(const std::exception& e)
{
    return ErrorText(e);
}

} // namespace zelvo::exchange
