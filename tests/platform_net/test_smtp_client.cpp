/*
 * Sends mail through SmtpClient to a local SMTP server process and checks the files that server
 * stores in a temporary directory: a numbered folder per accepted message with subject, body, body
 * charset, attachments, envelope and raw message, plus an auth.log of login attempts. SetUp starts
 * the server with the one user and password it accepts, Settings points a client at the port that
 * server reports, and Saved turns a message number and file name into a path. The tests send an
 * order and then a log mail over one client, try a wrong password, put CR LF into a subject and
 * demand TLS from a server that offers no STARTTLS.
 */
#include "platform/net/ExchangeText.h"
#include "platform/net/SmtpClient.h"
#include "platform/text/Cp1251.h"
#include "tests/support/NetServers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvo::net;
using namespace zelvo::net::test;

namespace {

class Smtp : public ::testing::Test {
protected:
    // Runs before every test, so each test gets a fresh server writing into its own empty mail
    // directory and message numbers start again at 1.
    void SetUp() override
    {
        // Ends the test before the server starts if the temporary directory could not be made,
        // since the server would have nowhere to store mail.
        ASSERT_TRUE(mailDir.isValid());
        // The server accepts only this user and password; Settings always sends the same user, and
        // each test chooses whether the password matches.
        server = std::make_unique<ListeningProcess>(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(ZELVO_SMTP_SERVER_PY), QStringLiteral("--dir"), mailDir.path(),
                        QStringLiteral("--user"), QStringLiteral("order@apteka.ru"), QStringLiteral("--password"),
                        QStringLiteral("pa55")});
    }

    // Builds settings from the running server (the loopback address and the port it reports), so
    // server must already exist, which SetUp guarantees.
    SmtpSettings Settings(const QByteArray& password) const
    {
        SmtpSettings s;
        s.server = QStringLiteral("127.0.0.1");
        s.port = server->Port();
        s.user = "order@apteka.ru";
        s.password = password;
        return s;
    }

    // Example: Saved(2, "subject.txt") gives mailDir/2/subject.txt, the subject of the second
    // message the server accepted.
    QString Saved(int n, const char* name) const
    {
        return QDir(mailDir.path()).filePath(QString::number(n) + '/' + QString::fromLatin1(name));
    }

    // mailDir is where the server writes messages and auth.log; work holds the files the tests
    // attach.
    QTemporaryDir mailDir;
    QTemporaryDir work;
    std::unique_ptr<ListeningProcess> server;
};

// Decodes a file the server wrote as UTF-8 so it compares directly with QString literals.
QString Utf8File(const QString& path)
{
    return QString::fromUtf8(ReadAll(path));
}

} // namespace

TEST_F(Smtp, OrderMailWithAttachmentThroughLoginAuth)
{
    // The order is encoded to CP1251 bytes, so the attachment check compares non-ASCII bytes
    // exactly and the body is expected to travel as windows-1251.
    const QByteArray order = zelvo::cp1251::encode(
        QStringLiteral("125|25.12.2008|17|125|25.12.2008|Аптека №1|Z000001|2,5|12,5|Анальгин 0,5 г|0|\r\n"
                       "125|25.12.2008|17|125|25.12.2008|Аптека №1|Z000002|1|99|Но-шпа|0|\r\n"));
    const QString file = work.filePath(QStringLiteral("O_125.txt"));
    WriteAll(file, order);

    SmtpClient client(Settings("pa55"));
    int pumps = 0;
    client.SetPumpCallback([&] { ++pumps; });
    MailMessage m;
    m.from = QStringLiteral("order@apteka.ru");
    m.to = QStringLiteral("zakaz@server.ru");
    m.subject = QStringLiteral("Заказ");
    m.bodyLines = DelimitedParts(QStringLiteral("Этот заказ сформирован автоматически"), ',');
    m.attachmentPath = file;
    // Returns once the message is handed over; the checks below read what the server stored as
    // message 1.
    client.Send(m);

    EXPECT_EQ(Utf8File(Saved(1, "subject.txt")), QStringLiteral("Заказ"));
    // CR LF becomes LF first, so only the text is compared and not the line ending the server
    // writes.
    EXPECT_EQ(Utf8File(Saved(1, "body.txt")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
              QStringLiteral("Этот\nзаказ\nсформирован\nавтоматически\n"));
    EXPECT_EQ(Utf8File(Saved(1, "body_charset.txt")), QStringLiteral("windows-1251"));
    // Raw bytes, not decoded text: the attachment must arrive exactly as written.
    EXPECT_EQ(ReadAll(Saved(1, "attachments/O_125.txt")), order);
    const QString envelope = Utf8File(Saved(1, "envelope.json"));
    // Checked by substring, so key order and other keys in the JSON do not matter; the whole
    // envelope is printed on failure.
    EXPECT_TRUE(envelope.contains(QStringLiteral("\"mail_from\": \"order@apteka.ru\""))) << envelope.toStdString();
    EXPECT_TRUE(envelope.contains(QStringLiteral("\"rcpt_tos\": [\"zakaz@server.ru\"]"))) << envelope.toStdString();
    // Exactly one LOGIN attempt so far, and it succeeded.
    EXPECT_EQ(Utf8File(QDir(mailDir.path()).filePath(QStringLiteral("auth.log"))),
              QStringLiteral("LOGIN order@apteka.ru success\n"));

    // The log mail: subject with the point's id glued on, two recipients.
    const QString log = work.filePath(QStringLiteral("Log.Log"));
    // The second send reuses the same client and message object, changing only subject, body,
    // recipients and attachment; the server stores it as message 2.
    WriteAll(log, zelvo::cp1251::encode(QStringLiteral("   Начало сеанса обмена\r\n")));
    // The number is appended with no space, so the stored subject must read exactly "Log от17".
    m.subject = QStringLiteral("Log от") + QString::number(17);
    m.bodyLines = DelimitedParts(QStringLiteral("Log от 17"), ',');
    // Two recipients in one string, the second with a display name; the envelope must list both as
    // bare addresses.
    m.to = QStringLiteral("zakaz@server.ru, Office <office@server.ru>");
    m.attachmentPath = log;
    client.Send(m);
    EXPECT_EQ(Utf8File(Saved(2, "subject.txt")), QStringLiteral("Log от17"));
    EXPECT_EQ(ReadAll(Saved(2, "attachments/Log.Log")), ReadAll(log));
    EXPECT_TRUE(Utf8File(Saved(2, "envelope.json"))
                    .contains(QStringLiteral("\"rcpt_tos\": [\"zakaz@server.ru\", \"office@server.ru\"]")));
}

TEST_F(Smtp, WrongPasswordFailsWithTheClientsText)
{
    const QString file = work.filePath(QStringLiteral("O_7.txt"));
    WriteAll(file, "7|x\r\n");
    SmtpClient client(Settings("wrong"));
    MailMessage m;
    m.from = QStringLiteral("order@apteka.ru");
    m.to = QStringLiteral("zakaz@server.ru");
    m.subject = QStringLiteral("Заказ");
    m.bodyLines = {QStringLiteral("x")};
    m.attachmentPath = file;
    // Send must throw NetError; a normal return reaches FAIL. Only a non-empty message is
    // required, not its wording.
    try {
        client.Send(m);
        FAIL() << "sent with a wrong password";
    } catch (const NetError& e) {
        EXPECT_STRNE(e.what(), "");
    }
    // No raw message for number 1: the failed login stopped the send before any data was stored.
    EXPECT_FALSE(QFileInfo::exists(Saved(1, "raw.eml")));
    EXPECT_EQ(Utf8File(QDir(mailDir.path()).filePath(QStringLiteral("auth.log"))),
              QStringLiteral("LOGIN order@apteka.ru failure\n"));
}

TEST_F(Smtp, HeaderValuesCannotInjectHeaders)
{
    SmtpClient client(Settings("pa55"));
    MailMessage m;
    m.from = QStringLiteral("order@apteka.ru");
    m.to = QStringLiteral("zakaz@server.ru");
    // A CR LF inside the subject followed by a second header line; copied into the header as is,
    // it would give the raw message a Bcc line.
    m.subject = QStringLiteral("Заказ\r\nBcc: spy@evil.ru");
    m.bodyLines = {QStringLiteral("x")};
    // No attachment path is set, so this send carries only the body.
    client.Send(m);
    const QByteArray raw = ReadAll(Saved(1, "raw.eml"));
    EXPECT_FALSE(raw.contains("\r\nBcc:")) << raw.toStdString();
}

// With TLS demanded, a server that offers no STARTTLS gets no mail at all:
// neither the password nor the order crosses the network in the clear.
TEST_F(Smtp, RequiredTlsRefusesAServerWithoutStartTls)
{
    const QString file = work.filePath(QStringLiteral("O_8.txt"));
    WriteAll(file, "8|x\r\n");
    SmtpSettings s = Settings("pa55");
    // requireTls is the only difference from a normal send.
    s.requireTls = true;
    SmtpClient client(s);
    MailMessage m;
    m.from = QStringLiteral("order@apteka.ru");
    m.to = QStringLiteral("zakaz@server.ru");
    m.subject = QStringLiteral("Заказ");
    m.bodyLines = {QStringLiteral("x")};
    m.attachmentPath = file;
    EXPECT_THROW(client.Send(m), NetError);
    EXPECT_FALSE(QFileInfo::exists(Saved(1, "raw.eml")));
    // No auth.log at all means no login was attempted, so the password never went out.
    EXPECT_FALSE(QFileInfo::exists(QDir(mailDir.path()).filePath(QStringLiteral("auth.log"))));
}
