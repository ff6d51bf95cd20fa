#pragma once
// A warehouse that lives in memory, for tests of the invoice hand-over: it accepts only the
// statements the real warehouse package offers, word for word, hands out keys as its sequences
// would, keeps every row it was given, and can be told to fail at a given call. It keeps
// transactions when told its driver can.
#include "platform/warehouse/Warehouse.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <utility>

namespace zelvo::warehouse {

class WarehouseDouble final : public Connection {
public:
    struct Call {
        QString sql;
        Params params;
    };

    void setLogin(const QString& server, const QString& user, const QString& password) override;
    void setTimeLimits(int loginSeconds, int statementSeconds) override;
    void setWaitHook(WaitHook hook) override { waitHook = std::move(hook); }
    void execute(const QString& sql, const Params& params) override;
    QVariantMap selectRow(const QString& sql, const Params& params) override;
    bool beginTransaction() override;
    void commit() override;
    void rollback() override;

    // The login last set.
    QString server, user, password;
    // Every statement received, in order (the failing one included).
    QList<Call> calls;
    // The stored heads and lines, values by parameter name without the colon.
    QList<QVariantMap> heads;
    QList<QVariantMap> lines;
    // The n-th statement (0-based, counted over execute and selectRow) fails with this text.
    int failAtCall = -1;
    QString failText = QStringLiteral("ORA-01400: cannot insert NULL");
    WarehouseError::Kind failKind = WarehouseError::Kind::Refused;
    // The n-th statement never gets an answer: the wait hook is asked until it gives up, as
    // with a server that stopped.
    int stallAtCall = -1;
    // Whether the driver can keep transactions; the commit can be made to fail too.
    bool transactions = false;
    bool failCommit = false;
    bool inTransaction = false;
    int commits = 0;
    int rollbacks = 0;
    int loginSeconds = 0, statementSeconds = 0;
    WaitHook waitHook;

    // The warehouse's statements.
    static const QString kHeadSequence;
    static const QString kLineSequence;
    static const QString kInsertHead;
    static const QString kInsertLine;
    static const QString kReadHead;

private:
    void received(const QString& sql, const Params& params);
    QList<QVariantMap> m_headsAtBegin, m_linesAtBegin;
    qlonglong m_nextHead = 1000;
    qlonglong m_nextLine = 5000;
};

} // namespace zelvo::warehouse
