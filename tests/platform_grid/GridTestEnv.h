#pragma once

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QTemporaryDir>

#include <memory>

namespace zelvo::gridtest {

// One database per test binary with a table of GRID_ROWS rows:
// ID 1..N, NAME "Товар NNNNN", PRICE = ID/100 (numeric), QTY = NULL for even IDs else ID*0.5,
// D = 2024-01-01 + ID days, FLAG = 1 for every 7th ID else 0.
constexpr int GRID_ROWS = 5000;

class GridDb {
public:
    static GridDb& instance();
    db::Database& db() { return *m_db; }
    db::Transaction& tr() { return *m_tr; }
    QString dir() const { return m_dir.path(); }
    std::unique_ptr<db::DataSet> dataSet(const QString& orderBy = QStringLiteral("ID"));

private:
    GridDb();
    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<db::Transaction> m_tr;
};

} // namespace zelvo::gridtest
