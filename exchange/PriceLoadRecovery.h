#pragma once
// A price load that never finished (the program was killed or the machine
// lost power mid-load) leaves the engine hundreds of thousands of dead record
// versions to undo; whichever reader meets them first pays for it. The load
// leaves a marker while it runs, and the next start hands the undoing to a
// background process instead of the user's first price list.
#include <QString>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::exchange {

// The marker in the program folder; it holds the database's name.
QString UnfinishedPriceLoadMarker(const QString& programDir);

// Set for the duration of one price load; removed however the load ends
// short of a crash (a failed load is rolled back by the engine at once).
class PriceLoadMark {
public:
    PriceLoadMark(const QString& programDir, const QString& databaseName);
    ~PriceLoadMark();
    PriceLoadMark(const PriceLoadMark&) = delete;
    PriceLoadMark& operator=(const PriceLoadMark&) = delete;

private:
    QString m_path;
};

// Whether a load into this database did not finish.
bool HasUnfinishedPriceLoad(const QString& programDir, const QString& databaseName);

// Reads every row of the price table once, so the engine undoes what the
// dead load left, then removes the marker. Returns the rows read.
qint64 SweepAfterUnfinishedPriceLoad(db::Database& db, db::Transaction& tr, const QString& programDir);

} // namespace zelvo::exchange
