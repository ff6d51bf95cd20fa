#pragma once

#include "platform/base/Error.h"

namespace zelvo::reports {

// Errors of the report functions and the report store; the message is shown to the user as is.
class ReportsError : public Error {
public:
    using Error::Error;
};

} // namespace zelvo::reports
