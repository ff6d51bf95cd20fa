#pragma once
// The connection's transaction: read committed, record versions, no wait.
// Statements start it on demand when it is not active.
#include <memory>

namespace Firebird {
class ITransaction;
}

namespace zelvo::db {

class Database;

// Holders of open cursors hear about a hard commit/rollback, which closes every
// cursor of the transaction, so that they stop fetching instead of failing.
class CursorHolder {
public:
    virtual ~CursorHolder() = default;
    virtual void transactionEnding() = 0;
};

class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start();
    void commit();            // closes open cursors of this transaction
    void rollback();          // closes open cursors of this transaction
    void commitRetaining();   // cursors stay usable
    void rollbackRetaining(); // cursors stay usable
    bool isActive() const { return m_tra != nullptr; }
    // A read-only transaction: the engine refuses every write made through it. Takes
    // effect at the next start.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }
    void ensureStarted()
    {
        if (!m_tra)
            start();
    }

    Database& database() const { return m_db; }
    Firebird::ITransaction* handle() const { return m_tra; }
    // Holders may outlive the object: removing from a destroyed transaction is a no-op.
    static void addCursorHolder(const Transaction* t, CursorHolder* h);
    static void removeCursorHolder(const Transaction* t, CursorHolder* h);

private:
    class Client;
    void endCursors();
    void releaseHandle();
    Database& m_db;
    Firebird::ITransaction* m_tra = nullptr;
    std::unique_ptr<Client> m_client;
    bool m_readOnly = false;
};

} // namespace zelvo::db
