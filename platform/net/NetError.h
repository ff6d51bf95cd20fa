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
    explicit NetError(const std::string& text, long status = 0, int transferCode = 0)
        : Error(QString::fromStdString(text)), m_status(status), m_transferCode(transferCode)
    {}
    // HTTP status of the answer when one arrived, else 0.
    long Status() const { return m_status; }
    // The transfer library's result code (CURLcode) when it failed, else 0.
    int TransferCode() const { return m_transferCode; }

private:
    long m_status;
    int m_transferCode;
};

} // namespace zelvo::net
