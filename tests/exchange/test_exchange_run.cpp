#include "tests/exchange/ExchangeTestSupport.h"

#include "exchange/DocumentLoader.h"
#include "exchange/OrderFiles.h"
#include "exchange/PriceLoadRecovery.h"
#include "platform/net/ExchangeText.h"

using namespace zelvo;
using namespace zelvo::exchange;
using namespace zelvo::exchange::test;

namespace {

class ExchangeRunTest : public ExchangeFixture {};

QByteArray Req(const QString& text)
{
    return W(QStringLiteral("GET /zelvo/zelvo.PK_zelvo.") + text + QStringLiteral(" HTTP/1.1"));
}

} // namespace

TEST_F(ExchangeRunTest, WholeRunFromPriceDownloadToInvoicesInTheDatabase)
{
    StartServer();
    Set(QStringLiteral("Log_on"), QStringLiteral("1"));
    Answer(QStringLiteral("url.txt"), "none\r\n");
    Answer(QStringLiteral("price.txt"),
           Lines({PriceLine(1, "10.50", 344), PriceLine(2, "20", 344), PriceLine(3, "30.25", 345)}));
    Answer(QStringLiteral("otkaz.txt"),
           Lines({RefusalLine(501, "A1"), RefusalLine(501, "A2"), RefusalLine(502, "B1"), RefusalLine(502, "B2")}));
    Answer(QStringLiteral("income.txt"), Lines({IncomeLine(7, "ТН-7", "C1", "2"), IncomeLine(7, "ТН-7", "C2", "3"),
                                                IncomeLine(9, "ТН-9", "C3", "")}));
    const int waiting = Count("select count(*) from t_provider_zakaz_head h where h.provider_zakaz_send_date is null "
                              "and exists(select 1 from t_provider_zakaz_detail d where d.provider_zakaz_head_id = "
                              "h.provider_zakaz_head_id)");
    ASSERT_GT(waiting, 1);
    const int incomeBefore = Count("select count(*) from t_income_head");
    const int lastId = One("select price_id from t_partner where partner_id = 1000").toInt();

    ExchangeRun& r = Open();
    EXPECT_EQ(r.LastPriceId(), lastId);
    EXPECT_EQ(r.Documents().size(), waiting);
    ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);

    const QByteArray st = r.StationId().toLatin1();
    const QList<QByteArray> requests = server->RequestLines();
    ASSERT_GE(requests.size(), 5 + 3 * waiting);
    const QList<QByteArray> first = {
        "GET /zelvo/zelvo.PK_zelvo.get_url_new_version?v_partner_id=1001&v_guid=" + st + "&v_version=2 HTTP/1.1",
        "GET /zelvo/zelvo.PK_zelvo.get_price?v_partner_id=1001&v_last_id=" + QByteArray::number(lastId) +
            "&v_guid=" + st + " HTTP/1.1",
        "GET /zelvo/zelvo.PK_zelvo.GetOTKAZ?V_PARTNER_ID=1001&v_guid=" + st + "&v_version=2 HTTP/1.1",
        "GET /zelvo/zelvo.PK_zelvo.GetIncome?V_PARTNER_ID=1001&v_guid=" + st + " HTTP/1.1",
        "GET /zelvo/zelvo.PK_zelvo.GetIncomeComplete?V_PARTNER_ID=1001&v_guid=" + st + " HTTP/1.1",
    };
    EXPECT_EQ(requests.mid(0, 5), first);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const QByteArray& l) { return l.contains("PK_zelvo.ZakazIsUploadComplete"); }),
              waiting);
    // Empty credentials still go as the colon alone.
    for (const QByteArray& head : server->Heads())
        EXPECT_TRUE(head.contains("Authorization: Basic Og==")) << head.constData();

    // Price list replaced, its id remembered.
    EXPECT_EQ(Count("select count(*) from t_price where partner_id = 1000"), 3);
    EXPECT_EQ(Count("select price_id from t_partner where partner_id = 1000"), 345);
    // Refusals with the server's ids.
    EXPECT_EQ(Count("select count(*) from t_otkaz_head where otkaz_head_id in (501, 502) and for_partner_id = 1001 "
                    "and provider_partner_id = 1000"),
              2);
    EXPECT_EQ(Count("select count(*) from t_otkaz_detail where otkaz_head_id in (501, 502)"), 4);
    EXPECT_DOUBLE_EQ(One("select max(product_price) from t_otkaz_detail where otkaz_head_id = 501").toDouble(), 12.5);
    // Invoices 7 (two lines) and 9 (one line); the split files are gone.
    EXPECT_EQ(Count("select count(*) from t_income_head") - incomeBefore, 2);
    EXPECT_EQ(Count("select count(*) from t_income_detail d join t_income_head h on h.income_head_id = "
                    "d.income_head_id where h.income_head_number = 'ТН-7'"),
              2);
    EXPECT_EQ(One("select d.product_name from t_income_detail d join t_income_head h on h.income_head_id = "
                  "d.income_head_id where h.income_head_number = 'ТН-9'")
                  .toString(),
              QStringLiteral("Анальгин 0,5 г"));
    EXPECT_FALSE(One("select d.income_count from t_income_detail d join t_income_head h on h.income_head_id = "
                     "d.income_head_id where h.income_head_number = 'ТН-9'")
                     .isValid());
    EXPECT_EQ(One("select d.income_seria from t_income_detail d join t_income_head h on h.income_head_id = "
                  "d.income_head_id where h.income_head_number = 'ТН-9'")
                  .toString(),
              QStringLiteral("Серия A 1"));
    EXPECT_EQ(One("select income_head_date from t_income_head where income_head_number = 'ТН-7'").toDate(),
              QDate(2008, 12, 25));
    EXPECT_TRUE(Files("nakl").isEmpty());
    // Every order went, and is marked.
    EXPECT_EQ(Count("select count(*) from t_provider_zakaz_head h where h.provider_zakaz_send_date is null and "
                    "exists(select 1 from t_provider_zakaz_detail d where d.provider_zakaz_head_id = "
                    "h.provider_zakaz_head_id)"),
              0);
    EXPECT_EQ(QDir(QDir(server->Root()).filePath("orders")).entryList({"*.txt"}, QDir::Files).size(), waiting);
    EXPECT_TRUE(Files("out").isEmpty());

    const QStringList pane = sink.Texts();
    const QStringList expectedStart = {"Начало сеанса обмена ", "Обновление не доступно ",
                                       "Прайс получен ",        "Попытка получения отказов по протоколу HTTP ",
                                       "Отказы получены ",      "Попытка получения накладных по протоколу HTTP ",
                                       "Накладные получены "};
    EXPECT_EQ(pane.mid(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(pane.count("Заказ отправлен "), waiting);
    const QString owner = One("select partner_name from t_partner where partner_id = 1000").toString();
    const QStringList expectedEnd = {"Начало обработки прайса ", "Прайс " + owner + " ", "Прайсы обработаны ",
                                     "Обработка документов завершена "};
    EXPECT_EQ(pane.mid(pane.size() - 4), expectedEnd);
    EXPECT_TRUE(sink.transfer.contains(QStringLiteral("Получаю!")));

    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 14);
    EXPECT_TRUE(
        log[0].startsWith(QStringLiteral("   Начало сеанса обмена ") + core::FormatDate(QDate::currentDate()) + " "));
    const QString base = QString::fromLatin1(server->BaseUrl()) + "zelvo/zelvo.PK_zelvo.";
    const QStringList expectedLog = {
        "Попытка получения обновления программы",
        base + "get_url_new_version?v_partner_id=1001&v_guid=" + st + "&v_version=2",
        "Обновление не доступно",
        "Попытка получения прайса по протоколу HTTP",
        base + "get_price?v_partner_id=1001&v_last_id=" + QString::number(lastId) + "&v_guid=" + st,
        "прайс получен по протоколу HTTP",
        "Попытка получения отказов по протоколу HTTP",
        base + "GetOTKAZ?V_PARTNER_ID=1001&v_guid=" + st + "&v_version=2",
        "Попытка получения накладных по протоколу HTTP",
        base + "GetIncome?V_PARTNER_ID=1001&v_guid=" + st,
        base + "GetIncomeComplete?V_PARTNER_ID=1001&v_guid=" + st,
        "Попытка отправки файла заказа по HTTP ",
    };
    EXPECT_EQ(log.mid(1, expectedLog.size()), expectedLog);
    EXPECT_TRUE(log.value(13).startsWith("Файла заказа успешно отправлен по HTTP " + r.OutDir() + "/O_"));
}

TEST_F(ExchangeRunTest, OrderFilesInBothLayoutsByteForByte)
{
    // A DEL byte in the comment becomes a blank like the other control bytes.
    AddOrder(9001,
             QStringLiteral("Срочно,\x7F"
                            "до 12:00&?\"%"),
             {{"Z000001", "Анальгин 0,5 г", 12.5, 2.5}, {"Z000002", "Но-шпа|форте", 99, 1}});
    const QString date = core::FormatDate(QDate(2008, 12, 25));
    QTemporaryDir dir;

    const QString http = WriteOrderFileHttp(t.db(), t.tr(), dir.path(), 9001);
    EXPECT_EQ(QFileInfo(http).fileName(), "O_9001.txt");
    EXPECT_EQ(ReadAll(http), Lines({"9001|" + date + "|1001|1|Z000001|Анальгин%200.5%20г|2.5|12.5|Срочно.%20до%2012:00",
                                    "9001|" + date + "|1001|1|Z000002|Но-шпа%20форте|1|99|Срочно.%20до%2012:00"}));

    const QString mail = WriteOrderFileMail(t.db(), t.tr(), dir.path(), 9001, QStringLiteral("Аптека №1"));
    EXPECT_EQ(ReadAll(mail),
              Lines({"9001|" + date + "|1001|9001|" + date + "|Аптека №1|Z000001|" + Local("2.5") + "|" +
                         Local("12.5") + "|Анальгин 0,5 г|0|",
                     "9001|" + date + "|1001|9001|" + date + "|Аптека №1|Z000002|1|99|Но-шпа форте|0|"}));

    AddOrder(9002, {}, {});
    EXPECT_EQ(ReadAll(WriteOrderFileHttp(t.db(), t.tr(), dir.path(), 9002)), QByteArray());
}

TEST_F(ExchangeRunTest, HttpSendingRequestsEmptyOrderAndClearedFlag)
{
    StartServer();
    Set(QStringLiteral("Log_on"), QStringLiteral("1"));
    AddOrder(9001, QStringLiteral("Срочно"), {{"Z000001", "Анальгин 0,5 г", 12.5, 2.5}, {"Z000002", "Но-шпа", 99, 1}});
    AddOrder(9002, {}, {});
    AddOrder(9003, {}, {{"Z000003", "Аспирин", 5, 1}});
    ExchangeRun& r = Open();
    TickOnly({9001, 9002});
    ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);

    const QString date = core::FormatDate(QDate(2008, 12, 25));
    QList<QByteArray> orderRequests;
    for (const QByteArray& l : server->RequestLines())
        if (l.contains("Zakaz"))
            orderRequests << l;
    const QList<QByteArray> expected = {
        Req("DelOldZakaz?V_ZAKAZ_ID=9001&v_FROM_ID=1001&v_PROVIDER=1"),
        Req("GetZakaz?V_ZAKAZ_ID=9001&v_Z_DATE=" + date +
            "&v_FROM_ID=1001&v_PROVIDER=1&v_ITEM_CODE=Z000001&v_ITEM_NAME=Анальгин%200.5%20г&v_Z_COUNT=2.5"
            "&v_PRICE=12.5&v_ORDER_COMMENT=Срочно"),
        Req("GetZakaz?V_ZAKAZ_ID=9001&v_Z_DATE=" + date +
            "&v_FROM_ID=1001&v_PROVIDER=1&v_ITEM_CODE=Z000002&v_ITEM_NAME=Но-шпа&v_Z_COUNT=1&v_PRICE=99"
            "&v_ORDER_COMMENT=Срочно"),
        Req("ZakazIsUploadComplete?V_ZAKAZ_ID=9001&v_FROM_ID=1001&v_PROVIDER=1&v_version=2"),
    };
    EXPECT_EQ(orderRequests, expected);
    EXPECT_EQ(ReadAll(r.InDir() + "/LOGOS.TXT"), "OK\r\nOK\r\nOK\r\nOK\r\n");
    EXPECT_TRUE(Sent(9001));
    // The order without lines is reported, stays waiting and does not stop the run.
    EXPECT_FALSE(Sent(9002));
    EXPECT_TRUE(sink.Texts().contains("Заказ 9002 без строк не отправлен "));
    EXPECT_TRUE(LogLines().contains("Заказ 9002 без строк не отправлен " + r.OutDir() + "/O_9002.txt"));
    EXPECT_EQ(sink.Texts().last(), "Обработка документов завершена ");
    // The cleared flag: neither written nor sent.
    EXPECT_FALSE(Sent(9003));
    EXPECT_FALSE(QFile::exists(r.OutDir() + "/O_9003.txt"));
    EXPECT_EQ(Files("out"), QStringList{"O_9002.txt"});

    // The list is not re-read: a second run sends 9001 again, starting with the removal.
    ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
    const QList<QByteArray> all = server->RequestLines();
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const QByteArray& l) { return l.contains("DelOldZakaz?V_ZAKAZ_ID=9001"); }),
              2);
}

TEST_F(ExchangeRunTest, RedirectEndsTheRunBeforeAnyOtherStep)
{
    StartServer({QStringLiteral("--redirect-all")});
    AddOrder(9001, {}, {{"Z1", "Аспирин", 5, 1}});
    ExchangeRun& r = Open();
    const QString error = RunFailure();
    EXPECT_TRUE(error.contains("302")) << error.toStdString();
    EXPECT_EQ(server->RequestLines().size(), 1);
    EXPECT_EQ(net::GetFileSizeBytes(r.InDir() + "/URL.TXT"), 0);
    EXPECT_EQ(sink.Texts(), QStringList{"Начало сеанса обмена "});
    EXPECT_FALSE(Sent(9001));
    EXPECT_FALSE(r.IsRunning());
}

TEST_F(ExchangeRunTest, PriceAnswerCountsFrom128Bytes)
{
    for (const int size : {127, 128}) {
        SCOPED_TRACE(size);
        StartServer();
        QByteArray line = W(PriceLine(1, "10.50", 777)) + "\r\n";
        ASSERT_LT(line.size(), 127);
        line = W(PriceLine(1, "10.50", 777).replace("Товар", "Товар" + QString(size - line.size(), 'x'))) + "\r\n";
        ASSERT_EQ(line.size(), size);
        Answer(QStringLiteral("price.txt"), line);
        const int before = Count("select count(*) from t_price where partner_id = 1000");
        sink.pane.clear();
        ExchangeRun& r = Open();
        ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
        if (size == 127) {
            EXPECT_TRUE(sink.Texts().contains("Прайс не получен "));
            EXPECT_FALSE(r.PriceReceived());
            EXPECT_EQ(Count("select count(*) from t_price where partner_id = 1000"), before);
        } else {
            EXPECT_TRUE(sink.Texts().contains("Прайс получен "));
            EXPECT_EQ(Count("select count(*) from t_price where partner_id = 1000"), 1);
            EXPECT_EQ(Count("select price_id from t_partner where partner_id = 1000"), 777);
        }
    }
}

TEST_F(ExchangeRunTest, PriceReceptionOffSendsNoPriceRequest)
{
    StartServer();
    ExchangeRun& r = Open();
    r.ToggleReceivePrice();
    EXPECT_EQ(sink.priceStatus.last(), "БЕЗ ПРИЕМА ПРАЙСА");
    ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
    for (const QByteArray& l : server->RequestLines())
        EXPECT_FALSE(l.contains("get_price"));
    r.ToggleReceivePrice();
    EXPECT_EQ(sink.priceStatus.last(), QString());
}

// Each malformed answer ends the run with a message naming the file and line,
// and the database keeps what it had before that step.
TEST_F(ExchangeRunTest, MalformedServerFilesEndTheRunAndChangeNothing)
{
    struct Case {
        const char* name;
        QString file;
        QByteArray data;
        QString where;
        bool ordersGo; // the price is loaded after the orders went
    };
    const QList<Case> cases = {
        {"price number", "price.txt", Lines({PriceLine(1, "10.50", 5), PriceLine(2, "12,50", 5)}),
         "P_1000.TXT, строка 2", true},
        {"price fields", "price.txt", Lines({PriceLine(1, "10.50", 5), PriceLine(2, "1", 5).section('|', 0, 10)}),
         "P_1000.TXT, строка 2", true},
        {"refusal fields", "otkaz.txt", Lines({RefusalLine(601, "A"), "601|x|1|2|3"}), "OTKAZ.TXT, строка 2", false},
        {"refusal number", "otkaz.txt", Lines({RefusalLine(601, "A"), RefusalLine(601, "B").replace("|1|2", "||2")}),
         "OTKAZ.TXT, строка 2", false},
        {"invoice key", "income.txt", Lines({IncomeLine(7, "ТН-7", "C1", "1"), "x|y"}), "INCOME.TXT, строка 2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer();
        AddOrder(9100 + int(&c - cases.data()), {}, {{"Z1", "Аспирин", 5, 1}});
        Answer(c.file, c.data);
        const int prices = Count("select count(*) from t_price where partner_id = 1000");
        const int refusals = Count("select count(*) from t_otkaz_head");
        Open();
        const QString error = RunFailure();
        EXPECT_TRUE(error.contains(c.where)) << error.toStdString();
        EXPECT_EQ(Count("select count(*) from t_price where partner_id = 1000"), prices);
        EXPECT_EQ(Count("select count(*) from t_otkaz_head"), refusals);
        EXPECT_EQ(Sent(9100 + int(&c - cases.data())), c.ordersGo);
        // An invoice list that could not be put into "nakl/" is not confirmed,
        // so the server sends it again.
        const QList<QByteArray> requests = server->RequestLines();
        const bool confirmed = std::any_of(requests.begin(), requests.end(),
                                           [](const QByteArray& l) { return l.contains("GetIncomeComplete"); });
        EXPECT_EQ(confirmed, c.ordersGo);
    }
}

TEST_F(ExchangeRunTest, BadInvoiceStaysInNaklAndIsLoadedByTheNextRun)
{
    StartServer();
    AddOrder(9001, {}, {{"Z1", "Аспирин", 5, 1}});
    Answer("income.txt", Lines({IncomeLine(7, "ТН-7", "C1", "1"), IncomeLine(8, "ТН-8", "C2", "abc"),
                                IncomeLine(9, "ТН-9", "C3", "1")}));
    // Pending work of another window when the run starts.
    db::ExecSQLText(t.db(), t.tr(), "update t_partner set partner_phone = 'other window' where partner_id = 1002");
    const int before = Count("select count(*) from t_income_head");
    ExchangeRun& r = Open();
    const QString error = RunFailure();
    EXPECT_TRUE(error.contains("INC_8.TXT, строка 1")) << error.toStdString();
    t.tr().rollbackRetaining(); // whatever is pending now would be lost anyway
    EXPECT_EQ(One("select partner_phone from t_partner where partner_id = 1002").toString(), "other window");
    // Invoice 7 loaded and its file gone; 8 (bad) and 9 (after it) wait in nakl/.
    EXPECT_EQ(Count("select count(*) from t_income_head") - before, 1);
    EXPECT_EQ(Files("nakl"), (QStringList{"INC_8.TXT", "INC_9.TXT"}));
    // The order was delivered before the failure: its mark stays.
    EXPECT_TRUE(Sent(9001));

    // The next run: the server has nothing new, the fixed leftover is loaded.
    Answer("income.txt", {});
    WriteAll(r.NaklDir() + "/INC_8.TXT", Lines({IncomeLine(8, "ТН-8", "C2", "4")}));
    sink.pane.clear();
    ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
    EXPECT_TRUE(sink.Texts().contains("Накладных нет "));
    EXPECT_EQ(Count("select count(*) from t_income_head") - before, 3);
    EXPECT_TRUE(Files("nakl").isEmpty());
}

TEST_F(ExchangeRunTest, InvoiceListSplitsByKey)
{
    QTemporaryDir dir;
    const QString income = dir.filePath("INCOME.TXT");
    WriteAll(income,
             Lines({IncomeLine(7, "a", "C1", "1"), IncomeLine(7, "a", "C2", "1"), IncomeLine(9, "b", "C3", "1")}));
    const QStringList files = SplitInvoiceList(income, dir.path());
    EXPECT_EQ(files.size(), 2);
    EXPECT_EQ(ReadAll(dir.filePath("INC_7.TXT")),
              Lines({IncomeLine(7, "a", "C1", "1"), IncomeLine(7, "a", "C2", "1")}));
    EXPECT_EQ(ReadAll(dir.filePath("INC_9.TXT")), Lines({IncomeLine(9, "b", "C3", "1")}));
    const int before = Count("select count(*) from t_income_head");
    const InvoiceLoadResult loaded = LoadInvoiceFiles(t.db(), t.tr(), dir.path(), 1001, 1000);
    EXPECT_EQ(loaded.heads, 2);
    EXPECT_EQ(loaded.lines, 3);
    EXPECT_EQ(Count("select count(*) from t_income_head") - before, 2);
    EXPECT_FALSE(QFile::exists(dir.filePath("INC_7.TXT")));
    // An empty first line means no invoices.
    WriteAll(income, "\r\n");
    EXPECT_TRUE(SplitInvoiceList(income, dir.path()).isEmpty());
}

TEST_F(ExchangeRunTest, SecondStartWhileRunningIsRefused)
{
    StartServer();
    ExchangeRun& r = Open();
    QList<ExchangeRun::Outcome> nested;
    bool mailed = true;
    sink.onPane = [&](const QString&) {
        if (nested.isEmpty()) {
            nested << r.Run();
            mailed = r.MailLog();
        }
    };
    EXPECT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
    EXPECT_EQ(nested, QList<ExchangeRun::Outcome>{ExchangeRun::Outcome::Busy});
    EXPECT_FALSE(mailed);
    EXPECT_EQ(sink.Texts().count("Начало сеанса обмена "), 1);
}

TEST_F(ExchangeRunTest, DialerCancelEndsTheRunSilently)
{
    StartServer();
    Set("Log_on", "1");
    Set("DIALER", "1");
    ExchangeRun& r = Open();
    r.SetDialer([] { return false; });
    EXPECT_EQ(r.Run(), ExchangeRun::Outcome::DialCancelled);
    EXPECT_TRUE(sink.pane.isEmpty());
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_TRUE(server->RequestLines().isEmpty());
}

TEST_F(ExchangeRunTest, FolderThatCannotBeCreatedKeepsTheWindowClosed)
{
    WriteAll(Prog("nakl"), "a file where the folder should be");
    try {
        Open();
        FAIL() << "opened";
    } catch (const ExchangeFailure& e) {
        EXPECT_EQ(e.message(), "Не удается создать директорию.\r" + Prog("nakl"));
    }
}

TEST_F(ExchangeRunTest, OpeningEmptiesInAndOutButKeepsNakl)
{
    WriteAll(Prog("in/old.TXT"), "x");
    WriteAll(Prog("out/O_1.txt"), "x");
    WriteAll(Prog("nakl/INC_5.TXT"), "x");
    Open();
    EXPECT_TRUE(Files("in").isEmpty());
    EXPECT_TRUE(Files("out").isEmpty());
    EXPECT_EQ(Files("nakl"), QStringList{"INC_5.TXT"});
}

// A price load marks itself in the program folder while it runs; a load that
// ends, well or badly, takes the mark away, and only a killed one leaves it
// for the next start's background sweep.
TEST_F(ExchangeRunTest, UnfinishedPriceLoadMarkOnlyOutlivesACrash)
{
    StartServer();
    Answer(QStringLiteral("url.txt"), "none\r\n");
    const QString marker = UnfinishedPriceLoadMarker(prog.path());
    bool markedDuringLoad = false;
    sink.onPane = [&](const QString& line) {
        // The line naming the loaded list comes while the load's mark stands.
        if (line.startsWith(QStringLiteral("Прайс ")) && !line.contains(QStringLiteral("получен")))
            markedDuringLoad = QFile::exists(marker);
    };
    for (const bool good : {true, false}) {
        SCOPED_TRACE(good);
        Answer(QStringLiteral("price.txt"),
               Lines({PriceLine(1, "10.50", 401), good ? PriceLine(2, "20", 400) : PriceLine(2, "x", 402)}));
        Open();
        EXPECT_EQ(RunFailure().isEmpty(), good);
        if (good) {
            EXPECT_TRUE(markedDuringLoad);
        }
        EXPECT_FALSE(QFile::exists(marker));
        EXPECT_FALSE(HasUnfinishedPriceLoad(prog.path(), t.db().databaseName()));
    }

    // What a killed load leaves: the mark of this database.
    {
        auto leaked = new PriceLoadMark(prog.path(), t.db().databaseName());
        (void)leaked;
    }
    EXPECT_TRUE(HasUnfinishedPriceLoad(prog.path(), t.db().databaseName()));
    EXPECT_FALSE(HasUnfinishedPriceLoad(prog.path(), QStringLiteral("/other/base.fdb")));
    EXPECT_EQ(SweepAfterUnfinishedPriceLoad(t.db(), t.tr(), prog.path()),
              One("select count(*) from t_price").toLongLong());
    EXPECT_FALSE(HasUnfinishedPriceLoad(prog.path(), t.db().databaseName()));
}

// The price load replaces the owner's whole list, so a verified backup goes
// first when the last one is a day old; a backup that cannot be made ends the
// run before the list is touched.
TEST_F(ExchangeRunTest, ThePriceLoadTakesAVerifiedBackupFirstOnceADay)
{
    const QString folder = Prog(QStringLiteral("copies"));
    struct Case {
        const char* what;
        QString backupDir;
        int priceId;
        bool loaded;
        int backups;
    };
    const Case cases[] = {
        {"first load", folder, 801, true, 1},
        {"same day", folder, 802, true, 1},
        {"folder cannot be made", Prog(QStringLiteral("Zelvo.ini")) + QStringLiteral("/copies"), 803, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartServer();
        Set(QStringLiteral("BACKUP_DIR"), c.backupDir);
        // An answer shorter than 128 bytes is no price list.
        const QByteArray line =
            W(PriceLine(1, "10.50", c.priceId).replace("Товар", "Товар" + QString(200, 'x'))) + "\r\n";
        Answer(QStringLiteral("price.txt"), line);
        sink.pane.clear();
        ExchangeRun& r = Open();
        if (c.loaded) {
            ASSERT_EQ(r.Run(), ExchangeRun::Outcome::Finished);
        } else {
            EXPECT_TRUE(RunFailure().contains(QStringLiteral("Резервная копия не сделана")))
                << sink.Texts().join(u'\n').toStdString();
        }
        EXPECT_EQ(Count("select price_id from t_partner where partner_id = 1000"), c.loaded ? c.priceId : 802);
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.fbk")}, QDir::Files).size(), c.backups);
        EXPECT_EQ(sink.Texts().join(u'\n').contains(QStringLiteral("Резервная копия готова и проверена")),
                  c.loaded && c.priceId == 801);
    }
}
