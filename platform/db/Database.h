#pragma once
// One connection to a Firebird database through the OO API. Text crosses the
// connection in Windows-1251 (lc_ctype), statements use SQL dialect 3.
#include "platform/db/DbError.h"

#include <QString>

namespace Firebird {
class IAttachment;
class IMaster;
class IProvider;
class IUtil;
} // namespace Firebird

namespace zelvo::db {

class DbClient;

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void setDatabaseName(const QString& name);
    QString databaseName() const { return m_name; }
    void setUser(const QString& user) { m_user = user; }
    QString user() const { return m_user; }
    void setPassword(const QString& password) { m_password = password; }
    // Pages of the connection's page cache, from the next open(); 0 takes the Firebird root's
    // DefaultDbCachePages, which is where the program's cache size is decided.
    void setPageBuffers(int pages) { m_pageBuffers = pages; }
    int pageBuffers() const { return m_pageBuffers; }
    // For the service manager (backups), which attaches on its own.
    QString password() const { return m_password; }

    // Attaches; throws DbError with the engine's text (missing file, not a database...).
    void open();
    // Releases every statement and transaction on the connection (active work is
    // rolled back), then detaches. Safe to call when closed.
    void close();
    bool isOpen() const { return m_attachment != nullptr; }
    // Makes the statement running on this connection fail with "operation was cancelled" (the
    // engine's isc_cancelled); the connection and its transactions stay usable. Meant to be called
    // from another thread than the one waiting on the statement, while the connection is open.
    // Does nothing when the connection is closed or nothing runs.
    void cancelOperation();
    // Whether an error is the one a cancelled statement ends with.
    static bool isCancellation(const DbError& error);

    // CREATE DATABASE with default character set WIN1251, dialect 3, page size 8192.
    static void createDatabase(const QString& path, const QString& user, const QString& password);

    // For the layer's own classes.
    Firebird::IAttachment* attachment() const { return m_attachment; }
    // Clients may outlive the object: unregistering from a destroyed database is a no-op.
    static void registerClient(const Database* db, DbClient* client);
    static void unregisterClient(const Database* db, DbClient* client);

private:
    QString m_name;
    QString m_user = QStringLiteral("SYSDBA");
    QString m_password;
    int m_pageBuffers = 0;
    Firebird::IAttachment* m_attachment = nullptr;
};

// Something that holds engine handles belonging to a connection: it must drop
// them before the connection goes away.
class DbClient {
public:
    virtual ~DbClient() = default;
    // Called before detach (statements first, transactions last).
    virtual void releaseHandles() = 0;
    // Lower runs first on close.
    virtual int releaseOrder() const { return 0; }
};

} // namespace zelvo::db
