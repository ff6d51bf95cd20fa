#pragma once
// Copying an invoice into the warehouse system's database through its own package: one
// external head, then one external line per invoice line, all in one warehouse transaction
// where its driver can. What reached the warehouse is remembered in T_INCOME_SKLAD.
#include "platform/base/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db
namespace zelvo::warehouse {
class Connection;
class WarehouseError;
} // namespace zelvo::warehouse

namespace zelvo::receiving {

// A hand-over that stopped part-way: the warehouse keeps what it stored before the failure.
class HandOverError : public Error {
public:
    HandOverError(const QString& message, bool headStored, int linesStored, int lines);
    bool headStored() const { return m_headStored; }
    int linesStored() const { return m_linesStored; }
    int lines() const { return m_lines; }

private:
    bool m_headStored;
    int m_linesStored;
    int m_lines;
};

// The warehouse's statements, word for word.
extern const QString kExtHeadSequence;
extern const QString kExtLineSequence;
extern const QString kInsertExtHead;
extern const QString kInsertExtDetail;
extern const QString kReadExtHead;

// The message after a complete hand-over.
extern const QString kHandOverDone;

// A hand-over that left something in the warehouse, as remembered.
struct PastHandOver {
    enum State { Whole = 1, Part = 2, Unknown = 3 };
    QDateTime when;
    State state = Whole;
    int linesStored = 0;
    int lines = 0;
};

// The invoice's earlier hand-overs, oldest first.
QList<PastHandOver> PastHandOvers(db::Database& db, db::Transaction& tr, int incomeHeadId);

// One line per earlier hand-over: "13.12.2026 18:05 — целиком" and the like.
QString DescribePastHandOvers(const QList<PastHandOver>& past);

// Called before each warehouse statement with the lines stored so far and the invoice's line
// count; returning false stops the hand-over.
using HandOverProgress = std::function<bool(int stored, int total)>;

// The user's text for a warehouse failure: what to do about it in Russian, then the driver's words.
QString WarehouseFailureText(const warehouse::WarehouseError& e);

// Hands the invoice over; returns the number of lines stored. The partner is the installation's
// owner (its code and name). Throws HandOverError when the warehouse refuses a step. What the
// warehouse keeps (all, a part, or possibly something when the link broke) is recorded in the
// local database and committed.
int HandOverInvoice(warehouse::Connection& warehouse, db::Database& db, db::Transaction& tr, int incomeHeadId,
                    int ownerId, const QString& ownerName, const HandOverProgress& progress = {});

} // namespace zelvo::receiving
