#pragma once
// Mail client of the exchange: one MIME message (text body plus one attached
// file) per send, LOGIN authentication, Windows-1251 subject and body.
#include "platform/net/NetError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zelvo::net {

struct SmtpSettings {
    QString server;
    int port = 25;
    // LOGIN authentication is used whenever a user is set; bytes as the
    // server expects them.
    QByteArray user;
    QByteArray password;
    // STARTTLS is used whenever the server offers it; with this on, a server
    // that does not offer it is an error instead of a mail in the clear.
    bool requireTls = false;
};

struct MailMessage {
    QString from; // "addr@host" or "Name <addr@host>"
    QString to;   // one or more addresses separated by ","
    QString subject;
    QStringList bodyLines;  // written one per line, CR LF after each
    QString attachmentPath; // attached under its own file name; empty: none
};

class SmtpClient {
public:
    explicit SmtpClient(SmtpSettings settings = {});
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    void SetSettings(const SmtpSettings& settings);
    const SmtpSettings& Settings() const;
    // Called about every 15 ms while the mail server is being waited for.
    void SetPumpCallback(std::function<void()> pump);
    void Cancel();
    void ResetCancel();

    // Connects, authenticates, sends, disconnects. Throws NetError with the
    // transfer library's text on any failure (refused login included).
    void Send(const MailMessage& message);

    // A header value as it goes into the mail: itself when plain ASCII, else a
    // Windows-1251 encoded word.
    static QByteArray EncodeHeaderText(const QString& text);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zelvo::net
