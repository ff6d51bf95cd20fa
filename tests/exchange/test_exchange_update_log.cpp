#include "tests/exchange/ExchangeTestSupport.h"

#include "exchange/SelfUpdate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <zip.h>

#include <cstdlib>
#include <cstring>

using namespace zelvo;
using namespace zelvo::exchange;
using namespace zelvo::exchange::test;
using zelvo::net::test::ListeningProcess;

namespace {

// Each test here puts the update offer in place before Open(), so it is fetched in the same run.
class UpdateTest : public ExchangeFixture {
protected:
    // Holds archives that are unpacked directly, outside the program folder, so the archive itself
    // never shows up in a before/after listing.
    QTemporaryDir scratch;
    // The update address in url.txt names files/Change.zip, and the server answers that path with
    // the given archive bytes.
    void Offer(const QByteArray& archive)
    {
        Answer("url.txt", "{SERVER}/files/Change.zip\r\n");
        Answer("files/Change.zip", archive);
    }
    // Only files, sorted by name, so subfolders such as "Reports" never appear and listings taken
    // at different times compare directly.
    QStringList ProgramFolder() const { return QDir(prog.path()).entryList(QDir::Files, QDir::Name); }
};

class MailTest : public ExchangeFixture {
protected:
    // The SMTP process always accepts user "zakaz" with "pa55". The argument only sets USER_PSW,
    // so any other value makes every login fail.
    void StartMail(const QString& password = "pa55")
    {
        ASSERT_TRUE(mailDir.isValid());
        smtp = std::make_unique<ListeningProcess>(
            "/usr/bin/python3",
            QStringList{ZELVO_SMTP_SERVER_PY, "--dir", mailDir.path(), "--user", "zakaz", "--password", "pa55"});
        Set("SERVER_MAIL", "127.0.0.1");
        Set("PORT_MAIL", QString::number(smtp->Port()));
        Set("USER_MAIL", "zakaz");
        Set("USER_PSW", password);
        Set("MAIL_TO", "orders@central.test");
        Set("MAIL_FROM", "apteka@point.test");
    }
    // Mails are saved in folders numbered 1, 2, … in the order they arrive, so Saved(2, …) is a
    // file of the second mail.
    QString Saved(int n, const QString& name) const
    {
        return QDir(mailDir.path()).filePath(QString::number(n) + '/' + name);
    }
    // Splits on LF with an optional CR before it and drops empty lines, so the result does not
    // depend on how the body's lines end.
    QStringList BodyLines(int n) const
    {
        return QString::fromUtf8(ReadAll(Saved(n, "body.txt"))).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    }
    // One subfolder per received mail, so this is the number of mails delivered.
    int Mails() const { return QDir(mailDir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

    QTemporaryDir mailDir;
    std::unique_ptr<ListeningProcess> smtp;
};

} // namespace

// Only the exact lowercase "none" means "no update". "None" is taken as an address and fails, so
// the comparison is case-sensitive.
TEST_F(UpdateTest, NoneMeansNoUpdateButNoneIsAnAddress)
{
    for (const QByteArray& answer : {QByteArray("none"), QByteArray("None")}) {
        SCOPED_TRACE(answer.constData());
        // Each case gets a fresh server, so the single-request check below counts only that case's
        // requests.
        StartServer();
        Set("Log_on", "1");
        Answer("url.txt", answer + "\r\n");
        QStringList before = ProgramFolder();
        // Log_on creates or extends Log.Log during the run, so it is left out of both listings.
        before.removeAll("Log.Log");
        // Cleared so that index 1 of Texts() is the line that follows this run's opening line.
        sink.pane.clear();
        ExchangeRun& r = Open();
        const QString error = RunFailure();
        EXPECT_EQ(ReadAll(ProgramFile()), "old program");
        if (answer == "none") {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(sink.Texts().value(1), "Обновление не доступно ");
            EXPECT_TRUE(sink.Texts().contains("Прайс не получен "));
        } else {
            // Not a web address: reported, nothing fetched or unpacked, the run ends here.
            EXPECT_TRUE(error.startsWith("Обновление не загружено.\r")) << error.toStdString();
            EXPECT_EQ(sink.Texts().mid(1),
                      (QStringList{"Получен адрес обновления ", "Начало загрузки обновления программы ",
                                   "Обновление не загружено "}));
            // Only the url.txt request was made: nothing was downloaded from the bad address.
            EXPECT_EQ(server->RequestLines().size(), 1);
            EXPECT_FALSE(QFile::exists(Prog("Change.zip")));
        }
        EXPECT_FALSE(r.QuitRequested());
        QStringList after = ProgramFolder();
        after.removeAll("Log.Log");
        EXPECT_EQ(after, before);
    }
}

TEST_F(UpdateTest, FailedDownloadIsReportedAndNothingUnpacked)
{
    StartServer();
    Answer("url.txt", "{SERVER}/files/Missing.zip\r\n");
    // A stale archive from an earlier update must not be unpacked when the new download fails, so
    // no Zelvo.new appears.
    WriteAll(Prog("Change.zip"), Zip({{"Zelvo.new", "stale"}})); // left by an earlier update
    Open();
    const QString error = RunFailure();
    EXPECT_TRUE(error.startsWith("Обновление не загружено.\r")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(Prog("Zelvo.new")));
    EXPECT_EQ(ReadAll(ProgramFile()), "old program");
    EXPECT_EQ(sink.quits, 0);
}

// The new program is staged as Zelvo.new and swapped in only after the whole run. The previous
// program moves to Zelvo.old, replacing the older one.
TEST_F(UpdateTest, ArchiveWithNewProgramSwapsItAfterTheWholeRun)
{
    StartServer();
    Set("Log_on", "1");
    // Makes the old program executable, so the later check shows the swapped-in file is executable
    // too.
    QFile::setPermissions(ProgramFile(), QFile::permissions(ProgramFile()) | QFileDevice::ExeOwner);
    WriteAll(Prog("Zelvo.old"), "older program");
    Offer(Zip({{"Zelvo.new", "new program"}, {"reports/Накладная.frf", "report"}}));
    ExchangeRun& r = Open();
    ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
    EXPECT_EQ(ReadAll(ProgramFile()), "new program");
    EXPECT_TRUE(QFileInfo(ProgramFile()).isExecutable());
    EXPECT_EQ(ReadAll(Prog("Zelvo.old")), "old program");
    EXPECT_FALSE(QFile::exists(Prog("Zelvo.new")));
    EXPECT_FALSE(QFile::exists(Prog("Change.zip")));
    // The entry of a sub-folder lands directly in the program folder.
    EXPECT_EQ(ReadAll(Prog("Накладная.frf")), "report");
    EXPECT_FALSE(QFileInfo::exists(Prog("reports")));
    // The run asks to quit once, so the new program can take over.
    EXPECT_TRUE(r.QuitRequested());
    EXPECT_EQ(sink.quits, 1);
    EXPECT_EQ(sink.Texts().mid(1, 5),
              (QStringList{"Получен адрес обновления ", "Начало загрузки обновления программы ",
                           "Обновление Загружено ", "Обновление Распаковано ", "Прайс не получен "}));
    EXPECT_EQ(sink.Texts().last(), "Обработка документов завершена ");
    EXPECT_EQ(LogLines().mid(3, 3),
              (QStringList{"Получен адрес обновления", "Обновление Загружено", "Обновление Распаковано"}));
    // No staging leftovers.
    EXPECT_TRUE(QDir(prog.path()).entryList({".update-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

// With no Zelvo.new in the archive, files are replaced in place, no Zelvo.old backup is made and
// no quit is requested.
TEST_F(UpdateTest, ArchiveWithoutNewProgramOnlyReplacesFiles)
{
    StartServer();
    WriteAll(Prog("Report.frf"), "old report");
    Offer(Zip({{"Report.frf", "new report"}, {"ZelvoPrice.Ini", "[x]"}}));
    ExchangeRun& r = Open();
    ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
    EXPECT_EQ(ReadAll(Prog("Report.frf")), "new report");
    EXPECT_EQ(ReadAll(Prog("ZelvoPrice.Ini")), "[x]");
    EXPECT_EQ(ReadAll(ProgramFile()), "old program");
    EXPECT_FALSE(QFile::exists(Prog("Zelvo.old")));
    EXPECT_FALSE(r.QuitRequested());
}

// Entries keep only their file names: whatever folders an entry names, it
// lands in the program folder, and a name that is empty once flattened is
// skipped, so the server cannot stop every later exchange with one bad name.
TEST_F(UpdateTest, EntriesLandFlattenedInTheProgramFolder)
{
    QTemporaryDir outside;
    // A relative path that climbs out of the program folder with "..", leading to a file in a
    // separate temporary folder.
    const QString escape = QDir(prog.path()).relativeFilePath(outside.filePath("evil.txt"));
    struct Case {
        const char* name;
        QString stored;
        const char* landsAs; // nullptr: skipped
    };
    const QList<Case> cases = {
        {"dot-dot", escape, "evil.txt"},
        {"absolute", outside.filePath("abs.txt"), "abs.txt"},
        {"windows dot-dot", "..\\win.txt", "win.txt"},
        {"drive", "C:\\Program Files\\Zelvo\\drv.txt", "drv.txt"},
        {"only dots", "sub/..", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer();
        // A good entry sits next to each odd one, so every case also shows that the rest of the
        // archive still lands.
        Offer(Zip({{"good.txt", "g"}, {c.stored, "content"}}));
        Open();
        const QStringList before = ProgramFolder();
        ASSERT_EQ(RunFailure(), QString());
        EXPECT_TRUE(QDir(outside.path()).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(ReadAll(Prog("good.txt")), "g");
        QStringList expected = before;
        if (c.landsAs) {
            EXPECT_EQ(ReadAll(Prog(c.landsAs)), "content");
            expected << c.landsAs;
        }
        expected << "good.txt";
        // Removes a duplicate if an expected name is already in the folder listing.
        expected.removeDuplicates();
        expected.sort();
        EXPECT_EQ(ProgramFolder(), expected);
        // Removed again so the next case's "before" listing matches this one's.
        if (c.landsAs)
            QFile::remove(Prog(c.landsAs));
        QFile::remove(Prog("good.txt"));
    }
}

// A broken archive, one that unpacks to more than the limit, or a file that
// cannot be replaced part-way changes nothing: files replaced before the
// failure get their old contents back.
TEST_F(UpdateTest, BrokenArchiveOrFailedPlacingChangesNothing)
{
    // The "folder in the way" case stores a file entry named "Reports". That entry cannot replace
    // this folder, and it comes after a.txt and b.txt, so a.txt must be rolled back to "old a".
    QDir(prog.path()).mkpath("Reports");
    WriteAll(Prog("Reports/keep.txt"), "kept");
    WriteAll(Prog("a.txt"), "old a");
    struct Case {
        const char* name;
        QByteArray archive;
        qint64 limit;
    };
    const QList<Case> cases = {
        {"broken", QByteArrayLiteral("PK\x03\x04 this is not a zip archive"), kMaxUpdateUnpackedBytes},
        {"folder in the way", Zip({{"a.txt", "new a"}, {"b.txt", "new b"}, {"Reports", "file"}}),
         kMaxUpdateUnpackedBytes},
        {"too big", Zip({{"a.txt", QByteArray(600, 'x')}, {"b.txt", QByteArray(600, 'y')}}), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = QDir(scratch.path()).filePath("Change.zip");
        WriteAll(archive, c.archive);
        const QStringList before = ProgramFolder();
        // Each case must throw ExchangeFailure and leave the folder listing, the file contents and
        // the hidden staging folders exactly as before.
        EXPECT_THROW(UnpackUpdateArchive(archive, prog.path(), c.limit), ExchangeFailure);
        EXPECT_EQ(ProgramFolder(), before);
        EXPECT_EQ(ReadAll(Prog("a.txt")), "old a");
        EXPECT_EQ(ReadAll(Prog("Reports/keep.txt")), "kept");
        EXPECT_TRUE(QDir(prog.path()).entryList({".update-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
    }

    // Through a run: the failure ends it and only the archive stays behind.
    StartServer();
    Offer(QByteArrayLiteral("PK\x03\x04 this is not a zip archive"));
    Open();
    const QStringList before = ProgramFolder();
    EXPECT_FALSE(RunFailure().isEmpty());
    // When the failure comes during a run, the downloaded Change.zip is the only file left behind.
    QStringList expected = before + QStringList{"Change.zip"};
    expected.sort();
    EXPECT_EQ(ProgramFolder(), expected);
    EXPECT_EQ(ReadAll(ProgramFile()), "old program");
}

TEST_F(ExchangeFixture, LogOfTwoRunsAppendsBlocks)
{
    StartServer();
    Set("Log_on", "0");
    // With logging off, a whole run creates no log file.
    Open().Run();
    EXPECT_FALSE(QFile::exists(Prog("Log.Log")));

    Set("Log_on", "1");
    // The same ExchangeRun runs twice. Each run appends a block to Log.Log of the same length,
    // firstRun lines.
    ExchangeRun& r = Open();
    r.Run();
    const int firstRun = LogLines().size();
    r.Run();
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 2 * firstRun);
    // Each block opens with three spaces, the session-start text and today's date.
    const QString head = "   Начало сеанса обмена " + core::FormatDate(QDate::currentDate()) + " ";
    EXPECT_TRUE(log[0].startsWith(head));
    EXPECT_TRUE(log[firstRun].startsWith(head));
    EXPECT_EQ(log.filter(QStringLiteral("Начало сеанса обмена")).size(), 2);
    // Apart from the opening line, both blocks are identical line for line.
    EXPECT_EQ(log.mid(1, firstRun - 1), log.mid(firstRun + 1));
    // Windows-1251 bytes with CR LF line ends.
    const QByteArray raw = ReadAll(Prog("Log.Log"));
    EXPECT_TRUE(raw.contains(W("Попытка получения обновления программы") + "\r\n"));
    // One CR LF per log line, so every line, including the last, ends with CR LF.
    EXPECT_EQ(raw.count("\r\n"), 2 * firstRun);
}

TEST_F(ExchangeFixture, UnwritableLogIsReportedAndTheRunGoesOn)
{
    StartServer();
    Set("Log_on", "1");
    // A folder in place of the log file makes creating it fail. The error goes to sink.logErrors
    // and the run still finishes.
    QDir().mkpath(Prog("Log.Log")); // a folder where the file should be
    ExchangeRun& r = Open();
    EXPECT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
    EXPECT_FALSE(sink.logErrors.isEmpty());
    EXPECT_EQ(sink.logErrors.first(), "Ошибка создания лога");
}

TEST_F(MailTest, OrdersByMailWithTheirAttachments)
{
    StartServer();
    StartMail();
    // SendZakazType 1 sends orders by mail, one mail per order with its O_<id>.txt file attached.
    Set("SendZakazType", "1");
    Set("Log_on", "1");
    AddOrder(9001, {}, {{"Z000001", "Анальгин 0,5 г", 12.5, 2.5}, {"Z000002", "Но-шпа", 99, 1}});
    AddOrder(9002, {}, {{"Z000003", "Аспирин", 5, 1}});
    ExchangeRun& r = Open();
    TickOnly({9001, 9002});
    ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
    ASSERT_EQ(Mails(), 2);
    const QString date = core::FormatDate(QDate(2008, 12, 25));
    EXPECT_EQ(ReadAll(Saved(1, "attachments/O_9001.txt")),
              Lines({"9001|" + date + "|1001|9001|" + date + "|" + pointName + "|Z000001|" + Local("2.5") + "|" +
                         Local("12.5") + "|Анальгин 0,5 г|0|",
                     "9001|" + date + "|1001|9001|" + date + "|" + pointName + "|Z000002|1|99|Но-шпа|0|"}));
    EXPECT_TRUE(QFile::exists(Saved(2, "attachments/O_9002.txt")));
    EXPECT_EQ(QString::fromUtf8(ReadAll(Saved(1, "subject.txt"))), "Заказ");
    EXPECT_EQ(BodyLines(1), (QStringList{"Этот", "заказ", "сформирован", "автоматически"}));
    const QJsonObject env = QJsonDocument::fromJson(ReadAll(Saved(1, "envelope.json"))).object();
    EXPECT_EQ(env["mail_from"].toString(), "apteka@point.test");
    EXPECT_EQ(env["rcpt_tos"].toArray().first().toString(), "orders@central.test");
    // One successful login per mail, two in all.
    EXPECT_EQ(ReadAll(mailDir.filePath("auth.log")), "LOGIN zakaz success\nLOGIN zakaz success\n");
    EXPECT_TRUE(Sent(9001));
    EXPECT_TRUE(Sent(9002));
    EXPECT_EQ(sink.Texts().count("Заказ отправлен "), 2);
    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains("Попытка отправки файла заказа по Mail O_9001.txt"));
    EXPECT_TRUE(log.contains("Файла заказа успешно отправлен по Email O_9002.txt"));
    // No HTTP request mentions the orders: they travelled by mail only.
    for (const QByteArray& l : server->RequestLines())
        EXPECT_FALSE(l.contains("Zakaz"));
}

// A failed mail login stops the order sending only. The invoice from income.txt is still stored
// and the run finishes.
TEST_F(MailTest, WrongMailPasswordIsLoggedAndTheRunGoesOn)
{
    StartServer();
    StartMail("wrong");
    Set("SendZakazType", "1");
    Set("Log_on", "1");
    Answer("income.txt", Lines({IncomeLine(7, "ТН-7", "C1", "1")}));
    AddOrder(9001, {}, {{"Z1", "Аспирин", 5, 1}});
    AddOrder(9002, {}, {{"Z2", "Аспирин", 5, 1}});
    const int before = Count("select count(*) from t_income_head");
    ExchangeRun& r = Open();
    TickOnly({9001, 9002});
    ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
    EXPECT_EQ(Mails(), 0);
    EXPECT_FALSE(Sent(9001));
    EXPECT_FALSE(Sent(9002));
    const QStringList log = LogLines();
    // The first failure stops the sending: the second order is not tried.
    EXPECT_EQ(log.filter("Попытка отправки файла заказа по Mail").size(), 1);
    EXPECT_EQ(log.filter("Ошибка соединения с MAil.\r").size(), 1);
    EXPECT_FALSE(sink.Texts().contains("Заказ отправлен "));
    // Exactly the one invoice from income.txt was stored.
    EXPECT_EQ(Count("select count(*) from t_income_head") - before, 1);
    EXPECT_EQ(sink.Texts().last(), "Обработка документов завершена ");
}

TEST_F(MailTest, LogMailedWithSubjectBodyAndAttachment)
{
    StartServer();
    StartMail();
    Set("Log_on", "1");
    ExchangeRun& r = Open();
    ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
    // Cleared so that Texts() holds only what MailLog() reports.
    sink.pane.clear();
    ASSERT_TRUE(r.MailLog());
    ASSERT_EQ(Mails(), 1);
    EXPECT_EQ(QString::fromUtf8(ReadAll(Saved(1, "subject.txt"))), "Log от1001");
    EXPECT_EQ(BodyLines(1), (QStringList{"Log", "от", "1001"}));
    // The attempt entry is part of the mailed file; the file stays.
    const QByteArray mailed = ReadAll(Saved(1, "attachments/Log.Log"));
    EXPECT_EQ(mailed, ReadAll(Prog("Log.Log")));
    // The attempt entry is appended to Log.Log before the file is attached, so the mailed copy
    // ends with it and equals the file left on disk.
    EXPECT_TRUE(mailed.endsWith(W("Попытка отправки Loga по Mail Log.Log") + "\r\n"));
    EXPECT_EQ(sink.Texts(), QStringList{"Log отправлен "});
}

// No exchange server is started: MailLog() needs only the mail settings and the log file.
TEST_F(MailTest, LogMailingFailureGoesToTheLogOnly)
{
    StartMail("wrong");
    Set("Log_on", "1");
    ExchangeRun& r = Open();
    WriteAll(Prog("Log.Log"), W("earlier\r\n"));
    EXPECT_FALSE(r.MailLog());
    EXPECT_TRUE(sink.pane.isEmpty());
    const QStringList log = LogLines();
    // The line written beforehand plus two more, the last being the connection error. Nothing is
    // shown in the pane.
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[2].startsWith("Ошибка соединения с MAil.\r"));

    // Without a log file nothing is mailed, whether logging is on or not.
    QFile::remove(Prog("Log.Log"));
    Set("Log_on", "0");
    ExchangeRun& off = Open();
    // With no Log.Log present, MailLog() returns false, creates no file and sends no mail.
    EXPECT_FALSE(off.MailLog());
    EXPECT_FALSE(QFile::exists(Prog("Log.Log")));
    EXPECT_EQ(Mails(), 0);
}
