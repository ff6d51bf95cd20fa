/*
 * Keeps the marker that tells a later start a price load did not finish. PriceLoadMark writes it
 * with the database name and removes it on destruction, HasUnfinishedPriceLoad compares its
 * content with a name, and the sweep counts the price table, then deletes it.
 */
#include "exchange/PriceLoadRecovery.h"

#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace zelvo::exchange {

QString UnfinishedPriceLoadMarker(const QString& programDir)
{
    return QDir(programDir).filePath(QStringLiteral("price-load.unfinished"));
}

PriceLoadMark::PriceLoadMark(const QString& programDir, const QString& databaseName)
    : m_path(UnfinishedPriceLoadMarker(programDir))
{
    // Only a speed-up rests on it: a marker that cannot be written costs the
    // old slow first read after a crash, nothing else.
    QSaveFile f(m_path);
    // QSaveFile renames into place only on commit, so a reader never sees a half-written name.
    if (f.open(QIODevice::WriteOnly)) {
        f.write(databaseName.toUtf8());
        f.commit();
    }
}

PriceLoadMark::~PriceLoadMark()
{
    QFile::remove(m_path);
}

bool HasUnfinishedPriceLoad(const QString& programDir, const QString& databaseName)
{
    QFile f(UnfinishedPriceLoadMarker(programDir));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(f.readAll()) == databaseName;
}

qint64 SweepAfterUnfinishedPriceLoad(db::Database& database, db::Transaction& tr, const QString& programDir)
{
    if (!tr.isActive())
        tr.start();
    const qint64 rows = db::SelectValue(database, tr, QStringLiteral("select count(*) from t_price")).toLongLong();
    // The marker is removed only after the count has run and been committed.
    tr.commitRetaining();
    QFile::remove(UnfinishedPriceLoadMarker(programDir));
    return rows;
}

} // namespace zelvo::exchange
