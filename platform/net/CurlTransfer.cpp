/*
 * Drives one configured libcurl easy handle to completion on the calling thread through a multi
 * handle, alternating socket polling with the caller's pump and cancellation hooks. It also holds
 * the one-time global libcurl initialisation and the choice of error text. Attached removes the
 * easy handle from the multi handle on every way out of RunTransfer.
 */
#include "platform/net/CurlTransfer.h"

#include <chrono>

namespace zelvo::net::detail {

void EnsureCurlGlobal()
{
    // A function-local static is initialised exactly once, even with concurrent first calls.
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

namespace {

// Detaches the easy handle however the loop is left, a throwing pump included.
struct Attached {
    CURLM* multi;
    CURL* easy;
    ~Attached() { curl_multi_remove_handle(multi, easy); }
};

} // namespace

// Cancellation is checked before the handle is attached. Each pass performs, then returns this
// handle's result once it is done. Otherwise it polls only for what is left of the 15 ms tick: 10
// ms after the last pump it waits 5 ms.
CURLcode RunTransfer(CURLM* multi, CURL* easy, const TransferHooks& hooks)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kTick = std::chrono::milliseconds(15);

    if (hooks.cancelled && hooks.cancelled())
        return CURLE_ABORTED_BY_CALLBACK;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    Attached attached{multi, easy};

    auto lastPump = Clock::now();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            return CURLE_FAILED_INIT;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            // Completion messages for other handles on the same multi handle are read and dropped.
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                return msg->data.result;
        }
        const auto since = Clock::now() - lastPump;
        const int waitMs =
            since >= kTick ? 0 : int(std::chrono::duration_cast<std::chrono::milliseconds>(kTick - since).count());
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        if (Clock::now() - lastPump >= kTick) {
            lastPump = Clock::now();
            if (hooks.pump)
                hooks.pump();
            if (hooks.cancelled && hooks.cancelled())
                return CURLE_ABORTED_BY_CALLBACK;
        }
    }
}

std::string CurlErrorText(CURLcode code, const char* errorBuffer)
{
    if (errorBuffer && *errorBuffer)
        return errorBuffer;
    return curl_easy_strerror(code);
}

} // namespace zelvo::net::detail
