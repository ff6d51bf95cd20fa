#pragma once
// The one exception type of the database layer: it carries the engine's own
// text (decoded from the connection's code page) so that windows can show it.
#include "platform/base/Error.h"

#include <QList>

namespace zelvo::db {

class DbError : public Error {
public:
    explicit DbError(const QString& message, int sqlCode = 0, int gdsCode = 0, QList<int> gdsCodes = {});
    int sqlCode() const { return m_sqlCode; }
    int gdsCode() const { return m_gdsCode; }
    // Every code of the engine's status, outermost first: the telling one
    // (a lock conflict, a string truncation) is often not the first.
    const QList<int>& gdsCodes() const { return m_gdsCodes; }

private:
    int m_sqlCode;
    int m_gdsCode;
    QList<int> m_gdsCodes;
};

} // namespace zelvo::db
