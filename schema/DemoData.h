#pragma once
// Realistic, deterministic demo content for a new database: the owner, its
// points, suppliers, order types, a price list of the requested size, and a
// few orders, refusals and invoices so every window has something to show.
#include <functional>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::schema {

constexpr int kDemoOwnerCode = 1000;
constexpr int kDemoSupplierCount = 10;

// progress(done, total) is called now and then while price lines go in.
void FillDemoData(zelvo::db::Database& db, zelvo::db::Transaction& tr, int priceLines,
                  const std::function<void(int, int)>& progress = {});

} // namespace zelvo::schema
