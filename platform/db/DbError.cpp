#include "platform/db/DbError.h"

namespace zelvo::db {

DbError::DbError(const QString& message, int sqlCode, int gdsCode)
    : Error(message)
    , m_sqlCode(sqlCode)
    , m_gdsCode(gdsCode)
{
}

} // namespace zelvo::db
