#pragma once
// The one exception type of the database layer: it carries the engine's own
// text (decoded from the connection's code page) so that windows can show it.
#include <QString>
#include <stdexcept>

namespace zelvo::db {

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message, int sqlCode = 0, int gdsCode = 0);
    QString message() const { return m_message; }
    int sqlCode() const { return m_sqlCode; }
    int gdsCode() const { return m_gdsCode; }

private:
    QString m_message;
    int m_sqlCode;
    int m_gdsCode;
};

} // namespace zelvo::db
