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
// Suppliers take the codes below the owner's (kDemoOwnerCode).
constexpr int kMaxDemoSuppliers = 500;

// progress(done, total) is called now and then while price lines go in. The lines are dealt out
// in turn to `suppliers` suppliers (1 to kMaxDemoSuppliers): the first ten are always the same, further ones
// are made up with their own names, discounts and colours.
void FillDemoData(zelvo::db::Database& db, zelvo::db::Transaction& tr, int priceLines,
                  const std::function<void(int, int)>& progress = {}, int suppliers = kDemoSupplierCount);

} // namespace zelvo::schema
