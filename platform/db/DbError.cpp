/*
 * Keeps the engine's message together with its SQL code, first GDS code and every status code.
 */
#include "platform/db/DbError.h"

#include <utility>

namespace zelvo::db {

DbError::DbError(const QString& message, int sqlCode, int gdsCode, QList<int> gdsCodes)
    : Error(message), m_sqlCode(sqlCode), m_gdsCode(gdsCode), m_gdsCodes(std::move(gdsCodes))
{}

} // namespace zelvo::db
