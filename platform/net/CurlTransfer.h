#pragma once
// Internal: runs one libcurl transfer on the calling thread through a multi
// handle, giving the caller's event pump a turn every 15 ms so the window
// stays alive while the network is slow.
#include <curl/curl.h>

#include <functional>
#include <string>

namespace zelvo::net::detail {

// Process-wide libcurl initialisation, done once before the first handle.
void EnsureCurlGlobal();

struct TransferHooks {
    std::function<void()> pump;      // called about every 15 ms while waiting
    std::function<bool()> cancelled; // polled after every pump
};

// Runs easy (already configured) to its end on multi. Returns the transfer's
// result; CURLE_ABORTED_BY_CALLBACK when cancelled.
CURLcode RunTransfer(CURLM* multi, CURL* easy, const TransferHooks& hooks);

// Text for a failed transfer: the handle's error buffer when filled, else the
// library's generic text for the code.
std::string CurlErrorText(CURLcode code, const char* errorBuffer);

} // namespace zelvo::net::detail
