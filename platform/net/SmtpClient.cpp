/*
 * Sends one mail through the transfer library's SMTP support. Send reads the attachment, encodes
 * the body lines to Windows-1251 and builds a MIME message from a quoted-printable text part and
 * an optional base64 file part. It collects the envelope recipients and the Date, From, To and
 * Subject headers, then runs the transfer through the shared multi-handle loop, which calls the
 * pump and polls the cancel flag. Settings, the pump and the cancel flag live in Impl and persist
 * between sends, and a busy flag refuses a second Send while one runs.
 */
#include "platform/net/SmtpClient.h"

#include "platform/net/CurlTransfer.h"
#include "platform/text/Cp1251.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <curl/curl.h>

namespace zelvo::net {
namespace {

// Header values come from settings the user typed: a line break in them
// would start a header of its own.
QString OneLine(const QString& s)
{
    QString out = s;
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out.trimmed();
}

// Only printable ASCII passes: a control character (tab included) or anything above '~' sends the
// text through an encoded word instead.
bool IsAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7E || c.unicode() < 0x20)
            return false;
    return true;
}

// "Name <addr>" -> addr; a bare address is itself.
QString EnvelopeAddress(const QString& text)
{
    // The last '<' and the last '>' are used, so "Name <a@b>" gives "a@b". Without a '>' after the
    // '<', the whole trimmed text is taken as the address.
    const QString s = OneLine(text);
    const qsizetype lt = s.lastIndexOf(u'<');
    const qsizetype gt = s.lastIndexOf(u'>');
    if (lt >= 0 && gt > lt)
        return s.mid(lt + 1, gt - lt - 1).trimmed();
    return s;
}

QByteArray AddressHeader(const QString& text)
{
    const QString s = OneLine(text);
    const qsizetype lt = s.lastIndexOf(u'<');
    // lt > 0 means a name precedes the bracket. The name goes through EncodeHeaderText while the
    // "<addr>" part is kept as Latin-1. A text that starts with '<' or has none is written as it
    // is.
    if (lt > 0) {
        const QString name = s.left(lt).trimmed();
        return SmtpClient::EncodeHeaderText(name) + " " + s.mid(lt).toLatin1();
    }
    return s.toLatin1();
}

QByteArray RfcDate(const QDateTime& when)
{
    // Built by hand: strftime's names follow the process locale.
    static const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = when.date();
    const QTime t = when.time();
    // The offset is in minutes. For example, +10800 s is 180 and is written +0300, and -19800 s is
    // -330 and is written -0530.
    const int offset = when.offsetFromUtc() / 60;
    char buf[64];
    // dayOfWeek runs from 1 (Monday) to 7, and month from 1 to 12, hence the minus one on each
    // index.
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[d.dayOfWeek() - 1], d.day(),
                  kMonths[d.month() - 1], d.year(), t.hour(), t.minute(), t.second(), offset < 0 ? '-' : '+',
                  std::abs(offset) / 60, std::abs(offset) % 60);
    return buf;
}

// Owns a curl_slist and frees it on scope exit, so a throw anywhere in Send after a list was
// started still releases it. The lists live until Send returns, past the transfer that reads them.
struct Slist {
    curl_slist* list = nullptr;
    ~Slist() { curl_slist_free_all(list); }
    void Add(const QByteArray& s) { list = curl_slist_append(list, s.constData()); }
};

} // namespace

// An all-ASCII subject passes unchanged. One with Cyrillic letters becomes
// "=?windows-1251?B?...?=" with its Windows-1251 bytes in base64. Line breaks are turned into
// spaces before either.
QByteArray SmtpClient::EncodeHeaderText(const QString& text)
{
    const QString s = OneLine(text);
    if (IsAscii(s))
        return s.toLatin1();
    return "=?windows-1251?B?" + cp1251::encode(s).toBase64() + "?=";
}

struct SmtpClient::Impl {
    SmtpSettings settings;
    std::function<void()> pump;
    bool cancelled = false;
    bool busy = false;
};

SmtpClient::SmtpClient(SmtpSettings settings) : d(std::make_unique<Impl>())
{
    d->settings = std::move(settings);
    // The library's global initialisation is done at construction, before Send makes any easy or
    // multi handle.
    detail::EnsureCurlGlobal();
}

SmtpClient::~SmtpClient() = default;

void SmtpClient::SetSettings(const SmtpSettings& settings)
{
    d->settings = settings;
}

const SmtpSettings& SmtpClient::Settings() const
{
    return d->settings;
}

void SmtpClient::SetPumpCallback(std::function<void()> pump)
{
    d->pump = std::move(pump);
}

void SmtpClient::Cancel()
{
    d->cancelled = true;
}

void SmtpClient::ResetCancel()
{
    d->cancelled = false;
}

void SmtpClient::Send(const MailMessage& message)
{
    // The pump callback runs while a transfer is in progress and may call Send again. That nested
    // call throws here instead of starting a second transfer on the same client. The guard clears
    // the flag on every exit, normal or thrown.
    if (d->busy)
        throw NetError("Предыдущая отправка еще не завершена");
    d->busy = true;
    struct Busy {
        bool& b;
        ~Busy() { b = false; }
    } busyGuard{d->busy};

    QByteArray attachment;
    QByteArray attachmentName;
    if (!message.attachmentPath.isEmpty()) {
        QFile file(message.attachmentPath);
        // The attachment is read whole before any handle is made, so a file that cannot be opened
        // fails without contacting the server.
        if (!file.open(QIODevice::ReadOnly))
            throw NetError("Не удается открыть файл " + message.attachmentPath.toStdString() + ": " +
                           file.errorString().toStdString());
        attachment = file.readAll();
        attachmentName = cp1251::encode(QFileInfo(message.attachmentPath).fileName());
    }

    QByteArray body;
    for (const QString& line : message.bodyLines)
        body += cp1251::encode(line) + "\r\n";

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    // The mime handle is made only when the easy handle exists. Handles frees whatever was made,
    // the mime structure before the easy handle it was made from.
    curl_mime* mime = easy ? curl_mime_init(easy) : nullptr;
    struct Handles {
        CURL* e;
        CURLM* m;
        curl_mime* mime;
        ~Handles()
        {
            if (mime)
                curl_mime_free(mime);
            if (e)
                curl_easy_cleanup(e);
            if (m)
                curl_multi_cleanup(m);
        }
    } handles{easy, multi, mime};
    if (!easy || !multi || !mime)
        throw NetError("Не удалось инициализировать почтовый клиент");

    curl_mimepart* text = curl_mime_addpart(mime);
    curl_mime_data(text, body.constData(), size_t(body.size()));
    curl_mime_type(text, "text/plain; charset=windows-1251");
    curl_mime_encoder(text, "quoted-printable");
    if (!message.attachmentPath.isEmpty()) {
        curl_mimepart* file = curl_mime_addpart(mime);
        curl_mime_data(file, attachment.constData(), size_t(attachment.size()));
        curl_mime_filename(file, attachmentName.constData());
        curl_mime_type(file, "text/plain; charset=windows-1251");
        // base64 keeps the file's bytes and CR LF exactly.
        curl_mime_encoder(file, "base64");
    }

    Slist recipients;
    QStringList to;
    // Recipients are split on commas, and a part whose address comes out empty after trimming is
    // dropped from both the envelope and the To header. For example, "a@x, , Name <b@y>" gives
    // envelope recipients <a@x> and <b@y>.
    for (const QString& part : message.to.split(u',', Qt::SkipEmptyParts)) {
        const QString address = EnvelopeAddress(part);
        if (!address.isEmpty()) {
            recipients.Add("<" + address.toLatin1() + ">");
            to << OneLine(part);
        }
    }
    // With no usable recipient, Send throws before connecting.
    if (!recipients.list)
        throw NetError("Не указан адрес получателя");
    const QByteArray from = "<" + EnvelopeAddress(message.from).toLatin1() + ">";

    Slist headers;
    // For an SMTP transfer with MIME data, the library writes these lines as the mail's own header
    // lines.
    headers.Add("Date: " + RfcDate(QDateTime::currentDateTime()));
    headers.Add("From: " + AddressHeader(message.from));
    QByteArray toHeader = "To: ";
    for (qsizetype i = 0; i < to.size(); ++i)
        toHeader += (i ? ", " : "") + AddressHeader(to[i]);
    headers.Add(toHeader);
    headers.Add("Subject: " + EncodeHeaderText(message.subject));

    // The server text is flattened to one line so that a typed line break cannot reach the URL.
    const QByteArray url =
        "smtp://" + OneLine(d->settings.server).toLatin1() + ":" + QByteArray::number(d->settings.port);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Only the smtp scheme is allowed for this transfer.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L);
    // TRY upgrades with STARTTLS when the server offers it and otherwise sends in the clear. ALL
    // fails instead of sending in the clear.
    curl_easy_setopt(easy, CURLOPT_USE_SSL, long(d->settings.requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    // A mail server that stops answering must not hold the run for ever.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than 1 byte per second for 120 seconds ends the transfer with a timeout error.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 120L);
    if (!d->settings.user.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, d->settings.user.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, d->settings.password.constData());
        // LOGIN is the only mechanism offered whenever a user is set. Without a user, no
        // credentials are sent at all.
        curl_easy_setopt(easy, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, recipients.list);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);

    detail::TransferHooks hooks;
    hooks.pump = d->pump;
    // The flag is read on each poll, so a Cancel made from the pump stops the running transfer.
    hooks.cancelled = [this] { return d->cancelled; };
    const CURLcode code = detail::RunTransfer(multi, easy, hooks);
    // An abort while the flag is set is reported as the user's cancel, with no transfer code. Any
    // other failure carries the library's code, which ClassifyNetError uses to pick a sentence.
    if (code == CURLE_ABORTED_BY_CALLBACK && d->cancelled)
        throw NetError("Операция прервана");
    if (code != CURLE_OK)
        throw NetError(detail::CurlErrorText(code, errorBuffer), 0, int(code));
}

} // namespace zelvo::net
