#pragma once
// A warehouse that lives in memory, for tests of the invoice hand-over: it accepts only the
// statements the real warehouse package offers, word for word, hands out keys as its sequences
// would, keeps every row it was given, and can be told to fail at a given call.
#include "platform/warehouse/Warehouse.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace zelvo::warehouse {

class WarehouseDouble final : public Connection {
public:
    struct Call {
        QString sql;
        Params params;
    };

    void setLogin(const QString& server, const QString& user, const QString& password) override;
    void execute(const QString& sql, const Params& params) override;
    QVariantMap selectRow(const QString& sql, const Params& params) override;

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

    // The warehouse's statements.
    static const QString kHeadSequence;
    static const QString kLineSequence;
    static const QString kInsertHead;
    static const QString kInsertLine;
    static const QString kReadHead;

private:
    void received(const QString& sql, const Params& params);
    qlonglong m_nextHead = 1000;
    qlonglong m_nextLine = 5000;
};

} // namespace zelvo::warehouse
