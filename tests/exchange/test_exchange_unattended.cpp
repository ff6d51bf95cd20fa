#include "tests/exchange/ExchangeTestSupport.h"

#include "core/Session.h"
#include "exchange/UnattendedExchange.h"
#include "platform/db/Query.h"
#include "platform/dialup/FakeDialup.h"

#include <QLockFile>
#include <QProcess>

#include <cstdio>
#include <functional>
#include <tuple>

using namespace zelvo;
using namespace zelvo::exchange;
using namespace zelvo::exchange::test;

namespace {

// Everything a temporary stream received, as text.
QString Drain(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray data;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.append(buffer, qsizetype(n));
    std::rewind(f);
    return QString::fromLocal8Bit(data);
}

struct RunResult {
    int code = -1;
    QString out;
    QString err;
};

// One unattended run on this database and program folder, as the program's
// own --exchange does it.
RunResult RunUnattended(zelvo::test::TestDb& t, const QString& programDir, const QString& pointName,
                        dialup::DialupService* dial = nullptr, std::function<void(int)> conflictWait = {})
{
    core::Session session;
    session.database = &t.db();
    session.transaction = &t.tr();
    session.IniFile = std::make_unique<core::IniFile>(QDir(programDir).filePath(QStringLiteral("Zelvo.ini")));
    session.ProviderID = 1000;
    session.ClientID = 1001;
    session.ClientName = pointName;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    UnattendedOptions o;
    o.out = out;
    o.err = err;
    o.programDir = programDir;
    o.programFile = QDir(programDir).filePath(QStringLiteral("Zelvo"));
    o.dialup = dial;
    o.conflictWait = std::move(conflictWait);
    RunResult r;
    r.code = RunUnattendedExchange(session, o);
    r.out = Drain(out);
    r.err = Drain(err);
    std::fclose(out);
    std::fclose(err);
    return r;
}

class UnattendedTest : public ExchangeFixture {
protected:
    void Serve()
    {
        Answer(QStringLiteral("url.txt"), "none\r\n");
        Answer(QStringLiteral("price.txt"),
               Lines({PriceLine(1, "10.50", 344), PriceLine(2, "20", 344), PriceLine(3, "30.25", 345)}));
        Answer(QStringLiteral("otkaz.txt"), Lines({RefusalLine(501, "A1"), RefusalLine(502, "B1")}));
        Answer(QStringLiteral("income.txt"), Lines({IncomeLine(7, "ТН-7", "C1", "2"), IncomeLine(7, "ТН-7", "C2", "3"),
                                                    IncomeLine(9, "ТН-9", "C3", "1")}));
    }
    int Waiting()
    {
        return Count("select count(*) from t_provider_zakaz_head h where h.provider_zakaz_send_date is null and "
                     "exists(select 1 from t_provider_zakaz_detail d where d.provider_zakaz_head_id = "
                     "h.provider_zakaz_head_id)");
    }
};

} // namespace

// The nightly case: a full run loads everything and sends the orders; the next
// run right after it succeeds too and adds nothing twice.
TEST_F(UnattendedTest, TwoRunsInARowBothSucceed)
{
    StartServer();
    Serve();
    const int otkazBefore = Count("select count(*) from t_otkaz_head");
    const int incomeBefore = Count("select count(*) from t_income_head");
    ASSERT_GT(Waiting(), 0);

    const RunResult first = RunUnattended(t, prog.path(), pointName);
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_EQ(first.err, QString());
    EXPECT_TRUE(first.out.contains(QStringLiteral("  Начало сеанса обмена "))) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("  Заказ отправлен ")));
    EXPECT_TRUE(first.out.contains(QStringLiteral("  Обработка документов завершена ")));
    // Every pane line starts with its date.
    for (const QString& line : first.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(core::FormatDate(QDate::currentDate()))) << line.toStdString();
    EXPECT_EQ(Count("select count(*) from t_price where partner_id = 1000"), 3);
    EXPECT_EQ(Count("select price_id from t_partner where partner_id = 1000"), 345);
    EXPECT_EQ(Count("select count(*) from t_otkaz_head"), otkazBefore + 2);
    EXPECT_EQ(Count("select count(*) from t_income_head"), incomeBefore + 2);
    EXPECT_EQ(Waiting(), 0);
    EXPECT_TRUE(Files(QStringLiteral("nakl")).isEmpty());

    const RunResult second = RunUnattended(t, prog.path(), pointName);
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("  Прайс не получен ")));
    EXPECT_TRUE(second.out.contains(QStringLiteral("  Отказов нет ")));
    EXPECT_TRUE(second.out.contains(QStringLiteral("  Накладных нет ")));
    EXPECT_EQ(Count("select count(*) from t_price where partner_id = 1000"), 3);
    EXPECT_EQ(Count("select count(*) from t_otkaz_head"), otkazBefore + 2);
    EXPECT_EQ(Count("select count(*) from t_income_head"), incomeBefore + 2);
}

// The server fails each request of a run in turn, in each of the ways a
// connection can fail: the run exits 1 with the reason, the database is as the
// failed step found it, and no invoice file waiting in "nakl/" is lost.
TEST_F(UnattendedTest, ServerFailingAtEachStepLeavesTheDatabaseAsBeforeThatStep)
{
    const QStringList kinds = {QStringLiteral("500"), QStringLiteral("drop"), QStringLiteral("truncate")};
    // 1 update, 2 price, 3 refusals, 4 invoices, 5 their confirmation, 6-8 the
    // first order (its removal, its first line, ...).
    for (int n = 1; n <= 8; ++n) {
        const QString kind = kinds[n % kinds.size()];
        SCOPED_TRACE(QStringLiteral("request %1: %2").arg(n).arg(kind).toStdString());
        zelvo::test::TestDb db(300);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ExchangeServer failing({QStringLiteral("--fail-on"), QStringLiteral("%1:%2").arg(n).arg(kind)});
        core::IniFile config(QDir(folder.path()).filePath(QStringLiteral("Zelvo.ini")));
        config.WriteString(QStringLiteral("MAIN_SECTION"), QStringLiteral("ServerName"),
                           QString::fromLatin1(failing.BaseUrl()));
        const QDir root(failing.Root());
        WriteAll(root.filePath(QStringLiteral("url.txt")), "none\r\n");
        WriteAll(root.filePath(QStringLiteral("price.txt")),
                 Lines({PriceLine(1, "10.50", 344), PriceLine(2, "20", 345)}));
        WriteAll(root.filePath(QStringLiteral("otkaz.txt")), Lines({RefusalLine(501, "A1"), RefusalLine(502, "B1")}));
        WriteAll(root.filePath(QStringLiteral("income.txt")),
                 Lines({IncomeLine(7, "ТН-7", "C1", "2"), IncomeLine(9, "ТН-9", "C3", "1")}));
        // An invoice left by an earlier run waits in "nakl/".
        QDir(folder.path()).mkpath(QStringLiteral("nakl"));
        const QByteArray waiting = Lines({IncomeLine(3, "ТН-3", "C9", "4")});
        WriteAll(QDir(folder.path()).filePath(QStringLiteral("nakl/INC_3.TXT")), waiting);

        auto count = [&](const char* sql) { return db::SelectValue(db.db(), db.tr(), QString::fromUtf8(sql)).toInt(); };
        const int price = count("select count(*) from t_price where partner_id = 1000");
        const int priceId = count("select coalesce(price_id, 0) from t_partner where partner_id = 1000");
        const int otkaz = count("select count(*) from t_otkaz_head");
        const int income = count("select count(*) from t_income_head");
        const int unsent = count("select count(*) from t_provider_zakaz_head where provider_zakaz_send_date is null");

        const RunResult r = RunUnattended(db, folder.path(), QStringLiteral("Точка"));
        EXPECT_EQ(r.code, 1);
        EXPECT_FALSE(r.err.trimmed().isEmpty());
        EXPECT_TRUE(r.out.contains(QStringLiteral("Начало сеанса обмена")));
        EXPECT_FALSE(r.out.contains(QStringLiteral("Обработка документов завершена")));

        // Prices and invoices load only after every request went well.
        EXPECT_EQ(count("select count(*) from t_price where partner_id = 1000"), price);
        EXPECT_EQ(count("select coalesce(price_id, 0) from t_partner where partner_id = 1000"), priceId);
        EXPECT_EQ(count("select count(*) from t_income_head"), income);
        EXPECT_EQ(count("select count(*) from t_provider_zakaz_head where provider_zakaz_send_date is null"), unsent);
        // Refusals are stored (and committed) by their own step.
        EXPECT_EQ(count("select count(*) from t_otkaz_head"), n <= 3 ? otkaz : otkaz + 2);
        QStringList nakl = QDir(folder.filePath(QStringLiteral("nakl"))).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(ReadAll(folder.filePath(QStringLiteral("nakl/INC_3.TXT"))), waiting);
        // The invoices land in "nakl/" before the server is told they arrived.
        EXPECT_EQ(nakl, n <= 4 ? QStringList{QStringLiteral("INC_3.TXT")}
                               : QStringList({QStringLiteral("INC_3.TXT"), QStringLiteral("INC_7.TXT"),
                                              QStringLiteral("INC_9.TXT")}));
    }
}

// Nobody is there to pick a dial-up entry: the run dials the one chosen last
// ("CONNECT"), tries a failing line three times and ends before any request
// when it cannot connect; what it dialled it hangs up at its end.
TEST_F(UnattendedTest, DialUpDialsTheLastEntryAndHangsUpAfterwards)
{
    StartServer();
    Serve();
    Set(QStringLiteral("DIALER"), QStringLiteral("1"));
    struct Case {
        const char* name;
        const char* connect;
        bool busy;
        int code;
        QStringList calls;
    };
    const QList<Case> cases = {
        {"no entry chosen", "", false, 1, {}},
        {"busy line",
         "office",
         true,
         1,
         {"hangup", "dial office", "hangup", "hangup", "dial office", "hangup", "hangup", "dial office", "hangup"}},
        {"connects", "office", false, 0, {"hangup", "dial office", "hangup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialup::FakeDialup fake;
        fake.entries = {QStringLiteral("office"), QStringLiteral("home")};
        if (c.busy)
            fake.scripts[QStringLiteral("office")] = {
                {dialup::kOpenPort, 0, {}},
                {dialup::kConnectDevice, dialup::kErrorLineBusy, QStringLiteral("Линия занята")}};
        Set(QStringLiteral("CONNECT"), QString::fromLatin1(c.connect));
        const qsizetype requestsBefore = server->RequestLines().size();
        const RunResult r = RunUnattended(t, prog.path(), pointName, &fake);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_EQ(fake.calls, c.calls);
        EXPECT_FALSE(fake.connected());
        if (c.code != 0) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("Соединение с сервером не установлено"))) << r.err.toStdString();
            EXPECT_EQ(server->RequestLines().size(), requestsBefore);
        } else {
            EXPECT_TRUE(r.out.contains(QStringLiteral("office: Соединение установлено"))) << r.out.toStdString();
        }
    }
}

// The program itself, as a timer starts it: no display, --help and two
// --exchange runs in a row against the stand-in server.
TEST_F(UnattendedTest, ProgramRunsWithoutADisplay)
{
    StartServer();
    Serve();
    // The program folder is the executable's: a copy of the program in its own.
    const QString program = ProgramFile();
    QFile::remove(program);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZELVO_PROGRAM), program));
    Set(QStringLiteral("IB_DATABASE_NAME"), t.path(), QStringLiteral("DATABASE"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("FIREBIRD"), QStringLiteral(ZELVO_FIREBIRD_ROOT));
    auto start = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return std::tuple{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                          QString::fromUtf8(p.readAllStandardError())};
    };
    const auto [helpCode, help, helpErr] = start({QStringLiteral("--help")});
    EXPECT_EQ(helpCode, 0) << helpErr.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("--exchange"))) << help.toStdString();

    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        // The second run also tells where its time went.
        const bool verbose = pass == 2;
        const auto [code, out, err] =
            start(verbose ? QStringList{QStringLiteral("--exchange"), QStringLiteral("--verbose")}
                          : QStringList{QStringLiteral("--exchange")});
        EXPECT_EQ(code, 0) << err.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Обработка документов завершена"))) << out.toStdString();
        EXPECT_EQ(out.contains(QStringLiteral(" с]  Обработка документов завершена")), verbose) << out.toStdString();
        EXPECT_EQ(out.contains(QStringLiteral("Обмен длился ")), verbose) << out.toStdString();
    }
    EXPECT_EQ(Count("select count(*) from t_price where partner_id = 1000"), 3);

    // A configuration naming no database: the reason on standard error, exit 1.
    WriteAll(Prog(QStringLiteral("Empty.ini")), "[MAIN_SECTION]\r\n");
    const auto [badCode, badOut, badErr] = start({QStringLiteral("--exchange"), QStringLiteral("Empty.ini")});
    EXPECT_EQ(badCode, 1);
    EXPECT_TRUE(badErr.contains(QStringLiteral("Ошибка соединения с базой данных"))) << badErr.toStdString();
}

// The nightly run and an open exchange window share the program folder: while
// one runs, the other neither runs nor empties "in/".
TEST_F(UnattendedTest, OneRunAtATimePerProgramFolder)
{
    StartServer();
    Serve();
    QLockFile other(Prog(QStringLiteral("exchange.lock")));
    ASSERT_TRUE(other.tryLock(0));
    WriteAll(Prog(QStringLiteral("in/P_1000.TXT")), "answer of the other run\r\n");
    const RunResult r = RunUnattended(t, prog.path(), pointName);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Обмен уже выполняется"))) << r.err.toStdString();
    EXPECT_TRUE(server->RequestLines().isEmpty());
    EXPECT_EQ(ReadAll(Prog(QStringLiteral("in/P_1000.TXT"))), "answer of the other run\r\n");

    other.unlock();
    EXPECT_EQ(RunUnattended(t, prog.path(), pointName).code, 0);
}

namespace {

// A second connection to the same database, as another workstation has.
struct AnotherWorkstation {
    explicit AnotherWorkstation(const QString& path)
    {
        db.setDatabaseName(path);
        db.open();
    }
    db::Database db;
    db::Transaction tr{db};
};

} // namespace

// Another workstation holds, uncommitted, rows a step must change: the step is tried again
// after a wait. Released in time, the run goes on as if nothing happened; held for longer than
// every attempt, the run ends with the reason in Russian and the driver's words below it.
TEST_F(UnattendedTest, AnotherWorkstationsChangeIsWaitedFor)
{
    struct Case {
        const char* name;
        const char* hold;
        int releaseAt; // the wait at which the other workstation gives its change up; 0: never
        const char16_t* step;
    };
    const Case cases[] = {
        {"an order being edited, held", "update t_provider_zakaz_head set provider_zakaz_send_date = null", 0,
         u"Отметка об отправке заказа"},
        {"an order being edited, released", "update t_provider_zakaz_head set provider_zakaz_send_date = null", 2,
         nullptr},
        {"the owner's row being edited, held", "update t_partner set price_id = price_id where partner_id = 1000", 0,
         u"Загрузка прайса"},
        {"the owner's row being edited, released", "update t_partner set price_id = price_id where partner_id = 1000",
         1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zelvo::test::TestDb db(300);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ExchangeServer own;
        core::IniFile config(QDir(folder.path()).filePath(QStringLiteral("Zelvo.ini")));
        config.WriteString(QStringLiteral("MAIN_SECTION"), QStringLiteral("ServerName"),
                           QString::fromLatin1(own.BaseUrl()));
        const QDir root(own.Root());
        WriteAll(root.filePath(QStringLiteral("url.txt")), "none\r\n");
        WriteAll(root.filePath(QStringLiteral("price.txt")),
                 Lines({PriceLine(1, "10.50", 344), PriceLine(2, "20", 345)}));
        auto count = [&](const char* sql) { return db::SelectValue(db.db(), db.tr(), QString::fromUtf8(sql)).toInt(); };
        const int unsent = count("select count(*) from t_provider_zakaz_head h where h.provider_zakaz_send_date is "
                                 "null and exists(select 1 from t_provider_zakaz_detail d where "
                                 "d.provider_zakaz_head_id = h.provider_zakaz_head_id)");
        ASSERT_GT(unsent, 0);

        AnotherWorkstation another(db.path());
        another.tr.start();
        db::ExecSQLText(another.db, another.tr, QString::fromLatin1(c.hold));
        QList<int> waits;
        const RunResult r = RunUnattended(db, folder.path(), QStringLiteral("Точка"), nullptr, [&](int attempt) {
            waits << attempt;
            if (attempt == c.releaseAt)
                another.tr.rollback();
        });
        if (another.tr.isActive())
            another.tr.rollback();

        if (c.step) {
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(waits, QList<int>({1, 2, 3, 4}));
            EXPECT_TRUE(r.err.startsWith(QString::fromUtf16(c.step))) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral(": данные заняты другим рабочим местом, 5 попыток не удались")))
                << r.err.toStdString();
            // The engine's own words follow.
            EXPECT_TRUE(r.err.contains(QStringLiteral("conflict"), Qt::CaseInsensitive)) << r.err.toStdString();
            EXPECT_NE(count("select count(*) from t_price where partner_id = 1000"), 2);
        } else {
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_EQ(waits.size(), c.releaseAt);
            EXPECT_TRUE(r.out.contains(QStringLiteral("данные заняты другим рабочим местом, попытка 2 из 5")))
                << r.out.toStdString();
            EXPECT_EQ(count("select count(*) from t_price where partner_id = 1000"), 2);
            EXPECT_EQ(count("select count(*) from t_provider_zakaz_head where provider_zakaz_send_date is null"),
                      count("select count(*) from t_provider_zakaz_head h where not exists(select 1 from "
                            "t_provider_zakaz_detail d where d.provider_zakaz_head_id = h.provider_zakaz_head_id)"));
        }
    }
}
