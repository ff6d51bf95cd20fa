#include "platform/net/ExchangeText.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Requests.h"
#include "platform/text/Cp1251.h"
#include "tests/support/NetServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zelvo::net;
using namespace zelvo::net::test;

namespace {

QByteArray W(const char* utf8)
{
    return zelvo::cp1251::encode(QString::fromUtf8(utf8));
}

HttpSettings SettingsFor(const ExchangeServer& server)
{
    HttpSettings s;
    s.baseUrl = server.BaseUrl();
    return s;
}

std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NetError& e) {
        return e.what();
    }
    return "<no error>";
}

// One order line in the HTTP layout: values already passed through the encoder.
const char kOrderLine[] = "125|25.12.2008|17|1000|Z000001|Анальгин%200.5%20г|2.5|12.50|Срочно.%20до%2012:00";

} // namespace

TEST(HttpClient, EveryRequestLineAsTheServerSawIt)
{
    ExchangeServer server;
    HttpClient client(SettingsFor(server));
    const QByteArray station = "4D3C2B1A";
    const FieldList order = SplitFields(W(kOrderLine));

    client.Get(RequestGetUrlNewVersion(17, station));
    client.Get(RequestGetPrice(17, 345, station));
    client.Get(RequestGetOtkaz(17, station));
    client.Get(RequestGetIncome(17, station));
    client.Get(RequestGetIncomeComplete(17, station));
    client.Get(RequestDelOldZakaz(order));
    client.Get(RequestGetZakaz(order));
    client.Get(RequestZakazIsUploadComplete(order));

    const QList<QByteArray> expected = {
        "GET /zelvo/zelvo.PK_zelvo.get_url_new_version?v_partner_id=17&v_guid=4D3C2B1A&v_version=2 HTTP/1.1",
        "GET /zelvo/zelvo.PK_zelvo.get_price?v_partner_id=17&v_last_id=345&v_guid=4D3C2B1A HTTP/1.1",
        "GET /zelvo/zelvo.PK_zelvo.GetOTKAZ?V_PARTNER_ID=17&v_guid=4D3C2B1A&v_version=2 HTTP/1.1",
        "GET /zelvo/zelvo.PK_zelvo.GetIncome?V_PARTNER_ID=17&v_guid=4D3C2B1A HTTP/1.1",
        "GET /zelvo/zelvo.PK_zelvo.GetIncomeComplete?V_PARTNER_ID=17&v_guid=4D3C2B1A HTTP/1.1",
        "GET /zelvo/zelvo.PK_zelvo.DelOldZakaz?V_ZAKAZ_ID=125&v_FROM_ID=17&v_PROVIDER=1000 HTTP/1.1",
        W("GET /zelvo/zelvo.PK_zelvo.GetZakaz?V_ZAKAZ_ID=125&v_Z_DATE=25.12.2008&v_FROM_ID=17&v_PROVIDER=1000"
          "&v_ITEM_CODE=Z000001&v_ITEM_NAME=Анальгин%200.5%20г&v_Z_COUNT=2.5&v_PRICE=12.50"
          "&v_ORDER_COMMENT=Срочно.%20до%2012:00 HTTP/1.1"),
        "GET /zelvo/zelvo.PK_zelvo.ZakazIsUploadComplete?V_ZAKAZ_ID=125&v_FROM_ID=17&v_PROVIDER=1000&v_version=2"
        " HTTP/1.1",
    };
    EXPECT_EQ(server.RequestLines(), expected);
    // The Cyrillic of the item name travelled as single Windows-1251 bytes.
    EXPECT_TRUE(server.RequestLines().value(6).contains("\xC0\xED\xE0\xEB\xFC\xE3\xE8\xED%200.5%20\xE3"));
    // The server kept the order as the line it was sent from.
    EXPECT_EQ(ReadAll(QDir(server.Root()).filePath(QStringLiteral("orders/125.txt"))), W(kOrderLine) + "\r\n");
    EXPECT_EQ(client.Url(RequestGetIncome(17, station)),
              server.BaseUrl() + "zelvo/zelvo.PK_zelvo.GetIncome?V_PARTNER_ID=17&v_guid=4D3C2B1A");
}

TEST(HttpClient, HeadersAndEmptyCredentials)
{
    ExchangeServer server;
    HttpClient client(SettingsFor(server));
    client.Get(RequestGetIncome(1, "00000000"));
    const QList<QByteArray> heads = server.Heads();
    ASSERT_EQ(heads.size(), 1);
    const QByteArray& h = heads[0];
    EXPECT_TRUE(h.contains("\r\nAuthorization: Basic Og==\r\n")) << h.toStdString();
    EXPECT_TRUE(h.contains("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n")) << h.toStdString();
    EXPECT_TRUE(h.contains("\r\nAccept: text/html, */*\r\n")) << h.toStdString();
    EXPECT_FALSE(h.contains("Accept: */*")) << h.toStdString();
}

TEST(HttpClient, CredentialsCheckedByTheServer)
{
    ExchangeServer server(
        {QStringLiteral("--user"), QStringLiteral("apteka"), QStringLiteral("--password"), QStringLiteral("s3cret")});
    HttpSettings s = SettingsFor(server);
    s.userName = "apteka";
    s.password = "s3cret";
    HttpClient good(s);
    EXPECT_EQ(good.Get(RequestGetIncomeComplete(1, "00000000")), "OK\r\n");
    // The server's head log keeps who asked, never the password.
    const QByteArray head = server.Heads().value(0);
    EXPECT_TRUE(head.contains("Authorization: Basic [user \"apteka\", password hidden]")) << head.toStdString();
    EXPECT_FALSE(head.contains("YXB0ZWthOnMzY3JldA==") || head.contains("s3cret")) << head.toStdString();

    s.password = "wrong";
    HttpClient bad(s);
    EXPECT_EQ(ErrorOf([&] { bad.Get(RequestGetIncomeComplete(1, "00000000")); }), "HTTP/1.1 401 Unauthorized");
    HttpClient none(SettingsFor(server));
    EXPECT_EQ(ErrorOf([&] { none.Get(RequestGetIncomeComplete(1, "00000000")); }), "HTTP/1.1 401 Unauthorized");
}

TEST(HttpClient, CookieSetByTheServerComesBack)
{
    ExchangeServer server;
    HttpClient client(SettingsFor(server));
    client.Get(RequestGetIncome(1, "A"));
    client.Get(RequestGetIncome(1, "B"));
    HttpClient other(SettingsFor(server));
    other.Get(RequestGetIncome(1, "C"));

    const QList<QByteArray> heads = server.Heads();
    ASSERT_EQ(heads.size(), 3);
    EXPECT_FALSE(heads[0].contains("Cookie:"));
    EXPECT_TRUE(heads[1].contains("\r\nCookie: ZSESSION=1\r\n")) << heads[1].toStdString();
    // A new client (a new exchange window) starts without cookies.
    EXPECT_FALSE(heads[2].contains("Cookie:"));
}

TEST(HttpClient, RedirectIsAnErrorAndLeavesTheFileEmpty)
{
    ExchangeServer server({QStringLiteral("--redirect-all")});
    HttpClient client(SettingsFor(server));
    const QString file = QDir(server.Root()).filePath(QStringLiteral("P_1000.TXT"));
    WriteAll(file, "old content");
    try {
        client.GetToFile(RequestGetPrice(1, 0, "00000000"), file);
        FAIL() << "302 accepted";
    } catch (const NetError& e) {
        EXPECT_STREQ(e.what(), "HTTP/1.1 302 Found");
        EXPECT_EQ(e.Status(), 302);
    }
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(ReadAll(file), QByteArray());
    // Not followed: only the one request reached a server.
    EXPECT_EQ(server.RequestLines().size(), 1);
}

TEST(HttpClient, NotFoundIsAnError)
{
    ExchangeServer server;
    HttpClient client(SettingsFor(server));
    EXPECT_EQ(ErrorOf([&] { client.Get("zelvo/zelvo.PK_zelvo.NoSuchProcedure?x=1"); }), "HTTP/1.1 404 Not Found");
}

TEST(HttpClient, ConnectionRefusedIsAnErrorWithText)
{
    QTemporaryDir dir;
    HttpSettings s;
    s.baseUrl = "http://127.0.0.1:" + QByteArray::number(UnusedPort()) + "/";
    HttpClient client(s);
    const QString file = dir.filePath(QStringLiteral("URL.TXT"));
    const std::string text = ErrorOf([&] { client.GetToFile(RequestGetUrlNewVersion(1, "00000000"), file); });
    EXPECT_NE(text, "<no error>");
    EXPECT_NE(text.find("onnect"), std::string::npos) << text;
    // The target file is created before the request goes out.
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

TEST(HttpClient, PumpRunsWhileTheServerIsSlowAndCanCancel)
{
    ExchangeServer server({QStringLiteral("--delay-ms"), QStringLiteral("600")});
    HttpClient client(SettingsFor(server));
    int pumps = 0;
    std::string nested;
    client.SetPumpCallback([&] {
        // A second press of the button while the first request waits.
        if (++pumps == 1)
            nested = ErrorOf([&] { client.Get(RequestGetIncome(1, "00000000")); });
        QCoreApplication::processEvents();
    });
    EXPECT_EQ(client.Get(RequestGetIncomeComplete(1, "00000000")), "OK\r\n");
    EXPECT_GE(pumps, 3);
    EXPECT_EQ(nested, "Предыдущий запрос еще не завершен");

    // A timer fires through the pump and stops the wait.
    bool fired = false;
    QTimer::singleShot(50, [&] {
        fired = true;
        client.Cancel();
    });
    EXPECT_EQ(ErrorOf([&] { client.Get(RequestGetIncomeComplete(1, "00000000")); }), "Операция прервана");
    EXPECT_TRUE(fired);
    EXPECT_EQ(ErrorOf([&] { client.Get(RequestGetIncomeComplete(1, "00000000")); }), "Операция прервана");
    client.ResetCancel();
    EXPECT_EQ(client.Get(RequestGetIncomeComplete(1, "00000000")), "OK\r\n");
}

TEST(HttpClient, DownloadToFileAndAppend)
{
    ExchangeServer server({}, false);
    QProcess gen;
    gen.start(QStringLiteral(ZELVO_EXCHANGE_SERVER),
              {QStringLiteral("--root"), server.Root(), QStringLiteral("--generate-demo"), QStringLiteral("3000")});
    ASSERT_TRUE(gen.waitForFinished(60000));
    ASSERT_EQ(gen.exitCode(), 0);
    server.Start();

    HttpClient client(SettingsFor(server));
    qint64 lastProgress = 0;
    int progressCalls = 0;
    client.SetProgressCallback([&](qint64 bytes) {
        EXPECT_GT(bytes, lastProgress);
        lastProgress = bytes;
        ++progressCalls;
    });
    QTemporaryDir in;
    const QString price = in.filePath(QStringLiteral("P_1000.TXT"));
    WriteAll(price, "left from the previous run, longer than nothing");
    client.GetToFile(RequestGetPrice(17, 0, "00000000"), price);
    const QByteArray served = ReadAll(QDir(server.Root()).filePath(QStringLiteral("price.txt")));
    ASSERT_GT(served.size(), 100000);
    EXPECT_EQ(ReadAll(price), served);
    EXPECT_EQ(lastProgress, served.size());
    EXPECT_GE(progressCalls, 1);
    client.SetProgressCallback({});

    // A workstation that already has this price list gets an empty answer.
    const FieldList last = SplitFields(served.trimmed().split('\n').last().trimmed());
    client.GetToFile(RequestGetPrice(17, last[8].toLongLong(), "00000000"), price);
    EXPECT_EQ(GetFileSizeBytes(price), 0);

    // Order answers go one after the other into one file.
    const QString logos = in.filePath(QStringLiteral("LOGOS.TXT"));
    const FieldList order = SplitFields(W(kOrderLine));
    client.GetToFile(RequestDelOldZakaz(order), logos, HttpClient::FileMode::Create);
    client.GetToFile(RequestGetZakaz(order), logos, HttpClient::FileMode::Append);
    client.GetToFile(RequestZakazIsUploadComplete(order), logos, HttpClient::FileMode::Append);
    EXPECT_EQ(ReadAll(logos), "OK\r\nOK\r\nOK\r\n");
}

TEST(HttpClient, ProxyGetsTheWholeAddressAndNoCredentialsUnasked)
{
    // The stand-in server plays the proxy: it routes by the path and logs the
    // request line as the proxy would see it.
    ExchangeServer proxy;
    HttpSettings s;
    s.baseUrl = "http://zelvo.invalid:8080/";
    s.proxy.usingProxy = true;
    s.proxy.server = "127.0.0.1";
    s.proxy.port = proxy.Port();
    s.proxy.user = "proxyuser";
    s.proxy.password = "proxypsw";
    HttpClient client(s);
    EXPECT_EQ(client.Get(RequestGetIncomeComplete(5, "00000000")), "OK\r\n");
    EXPECT_EQ(proxy.RequestLines(),
              QList<QByteArray>{"GET http://zelvo.invalid:8080/zelvo/zelvo.PK_zelvo.GetIncomeComplete"
                                "?V_PARTNER_ID=5&v_guid=00000000 HTTP/1.1"});
    const QByteArray head = proxy.Heads().value(0);
    EXPECT_FALSE(head.contains("Proxy-Authorization")) << head.toStdString();
    EXPECT_TRUE(head.contains("Authorization: Basic Og==")) << head.toStdString();
}

TEST(HttpClient, ControlBytesNeverReachTheRequestLine)
{
    ExchangeServer server;
    HttpClient client(SettingsFor(server));
    EXPECT_THROW(client.Get("zelvo/zelvo.PK_zelvo.GetIncome?V_PARTNER_ID=1\r\nX-Evil: 1"), NetError);
    EXPECT_TRUE(server.RequestLines().isEmpty());
}

TEST(HttpClient, UnwritableTargetFailsBeforeSending)
{
    ExchangeServer server;
    HttpClient client(SettingsFor(server));
    const QString file = QDir(server.Root()).filePath(QStringLiteral("no-such-folder/INCOME.TXT"));
    const std::string text = ErrorOf([&] { client.GetToFile(RequestGetIncome(1, "00000000"), file); });
    EXPECT_EQ(text.rfind("Не удается создать файл", 0), 0u) << text;
    EXPECT_TRUE(server.RequestLines().isEmpty());
}

TEST(UrlDownload, FetchesTheArchiveOnlyWhenItIsThere)
{
    ExchangeServer server;
    const QByteArray archive = QByteArray("PK\x03\x04 not really a zip", 22) + QByteArray(5000, 'z');
    WriteAll(QDir(server.Root()).filePath(QStringLiteral("files/Change.zip")), archive);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Change.zip"));
    QString error;
    EXPECT_TRUE(DownloadUrlToFile(server.BaseUrl() + "files/Change.zip", target, {}, &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(target), archive);

    // A failed download leaves no archive behind, not even an old one.
    EXPECT_FALSE(DownloadUrlToFile(server.BaseUrl() + "files/Missing.zip", target, {}, &error));
    EXPECT_EQ(error, QStringLiteral("HTTP/1.1 404 Not Found"));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(ExchangeServer, DemoFilesFollowTheExchangeLayouts)
{
    QTemporaryDir dir;
    QProcess gen;
    gen.start(QStringLiteral(ZELVO_EXCHANGE_SERVER),
              {QStringLiteral("--root"), dir.path(), QStringLiteral("--generate-demo"), QStringLiteral("50")});
    ASSERT_TRUE(gen.waitForFinished(60000));
    ASSERT_EQ(gen.exitCode(), 0);

    struct Expect {
        const char* file;
        int lines;
        int fields;
    };
    for (const Expect& e : {Expect{"price.txt", 50, 17}, Expect{"otkaz.txt", 4, 10}, Expect{"income.txt", 5, 17}}) {
        const QByteArray data = ReadAll(dir.filePath(QString::fromLatin1(e.file)));
        ASSERT_TRUE(data.endsWith("\r\n")) << e.file;
        // Every line ends in CR LF, and no bare LF hides inside one.
        EXPECT_EQ(data.count('\n'), e.lines) << e.file;
        EXPECT_EQ(data.count("\r\n"), e.lines) << e.file;
        for (const QByteArray& l : data.chopped(2).split('\n')) {
            const QByteArray line = l.endsWith('\r') ? l.chopped(1) : l;
            EXPECT_EQ(SplitFields(line).Count(), e.fields) << e.file << ": " << line.toStdString();
        }
    }
    const QByteArray price = ReadAll(dir.filePath(QStringLiteral("price.txt")));
    const FieldList first = SplitFields(price.left(price.indexOf('\r')));
    EXPECT_EQ(first.Text(0), QStringLiteral("Анальгин табл. 500 мг №10"));
    bool okNumber = false;
    first.Text(4).toDouble(&okNumber);
    EXPECT_TRUE(okNumber) << first.Text(4).toStdString();
    // Each product group has one name, so a workstation's group list shows it once.
    QMap<QString, QSet<QString>> namesOfGroup;
    for (const QByteArray& l : price.trimmed().split('\n')) {
        const FieldList f = SplitFields(l.trimmed());
        namesOfGroup[f.Text(5)].insert(f.Text(6));
    }
    EXPECT_FALSE(namesOfGroup.contains(QStringLiteral("0")));
    for (auto it = namesOfGroup.cbegin(); it != namesOfGroup.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString();
    // The invoice lines of one key follow each other.
    const QList<QByteArray> income = ReadAll(dir.filePath(QStringLiteral("income.txt"))).trimmed().split('\n');
    QList<QByteArray> keys;
    for (const QByteArray& l : income)
        keys << SplitFields(l)[0];
    EXPECT_EQ(keys, (QList<QByteArray>{"7001", "7001", "7001", "7002", "7002"}));
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("url.txt"))), "none\r\n");
    // Refusal numbers are read with the workstation's decimal separator:
    // whole numbers read under any regional settings.
    for (const QByteArray& l : ReadAll(dir.filePath(QStringLiteral("otkaz.txt"))).trimmed().split('\n')) {
        const FieldList f = SplitFields(l.trimmed());
        for (int i = 7; i <= 9; ++i) {
            bool whole = false;
            f.Text(i).toLongLong(&whole);
            EXPECT_TRUE(whole) << l.toStdString();
        }
    }
}

// Every way an answer can go wrong is an error naming what happened, and a
// huge or stalled answer ends at its bound instead of filling the disk or
// hanging the run.
TEST(HttpClient, BrokenOversizedAndStalledAnswersAreErrors)
{
    struct Case {
        const char* name;
        QStringList serverArgs;
        const char* errorPart; // in the error text; nullptr: any error
    };
    const QList<Case> cases = {
        {"status", {QStringLiteral("--fail-on"), QStringLiteral("1:503")}, "503"},
        {"dropped", {QStringLiteral("--fail-on"), QStringLiteral("1:drop")}, nullptr},
        {"truncated", {QStringLiteral("--fail-on"), QStringLiteral("1:truncate")}, nullptr},
        {"stalled",
         {QStringLiteral("--fail-on"), QStringLiteral("1:stall"), QStringLiteral("--stall-seconds"),
          QStringLiteral("8")},
         "Сервер не передает данные 1 с"},
        {"too large", {}, "Ответ сервера больше 1 МБ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeServer server(c.serverArgs);
        WriteAll(QDir(server.Root()).filePath(QStringLiteral("price.txt")), QByteArray(1024 * 1024 + 10, 'x') + "\r\n");
        HttpSettings s = SettingsFor(server);
        s.limits.maxBytes = 1024 * 1024;
        s.limits.stallSeconds = 1;
        HttpClient client(s);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("P.TXT"));
        const std::string error = ErrorOf([&] { client.GetToFile(RequestGetPrice(1, 0, "00000000"), path); });
        EXPECT_NE(error, "<no error>");
        if (c.errorPart) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        }
        EXPECT_LE(QFileInfo(path).size(), 1024 * 1024);
    }
}

TEST(HttpClient, LoggedAddressHasNoCredentials)
{
    struct Case {
        const char* url;
        const char* shown;
    };
    for (const Case& c :
         {Case{"http://user:secret@host:8080/zelvo/", "http://host:8080/zelvo/"},
          Case{"https://a@b@host/", "https://host/"}, Case{"http://host/path@x?y=a@b", "http://host/path@x?y=a@b"},
          Case{"http://host:80/", "http://host:80/"}}) {
        EXPECT_EQ(WithoutCredentials(c.url), QByteArray(c.shown)) << c.url;
        HttpSettings s;
        s.baseUrl = c.url;
        EXPECT_EQ(HttpClient(s).Url("r"), QByteArray(c.shown) + "r");
    }
}

// The server remembers per own point what it delivered, across restarts:
// a refusal once, an invoice until its receipt is confirmed.
TEST(ExchangeServer, DeliversRefusalsOnceAndInvoicesUntilConfirmed)
{
    ExchangeServer server;
    WriteAll(QDir(server.Root()).filePath(QStringLiteral("otkaz.txt")), "501|a\r\n501|b\r\n502|c\r\n");
    WriteAll(QDir(server.Root()).filePath(QStringLiteral("income.txt")), "7|a\r\n7|b\r\n9|c\r\n");
    auto client = std::make_unique<HttpClient>(SettingsFor(server));
    EXPECT_EQ(client->Get(RequestGetOtkaz(1001, "S")), "501|a\r\n501|b\r\n502|c\r\n");
    EXPECT_EQ(client->Get(RequestGetOtkaz(1001, "S")), "");
    EXPECT_EQ(client->Get(RequestGetOtkaz(1002, "S")), "501|a\r\n501|b\r\n502|c\r\n");

    EXPECT_EQ(client->Get(RequestGetIncome(1001, "S")), "7|a\r\n7|b\r\n9|c\r\n");
    EXPECT_EQ(client->Get(RequestGetIncome(1001, "S")), "7|a\r\n7|b\r\n9|c\r\n");
    EXPECT_EQ(client->Get(RequestGetIncomeComplete(1001, "S")), "OK\r\n");
    EXPECT_EQ(client->Get(RequestGetIncome(1001, "S")), "");

    // New lines arrive; what was delivered stays delivered after a restart.
    WriteAll(QDir(server.Root()).filePath(QStringLiteral("otkaz.txt")), "501|a\r\n503|d\r\n");
    WriteAll(QDir(server.Root()).filePath(QStringLiteral("income.txt")), "7|a\r\n10|e\r\n");
    server.Start();
    client = std::make_unique<HttpClient>(SettingsFor(server));
    EXPECT_EQ(client->Get(RequestGetOtkaz(1001, "S")), "503|d\r\n");
    EXPECT_EQ(client->Get(RequestGetIncome(1001, "S")), "10|e\r\n");
    EXPECT_EQ(client->Get(RequestGetIncome(1002, "S")), "7|a\r\n10|e\r\n");
}
