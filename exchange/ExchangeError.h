#pragma once
// A server file that does not read as the exchange expects. The text names the
// file and the line, so the user and the log can tell which answer was bad.
#include <QString>
#include <stdexcept>

namespace zelvo::exchange {

class ExchangeInputError : public std::runtime_error {
public:
    ExchangeInputError(const QString& file, qint64 line, const QString& problem);
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace zelvo::exchange
