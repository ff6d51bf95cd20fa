#pragma once
// The one exception type of the database layer: it carries the engine's own
// text (decoded from the connection's code page) so that windows can show it.
#include "platform/base/Error.h"

namespace zelvo::db {

class DbError : public Error {
public:
    explicit DbError(const QString& message, int sqlCode = 0, int gdsCode = 0);
    int sqlCode() const { return m_sqlCode; }
    int gdsCode() const { return m_gdsCode; }

private:
    int m_sqlCode;
    int m_gdsCode;
};

} // namespace zelvo::db
