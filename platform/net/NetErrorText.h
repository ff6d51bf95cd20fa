#pragma once
// What a network failure means to the person at the workstation: a Russian
// sentence first, then the transfer library's or the server's own text.
#include "platform/net/NetError.h"

#include <QString>

namespace zelvo::net {

enum class NetFailure {
    Other,
    CannotConnect, // nobody answers at that address and port
    Timeout,
    NameNotFound, // the server's name does not resolve
    Tls,          // the secure connection could not be set up or checked
    HttpStatus,   // the server answered, with an error status
};

NetFailure ClassifyNetError(const NetError& error);

// The sentence alone; empty for failures without one of their own.
QString NetFailureSentence(const NetError& error);

// The sentence, an empty line, and the technical text (the technical text
// alone when there is no sentence).
QString NetErrorText(const NetError& error);

} // namespace zelvo::net
