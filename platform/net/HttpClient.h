#pragma once
// HTTP client of the exchange: plain GET requests whose request line is sent
// byte for byte (Windows-1251 values are not percent-encoded), basic
// credentials on every request, cookies kept for the client's life, redirects
// never followed, anything but a 2xx answer is a failure.
#include "platform/net/NetError.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

namespace zelvo::net {

struct ProxySettings {
    bool usingProxy = false;
    QByteArray server; // host name or address
    int port = 0;
    // Offered only when the proxy asks for them (407); never sent unasked.
    QByteArray user;
    QByteArray password;
};

// Bounds on one answer, so a broken or hostile server can neither fill the
// disk nor hang a run.
struct TransferLimits {
    // The body of one answer; more ends the request with an error.
    qint64 maxBytes = qint64(512) * 1024 * 1024;
    // No byte for this many seconds ends the request with an error.
    int stallSeconds = 60;
};

// The address without "user:password@": what may be shown or logged.
QByteArray WithoutCredentials(const QByteArray& url);

struct HttpSettings {
    // "ServerName": e.g. "http://127.0.0.1:8080/". The request text is appended
    // to it as it is, so it normally ends with "/".
    QByteArray baseUrl;
    // Basic credentials as bytes (Windows-1251); both empty still sends ":".
    QByteArray userName;
    QByteArray password;
    ProxySettings proxy;
    TransferLimits limits;
};

class HttpClient {
public:
    explicit HttpClient(HttpSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetSettings(const HttpSettings& settings);
    const HttpSettings& Settings() const;

    // Called about every 15 ms while a request waits (the application passes
    // QCoreApplication::processEvents).
    void SetPumpCallback(std::function<void()> pump);
    // Called whenever body bytes arrive, with the total so far.
    void SetProgressCallback(std::function<void(qint64 bytes)> progress);

    // Makes the running request, and every later one until ResetCancel, fail
    // with NetError. Safe to call from the pump callback.
    void Cancel();
    void ResetCancel();
    bool IsCancelled() const;

    enum class FileMode { Create, Append };

    // Opens the file first (Create truncates, Append adds to the end), then
    // sends GET baseUrl + request and writes the body of a 2xx answer into
    // it. On failure the file stays as far as it got: empty, or partly
    // written when the connection broke mid-body; the body of a non-2xx answer
    // is never written.
    void GetToFile(const QByteArray& request, const QString& path, FileMode mode = FileMode::Create);
    // Same, into an already open device (several answers into one file).
    void GetToDevice(const QByteArray& request, QIODevice& device);
    // The body of a 2xx answer.
    QByteArray Get(const QByteArray& request);

    // What goes into the exchange log: baseUrl + request, without any
    // credentials written into baseUrl.
    QByteArray Url(const QByteArray& request) const;

    // The cookie engine's current cookies, in Netscape cookie-file lines.
    QList<QByteArray> Cookies() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The operating system's URL download service stand-in: fetches url (redirects
// followed, the environment's proxy settings used, no exchange credentials)
// into path. The data lands in path only when the whole download succeeded;
// otherwise path is removed, so a stale file never passes for a fresh one.
// Returns false on failure; errorText, when given, receives the reason.
// Redirects never lead from https down to http.
bool DownloadUrlToFile(const QByteArray& url, const QString& path, const std::function<void()>& pump = {},
                       QString* errorText = nullptr, const TransferLimits& limits = {});

} // namespace zelvo::net
