#pragma once
#include "platform/base/Error.h"

#include <string>

namespace zelvo::net {

// Every network failure (connection, non-2xx answer, mail server refusal,
// user cancel) surfaces as this. what() is UTF-8 text meant for the user:
// the answer's status line ("HTTP/1.1 404 Not Found") or the transfer
// library's own message.
class NetError : public Error {
public:
    explicit NetError(const std::string& text, long status = 0)
        : Error(QString::fromStdString(text))
        , status_(status)
    {
    }
    // HTTP status of the answer when one arrived, else 0.
    long Status() const { return status_; }

private:
    long status_;
};

} // namespace zelvo::net
