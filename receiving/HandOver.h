#pragma once
// Copying an invoice into the warehouse system's database through its own package: one
// external head, then one external line per invoice line. The local database is only read.
#include "platform/base/Error.h"

#include <QString>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db
namespace zelvo::warehouse {
class Connection;
}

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

// Hands the invoice over; returns the number of lines stored. The partner is the installation's
// owner (its code and name). Throws HandOverError when the warehouse refuses a step.
int HandOverInvoice(warehouse::Connection& warehouse, db::Database& db, db::Transaction& tr, int incomeHeadId,
                    int ownerId, const QString& ownerName);

} // namespace zelvo::receiving
