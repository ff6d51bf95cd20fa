/*
 * Wraps one engine transaction handle for a database. A process-wide registry maps each live
 * Transaction to the cursor holders attached to it; they are told before a hard commit, a rollback
 * or a handle release ends the transaction. The Client registered with the Database releases the
 * handle by rolling back. The retaining variants keep the handle and tell no holder.
 */
#include "platform/db/Transaction.h"

#include "platform/db/Database.h"
#include "platform/db/FbCall.h"

#include <QHash>
#include <QList>
#include <ibase.h>

using namespace Firebird;

namespace zelvo::db {

namespace {
// The entry is created in the constructor and removed in the destructor, so add and remove calls
// naming a destroyed transaction find nothing and do nothing.
QHash<const Transaction*, QList<CursorHolder*>>& holders()
{
    static QHash<const Transaction*, QList<CursorHolder*>> h;
    return h;
}
} // namespace

class Transaction::Client : public DbClient {
public:
    explicit Client(Transaction& t) : m_t(t) {}
    void releaseHandles() override
    {
        // Holders are told first; then m_tra is cleared so the transaction reads as inactive
        // whatever the rollback's outcome. When the quiet rollback reports failure, the interface
        // is released directly.
        if (m_t.m_tra) {
            m_t.endCursors();
            ITransaction* tra = m_t.m_tra;
            m_t.m_tra = nullptr;
            if (!fb::quiet([&](ThrowStatusWrapper* st) { tra->rollback(st); }))
                tra->release();
        }
    }
    int releaseOrder() const override { return 100; }

private:
    Transaction& m_t;
};

Transaction::Transaction(Database& db) : m_db(db), m_client(std::make_unique<Client>(*this))
{
    holders().insert(this, {});
    Database::registerClient(&m_db, m_client.get());
}

Transaction::~Transaction()
{
    // An active transaction is rolled back on destruction through the same path the database uses.
    m_client->releaseHandles();
    Database::unregisterClient(&m_db, m_client.get());
    holders().remove(this);
}

void Transaction::addCursorHolder(const Transaction* t, CursorHolder* h)
{
    auto it = holders().find(t);
    // Duplicates and unknown transactions are ignored.
    if (it != holders().end() && !it->contains(h))
        it->append(h);
}

void Transaction::removeCursorHolder(const Transaction* t, CursorHolder* h)
{
    auto it = holders().find(t);
    if (it != holders().end())
        it->removeAll(h);
}

void Transaction::endCursors()
{
    // value() returns a copy, so the loop stays valid if a holder removes itself from the registry
    // while being told.
    const QList<CursorHolder*> list = holders().value(this);
    for (CursorHolder* h : list)
        h->transactionEnding();
}

void Transaction::start()
{
    if (m_tra)
        throw DbError(QStringLiteral("Transaction is already active"));
    if (!m_db.isOpen())
        throw DbError(QStringLiteral("Database is not open"));
    // The access mode is read from m_readOnly here, so setReadOnly takes effect only at the next
    // start.
    m_tra = fb::call([&](ThrowStatusWrapper* st) {
        fb::Xpb tpb(st, IXpbBuilder::TPB);
        tpb->insertTag(st, m_readOnly ? isc_tpb_read : isc_tpb_write);
        tpb->insertTag(st, isc_tpb_read_committed);
        tpb->insertTag(st, isc_tpb_rec_version);
        // A lock held by another workstation must give an error at once: the
        // one user-interface thread would otherwise hang until it is released.
        tpb->insertTag(st, isc_tpb_nowait);
        return m_db.attachment()->startTransaction(st, tpb->getBufferLength(st), tpb->getBuffer(st));
    });
}

void Transaction::commit()
{
    if (!m_tra)
        throw DbError(QStringLiteral("Transaction is not active"));
    // Holders are told before the commit, which closes their cursors.
    endCursors();
    fb::call([&](ThrowStatusWrapper* st) { m_tra->commit(st); });
    m_tra = nullptr; // commit released the interface
}

void Transaction::rollback()
{
    if (!m_tra)
        throw DbError(QStringLiteral("Transaction is not active"));
    endCursors();
    fb::call([&](ThrowStatusWrapper* st) { m_tra->rollback(st); });
    // m_tra is cleared only after success; a failing call throws and leaves the transaction
    // active.
    m_tra = nullptr;
}

void Transaction::commitRetaining()
{
    if (!m_tra)
        throw DbError(QStringLiteral("Transaction is not active"));
    // The handle and its cursors survive, so no holder is told.
    fb::call([&](ThrowStatusWrapper* st) { m_tra->commitRetaining(st); });
}

void Transaction::rollbackRetaining()
{
    if (!m_tra)
        throw DbError(QStringLiteral("Transaction is not active"));
    fb::call([&](ThrowStatusWrapper* st) { m_tra->rollbackRetaining(st); });
}

void Transaction::releaseHandle()
{
    m_client->releaseHandles();
}

} // namespace zelvo::db
