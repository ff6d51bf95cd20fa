/*
 * Prepares the exchange's working folders and turns caught exceptions into text for the user.
 * PrepareFolder empties an existing folder of its files or creates a missing one, while
 * EnsureFolder only creates. Both throw ExchangeFailure when the path still is not a folder
 * afterwards.
 */
#include "exchange/ExchangeFolders.h"

#include "core/NumberText.h"
#include "exchange/ExchangeError.h"
#include "platform/db/DbError.h"
#include "platform/db/DbErrorText.h"
#include "platform/net/NetErrorText.h"

#include <QDir>
#include <QFileInfo>

namespace zelvo::exchange {

ExchangeFailure::ExchangeFailure(const QString& text) : Error(text) {}

namespace {

void createOrFail(const QString& folder)
{
    // The isDir check also rejects a path that still is not a folder, whatever mkpath reported.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw ExchangeFailure(QStringLiteral("Не удается создать директорию.\r") + folder);
}

} // namespace

void PrepareFolder(const QString& folder)
{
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

void EnsureFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return;
    createOrFail(folder);
}

QString FailureText(const std::exception& e)
{
    return ErrorText(e);
}

QString ShownFailureText(const std::exception& e)
{
    // Network and database failures get their own formatters, checked in this order; anything else
    // falls through to FailureText.
    if (auto* n = dynamic_cast<const net::NetError*>(&e))
        return net::NetErrorText(*n);
    if (auto* d = dynamic_cast<const db::DbError*>(&e))
        return db::DbErrorText(*d);
    return FailureText(e);
}

} // namespace zelvo::exchange
