#pragma once

#include <QString>

#include <stdexcept>

namespace zelvo::reports {

// Errors of the report functions and the report store; the message is shown to the user as is.
class ReportsError : public std::runtime_error {
public:
    explicit ReportsError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace zelvo::reports
