#pragma once
// A server file that does not read as the exchange expects. The text names the
// file and the line, so the user and the log can tell which answer was bad.
#include "platform/base/Error.h"

namespace zelvo::exchange {

class ExchangeInputError : public Error {
public:
    ExchangeInputError(const QString& file, qint64 line, const QString& problem);
};

} // namespace zelvo::exchange
