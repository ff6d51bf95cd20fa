#pragma once
// The exchange log "Log.Log" in the program folder: Windows-1251, CR LF, only
// ever appended, opened and closed for every entry so it is complete up to the
// last entry even after a crash. And the mailing of that file.
#include "platform/net/SmtpClient.h"

#include <QString>

#include <functional>

namespace zelvo::exchange {

class ExchangeSink;

inline constexpr char kLogFileName[] = "Log.Log";

class ExchangeLog {
public:
    ExchangeLog(QString programDir, bool logOn, ExchangeSink* sink);

    bool LogOn() const { return m_logOn; }
    void SetLogOn(bool on) { m_logOn = on; }
    QString FilePath() const;

    // WriteExchangeLog: one line when the log is on; a file that cannot be
    // written shows "Ошибка создания лога" through the sink and the caller
    // goes on.
    void Write(const QString& text) const;

private:
    QString m_programDir;
    bool m_logOn;
    ExchangeSink* m_sink;
};

struct MailSettings {
    net::SmtpSettings smtp;
    QString mailTo;
    QString mailFrom;
};

// MailExchangeLog: mails the log file (when it exists) to the order mailbox
// with the body "Log", "от", <own point> and the subject "Log от<own point>".
// A failure is written to the log only. Returns true when the mail went out.
bool MailExchangeLog(const ExchangeLog& log, const MailSettings& mail, int clientId, ExchangeSink* sink,
                     const std::function<void()>& pump = {});

} // namespace zelvo::exchange
