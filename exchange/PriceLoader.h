#pragma once
// Replaces the owner's price list in T_PRICE with the lines of a price file.
#include <QString>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::exchange {

struct PriceLoadResult {
    int lines = 0;
    qint64 priceListId = 0;
    QString partnerName; // of the ProviderID row, for the progress pane
};

// Deletes the rows of providerId, inserts one row per line, stores the price
// list id of the last line on the providerId partner row, and commits
// (retaining) all of it at once. Any bad line or database error rolls the
// whole file back (retaining) and throws: the old price list stays.
// Bad lines throw ExchangeInputError naming the file and line.
PriceLoadResult LoadPriceFile(db::Database& db, db::Transaction& tr, const QString& path, int providerId);

} // namespace zelvo::exchange
