/*
 * Appends lines to the exchange log and mails the log file. Write reopens the file in append mode
 * for every line and reports a failed open, write or close through the sink. MailExchangeLog
 * returns false at once when the file does not exist. Otherwise it notes the attempt in the log,
 * sends the file as an attachment over SMTP and reports success on the pane.
 */
#include "exchange/ExchangeLog.h"

#include "core/Locale.h"
#include "exchange/ExchangeSink.h"
#include "platform/net/ExchangeText.h"
#include "platform/text/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

namespace zelvo::exchange {

ExchangeLog::ExchangeLog(QString programDir, bool logOn, ExchangeSink* sink)
    : m_programDir(std::move(programDir)), m_logOn(logOn), m_sink(sink)
{}

QString ExchangeLog::FilePath() const
{
    return QDir(m_programDir).filePath(QString::fromLatin1(kLogFileName));
}

void ExchangeLog::Write(const QString& text) const
{
    if (!m_logOn)
        return;
    QFile file(FilePath());
    const QByteArray bytes = cp1251::encode(text) + "\r\n";
    // Each step runs only if the previous ones succeeded; the file is closed even after a failed
    // write, and an error left after closing also counts as a failure.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append);
    ok = ok && file.write(bytes) == bytes.size();
    if (file.isOpen())
        file.close();
    ok = ok && file.error() == QFileDevice::NoError;
    if (!ok && m_sink)
        m_sink->ShowLogError(QStringLiteral("Ошибка создания лога"));
}

bool MailExchangeLog(const ExchangeLog& log, const MailSettings& mail, int clientId, ExchangeSink* sink,
                     const std::function<void()>& pump)
{
    net::SmtpClient client(mail.smtp);
    // Without a pump the client is left with whatever it does by default.
    if (pump)
        client.SetPumpCallback(pump);
    const QString path = log.FilePath();
    if (!QFileInfo::exists(path))
        return false;
    log.Write(QStringLiteral("Попытка отправки Loga по Mail ") + QString::fromLatin1(kLogFileName));
    const QString id = QString::number(clientId);
    net::MailMessage message;
    message.bodyLines = net::DelimitedParts(QStringLiteral("Log от ") + id, QLatin1Char(','));
    message.from = mail.mailFrom;
    message.to = mail.mailTo;
    message.subject = QStringLiteral("Log от") + id;
    message.attachmentPath = path;
    try {
        client.Send(message);
    } catch (const std::exception& e) {
        // The failure reaches only the log; the caller learns of it through the false result.
        log.Write(QStringLiteral("Ошибка соединения с MAil.\r") + QString::fromUtf8(e.what()));
        return false;
    }
    if (sink)
        sink->AddPaneLine(QStringLiteral("Log отправлен ") + core::FormatTime(QTime::currentTime()));
    return true;
}

} // namespace zelvo::exchange
