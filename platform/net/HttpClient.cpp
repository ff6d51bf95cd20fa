/*
 * Performs HTTP GETs through libcurl with basic authentication, an optional HTTP proxy, and limits
 * on answer size and stalled transfers, streaming each body into a sink. HttpClient owns one Impl
 * whose easy handle is reused for every request, so cookies persist. Perform splits baseUrl plus
 * the request into an origin and a raw request target, sets options, runs RunTransfer with the
 * pump and cancel flag, and turns failed codes and non-2xx statuses into NetError. OnHeader and
 * OnBody share an Exchange: the status recorded from headers decides whether body bytes reach the
 * sink. DownloadUrlToFile reuses these callbacks with its own handles, follows redirects, and
 * writes through QSaveFile.
 */
#include "platform/net/HttpClient.h"

#include "platform/net/CurlTransfer.h"
#include "platform/text/Cp1251.h"

#include <QFile>
#include <QSaveFile>

#include <curl/curl.h>

namespace zelvo::net {
namespace {

constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
constexpr char kAccept[] = "Accept: text/html, */*";

// toStdString yields UTF-8.
std::string Utf8(const QString& s)
{
    return s.toStdString();
}

// The address splits into what libcurl connects to ("scheme://host:port/")
// and the request target that goes on the request line untouched.
struct SplitAddress {
    QByteArray origin; // scheme://authority/
    QByteArray target; // /path?query, or the whole address in proxy form
    bool plainHttp = false;
};

SplitAddress Split(const QByteArray& full, bool viaProxy)
{
    const qsizetype schemeEnd = full.indexOf("://");
    if (schemeEnd <= 0)
        throw NetError("Неверный адрес сервера: " + Utf8(cp1251::decode(full)));
    const QByteArray scheme = full.left(schemeEnd).toLower();
    if (scheme != "http" && scheme != "https")
        throw NetError("Неверный адрес сервера: " + Utf8(cp1251::decode(full)));
    qsizetype authEnd = schemeEnd + 3;
    // The authority ends at the first /, ? or # after "://", or at the end of the address.
    while (authEnd < full.size() && full[authEnd] != '/' && full[authEnd] != '?' && full[authEnd] != '#')
        ++authEnd;
    SplitAddress a;
    a.plainHttp = scheme == "http";
    a.origin = full.left(authEnd) + "/";
    a.target = full.mid(authEnd);
    if (!a.target.startsWith('/'))
        a.target.prepend('/');
    // A plain-HTTP proxy wants the absolute address on the request line.
    if (viaProxy && a.plainHttp)
        a.target = full.left(authEnd) + a.target;
    return a;
}

// Control bytes on the request line would let a value inject headers.
void CheckTarget(const QByteArray& target)
{
    // Bytes 0x80 and above pass, so Windows-1251 text in the target is allowed.
    for (char c : target) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            throw NetError("Недопустимый символ в запросе: код " + std::to_string(u));
    }
}

// Owns the header list and frees it when Perform returns; each append may return a new head.
struct Slist {
    curl_slist* list = nullptr;
    ~Slist() { curl_slist_free_all(list); }
    void Add(const char* s) { list = curl_slist_append(list, s); }
};

// State of one transfer, shared by the header and body callbacks.
struct Exchange {
    QByteArray statusLine;
    long status = 0;
    qint64 received = 0;
    qint64 maxBytes = 0; // 0: no bound
    bool tooLarge = false;
    std::function<bool(const char*, size_t)> sink;
    // Points at Impl::progress so a callback set between requests is seen; null in
    // DownloadUrlToFile.
    const std::function<void(qint64)>* progress = nullptr;

    bool Success() const { return status >= 200 && status < 300; }
};

size_t OnHeader(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* x = static_cast<Exchange*>(userdata);
    // Returning the full count tells libcurl the header was consumed.
    const size_t n = size * count;
    const QByteArray line(buffer, qsizetype(n));
    // Each new response (after a proxy's 407, say) starts with its status line.
    if (line.startsWith("HTTP/")) {
        x->statusLine = line.trimmed();
        const QList<QByteArray> parts = x->statusLine.split(' ');
        // Status is the second space-separated word, so "HTTP/1.1 404 Not Found" gives 404; a line
        // without one gives 0.
        x->status = parts.size() > 1 ? parts[1].toLong() : 0;
    }
    return n;
}

size_t OnBody(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* x = static_cast<Exchange*>(userdata);
    const size_t n = size * count;
    // The body of an error answer (a redirect page, say) never reaches the file.
    if (!x->Success())
        return n;
    // Checked before the sink sees the chunk. With maxBytes 100, received 90 and a 20-byte chunk,
    // tooLarge is set. Returning 0 makes libcurl stop with a write error that LimitErrorText
    // reports as the size limit.
    if (x->maxBytes > 0 && x->received + qint64(n) > x->maxBytes) {
        x->tooLarge = true;
        return 0;
    }
    // A short write in the sink also stops the transfer, and the library's own error text is
    // reported.
    if (x->sink && !x->sink(buffer, n))
        return 0;
    x->received += qint64(n);
    if (x->progress && *x->progress)
        (*x->progress)(x->received);
    return n;
}

// The server's own status line is preferred; otherwise a text is made from the bare code.
NetError StatusError(const Exchange& x)
{
    if (!x.statusLine.isEmpty())
        return NetError(Utf8(cp1251::decode(x.statusLine)), x.status);
    return NetError("HTTP " + std::to_string(x.status), x.status);
}

const char kCancelled[] = "Операция прервана";

// A transfer slower than 1 byte per second for stallSeconds ends with CURLE_OPERATION_TIMEDOUT,
// and 0 switches the check off. maxBytes is copied so OnBody can enforce it.
void ApplyLimits(CURL* easy, Exchange& x, const TransferLimits& limits)
{
    x.maxBytes = limits.maxBytes;
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.stallSeconds > 0 ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(limits.stallSeconds));
}

// The library's own texts say little to a pharmacist; the two bounds get ours.
std::string LimitErrorText(CURLcode code, const Exchange& x, const TransferLimits& limits, const char* errorBuffer)
{
    if (x.tooLarge)
        return "Ответ сервера больше " + std::to_string(limits.maxBytes / (1024 * 1024)) + " МБ: прием прерван";
    if (code == CURLE_OPERATION_TIMEDOUT && limits.stallSeconds > 0)
        return "Сервер не передает данные " + std::to_string(limits.stallSeconds) + " с: прием прерван";
    return detail::CurlErrorText(code, errorBuffer);
}

} // namespace

QByteArray WithoutCredentials(const QByteArray& url)
{
    const qsizetype schemeEnd = url.indexOf("://");
    const qsizetype start = schemeEnd < 0 ? 0 : schemeEnd + 3;
    qsizetype authEnd = start;
    while (authEnd < url.size() && url[authEnd] != '/' && url[authEnd] != '?' && url[authEnd] != '#')
        ++authEnd;
    const qsizetype at = url.lastIndexOf('@', authEnd - 1);
    if (at < start)
        return url;
    return url.left(start) + url.mid(at + 1);
}

namespace {} // namespace

struct HttpClient::Impl {
    HttpSettings settings;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::function<void()> pump;
    std::function<void(qint64)> progress;
    // Stays set until ResetCancel, so each later Perform aborts before connecting.
    bool cancelled = false;
    // A pump that runs an event loop could call Perform again. This flag makes such a nested call
    // throw instead of reusing the busy handle.
    bool busy = false;
    // libcurl writes transfer error details here. Perform empties it first so a stale message is
    // not reported.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    Impl()
    {
        detail::EnsureCurlGlobal();
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (!easy || !multi)
            throw NetError("Не удалось инициализировать HTTP-клиент");
        // One cookie engine for the client's whole life: the easy handle is
        // reused for every request and keeps its cookies.
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }

    ~Impl()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }

    void Perform(const QByteArray& request, std::function<bool(const char*, size_t)> sink)
    {
        if (busy)
            throw NetError("Предыдущий запрос еще не завершен");
        busy = true;
        struct Busy {
            bool& b;
            ~Busy() { b = false; }
        } busyGuard{busy};

        const bool viaProxy = settings.proxy.usingProxy;
        // baseUrl and request are joined byte by byte, so request carries the path and query.
        const SplitAddress a = Split(settings.baseUrl + request, viaProxy);
        CheckTarget(a.target);

        Exchange x;
        x.sink = std::move(sink);
        x.progress = &progress;
        ApplyLimits(easy, x, settings.limits);

        Slist headers;
        headers.Add(kAccept);
        const QByteArray credentials = settings.userName + ':' + settings.password;

        errorBuffer[0] = 0;
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_URL, a.origin.constData());
        // The target is sent as given, with no normalisation of path or query.
        curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, a.target.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERPWD, credentials.constData());
        // Redirects are not followed. A 3xx answer is non-2xx, so its body is dropped and
        // StatusError is thrown.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);

        QByteArray proxyUser, proxyPassword;
        if (viaProxy) {
            curl_easy_setopt(easy, CURLOPT_PROXY, settings.proxy.server.constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPORT, long(settings.proxy.port));
            curl_easy_setopt(easy, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
            if (!settings.proxy.user.isEmpty()) {
                // More than one method allowed: libcurl first asks without
                // credentials and answers only the proxy's own demand.
                proxyUser = settings.proxy.user;
                proxyPassword = settings.proxy.password;
                curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxyUser.constData());
                curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
                curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
            } else {
                // The reused handle would otherwise keep a previous request's proxy credentials.
                curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, nullptr);
                curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, nullptr);
            }
        } else {
            // "" switches off proxies from the environment as well.
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
        }

        detail::TransferHooks hooks;
        hooks.pump = pump;
        hooks.cancelled = [this] { return cancelled; };
        const CURLcode code = detail::RunTransfer(multi, easy, hooks);
        // The header list and x are destroyed when Perform returns, while the easy handle lives
        // on, so these pointers are cleared.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);

        // Abort counts as cancellation only when the flag is set.
        if (code == CURLE_ABORTED_BY_CALLBACK && cancelled)
            throw NetError(kCancelled);
        if (code != CURLE_OK)
            throw NetError(LimitErrorText(code, x, settings.limits, errorBuffer), x.status, int(code));
        long status = 0;
        // libcurl's final response code replaces the parsed one; statusLine still comes from the
        // last header block seen.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != x.status)
            x.status = status;
        if (!x.Success())
            throw StatusError(x);
    }
};

// Impl is built first and throws NetError when libcurl cannot be initialised.
HttpClient::HttpClient(HttpSettings settings) : d(std::make_unique<Impl>())
{
    d->settings = std::move(settings);
}

HttpClient::~HttpClient() = default;

void HttpClient::SetSettings(const HttpSettings& settings)
{
    d->settings = settings;
}

const HttpSettings& HttpClient::Settings() const
{
    return d->settings;
}

void HttpClient::SetPumpCallback(std::function<void()> pump)
{
    d->pump = std::move(pump);
}

void HttpClient::SetProgressCallback(std::function<void(qint64)> progress)
{
    d->progress = std::move(progress);
}

// Only sets the flag. A running transfer notices it after its next pump tick, about every 15 ms.
void HttpClient::Cancel()
{
    d->cancelled = true;
}

void HttpClient::ResetCancel()
{
    d->cancelled = false;
}

bool HttpClient::IsCancelled() const
{
    return d->cancelled;
}

void HttpClient::GetToFile(const QByteArray& request, const QString& path, FileMode mode)
{
    QFile file(path);
    // Create truncates an existing file, and any other mode appends to it.
    const QIODevice::OpenMode how = mode == FileMode::Create ? QIODevice::WriteOnly | QIODevice::Truncate
                                                             : QIODevice::WriteOnly | QIODevice::Append;
    if (!file.open(how))
        throw NetError("Не удается создать файл " + Utf8(path) + ": " + Utf8(file.errorString()));
    // Bytes are written as they arrive, so after a failure the file keeps what was received.
    GetToDevice(request, file);
}

void HttpClient::GetToDevice(const QByteArray& request, QIODevice& device)
{
    // A short write returns false, which stops the transfer.
    d->Perform(request, [&device](const char* data, size_t n) { return device.write(data, qint64(n)) == qint64(n); });
}

QByteArray HttpClient::Get(const QByteArray& request)
{
    QByteArray body;
    d->Perform(request, [&body](const char* data, size_t n) {
        body.append(data, qsizetype(n));
        return true;
    });
    return body;
}

QByteArray HttpClient::Url(const QByteArray& request) const
{
    // Gives the address for display, with credentials removed from the base.
    return WithoutCredentials(d->settings.baseUrl) + request;
}

QList<QByteArray> HttpClient::Cookies() const
{
    QList<QByteArray> out;
    curl_slist* list = nullptr;
    // libcurl returns a copy of its cookie list, one cookie per line, which is freed here.
    if (curl_easy_getinfo(d->easy, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (curl_slist* p = list; p; p = p->next)
            out.append(QByteArray(p->data));
        curl_slist_free_all(list);
    }
    return out;
}

bool DownloadUrlToFile(const QByteArray& url, const QString& path, const std::function<void()>& pump,
                       QString* errorText, const TransferLimits& limits)
{
    detail::EnsureCurlGlobal();
    auto fail = [&](const QString& why) {
        QFile::remove(path);
        if (errorText)
            *errorText = why;
        return false;
    };

    // QSaveFile writes to a temporary file and replaces path only on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    struct Handles {
        CURL* e;
        CURLM* m;
        ~Handles()
        {
            if (e)
                curl_easy_cleanup(e);
            if (m)
                curl_multi_cleanup(m);
        }
    } handles{easy, multi};
    if (!easy || !multi)
        return fail(QStringLiteral("Не удалось инициализировать загрузку"));

    Exchange x;
    x.sink = [&file](const char* data, size_t n) { return file.write(data, qint64(n)) == qint64(n); };
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // An address fetched over TLS must not be redirected to plain text.
    const bool secure = url.left(8).toLower() == "https://";
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    ApplyLimits(easy, x, limits);
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // At most 10 redirects are followed, each limited to the protocols allowed above.
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);

    detail::TransferHooks hooks;
    hooks.pump = pump;
    // No cancel hook is given, so this download runs to the end or to an error.
    const CURLcode code = detail::RunTransfer(multi, easy, hooks);
    if (code != CURLE_OK)
        return fail(QString::fromStdString(LimitErrorText(code, x, limits, errorBuffer)));
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // The status is checked here as well, since with redirects followed only the final answer
    // counts.
    if (status < 200 || status >= 300)
        return fail(QString::fromStdString(StatusError(x).what()));
    // Committed only after a successful transfer and a 2xx status.
    if (!file.commit())
        return fail(file.errorString());
    if (errorText)
        errorText->clear();
    return true;
}

} // namespace zelvo::net
