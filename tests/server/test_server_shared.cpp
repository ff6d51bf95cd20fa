// Several workstations on one database behind a real Firebird server: each
// holds its own connection with the program's one no-wait transaction, and
// they order, exchange and edit at the same time.
#include "core/IniFile.h"
#include "core/WritePattern.h"
#include "exchange/ExchangeRun.h"
#include "exchange/ExchangeSink.h"
#include "platform/db/Database.h"
#include "platform/db/DbErrorText.h"
#include "platform/db/Query.h"
#include "platform/db/StoredProc.h"
#include "platform/db/Transaction.h"
#include "platform/text/Cp1251.h"
#include "schema/DatabaseUpgrade.h"
#include "tests/server/FirebirdServer.h"
#include "tests/support/NetServers.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace zelvo;
using zelvo::test::FirebirdServer;

namespace {

// Owner id used for every order and for the exchange run.
constexpr int kOwner = 1000;
constexpr int kOrderType = 1;

// Prefix of the message a workstation gets when its no-wait write meets a row another workstation
// changed but has not committed; the tests compare with startsWith.
const QString kConflict = QStringLiteral("Эти данные сейчас изменяет другое рабочее место.");

// One workstation: its connection and the one transaction every window shares.
struct Workstation {
    // Opens the connection and starts the shared transaction at once, so value() and order() work
    // right after construction. db is declared before tr, so db is built first and tr can bind to
    // it.
    Workstation(const QString& name, const QString& user, const QString& password)
    {
        db.setDatabaseName(name);
        db.setUser(user);
        db.setPassword(password);
        db.open();
        tr.start();
    }

    // What the price list does with a typed quantity: the procedure in the
    // shared transaction, committed later by whatever write comes next.
    void order(int priceId, double count, int point)
    {
        // Only price, count and point vary; type and owner are always kOrderType and kOwner. The
        // first test treats a count of 0 as removing the line.
        db::StoredProc sp(db, tr);
        sp.setStoredProcName(QStringLiteral("PR_PROVIDER_ZAKAZ_INSERT"));
        sp.setParam(QStringLiteral("PRICE_ID"), priceId);
        sp.setParam(QStringLiteral("PROVIDER_ZAKAZ_COUNT"), count);
        sp.setParam(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"), kOrderType);
        sp.setParam(QStringLiteral("OWNER_ID"), kOwner);
        sp.setParam(QStringLiteral("FROM_PARTNER_ID"), point);
        sp.execProc();
    }

    // The message the user gets, or empty when it went through.
    template <class F>
    QString attempt(F&& work)
    {
        // Only db::DbError becomes a message through DbErrorText; any other exception reaches the
        // test unchanged.
        try {
            work();
        } catch (const db::DbError& e) {
            return db::DbErrorText(e);
        }
        return {};
    }

    // Runs in this workstation's own transaction, so its own uncommitted writes are visible to it.
    QVariant value(const QString& sql) { return db::SelectValue(db, tr, sql); }

    db::Database db;
    db::Transaction tr{db};
};

// One T_PRICE row: the id to order, the price for the expected head sum, and the code to match
// against the delivered file.
struct PriceLine {
    int id;
    double price;
    QString code;
};

class ServerShared : public ::testing::Test {
protected:
    // One server and one demo database serve the whole suite. A failure is stored in s_failure
    // instead of thrown, so each test's SetUp reports it with the script's output.
    static void SetUpTestSuite()
    {
        try {
            s_server = std::make_unique<FirebirdServer>(QStringLiteral(ZELVO_SERVER_ROOT));
        } catch (const std::exception& e) {
            s_failure = QString::fromStdString(e.what());
            return;
        }
        // The README's way: the tool creates the database over the network.
        QString out;
        // Goes through run(), so the tool gets SYSDBA's credentials from ISC_USER and
        // ISC_PASSWORD.
        if (s_server->run(QStringLiteral(ZELVO_DB_TOOL),
                          {QStringLiteral("create"), s_server->databaseName(QStringLiteral("zelvo.fdb")),
                           QStringLiteral("--demo"), QStringLiteral("400")},
                          &out) != 0)
            s_failure = QStringLiteral("zelvo-db create failed: ") + out;
    }

    // Resetting the pointer runs the destructor, which stops the server.
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        // Both checks end the test before its body when the suite's server never came up.
        ASSERT_TRUE(s_failure.isEmpty()) << s_failure;
        ASSERT_TRUE(s_server);
    }

    static std::unique_ptr<Workstation> workstation()
    {
        // Workstations log in as the server's workstation user, never as SYSDBA.
        return std::make_unique<Workstation>(s_server->databaseName(QStringLiteral("zelvo.fdb")),
                                             QStringLiteral("ZELVO"), s_server->workstationPassword());
    }

    // Price lines of one supplier, after its orders from `point` were removed.
    static QList<PriceLine> freshSupplier(Workstation& w, int supplier, int point, int count)
    {
        // Removes this supplier's heads for this point, so the head a test later checks is the one
        // its own orders create.
        core::WithWritePattern(w.tr, [&] {
            db::ExecSQLText(w.db, w.tr,
                            QStringLiteral("delete from T_PROVIDER_ZAKAZ_HEAD where PROVIDER_PARTNER_ID = %1 and "
                                           "FROM_PARTNER_ID = %2")
                                .arg(supplier)
                                .arg(point));
        });
        QList<PriceLine> lines;
        db::Query q(w.db, w.tr);
        // "first N ... order by PRICE_ID" returns the lowest ids, giving the same lines on every
        // run; a supplier with fewer lines returns fewer, which the callers assert.
        q.setSql(QStringLiteral("select first %1 PRICE_ID, PRODUCT_PRICE, PRODUCT_CODE from T_PRICE where PARTNER_ID "
                                "= %2 order by PRICE_ID")
                     .arg(count)
                     .arg(supplier));
        for (q.open(); !q.eof(); q.next())
            lines.append({q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toString()});
        return lines;
    }

    static inline std::unique_ptr<FirebirdServer> s_server;
    static inline QString s_failure;
};

// Returns the (skip+1)-th supplier by id among those with at least 12 price lines, so skip 0 and 1
// give different suppliers; a null result turns into 0 through toInt.
int supplierWithLines(Workstation& w, int skip)
{
    return w
        .value(QStringLiteral("select first 1 skip %1 PARTNER_ID from T_PRICE group by PARTNER_ID having count(*) >= "
                              "12 order by PARTNER_ID")
                   .arg(skip))
        .toInt();
}

TEST_F(ServerShared, TwoWorkstationsOrderIntoOneCurrentOrder)
{
    auto a = workstation();
    auto b = workstation();
    // A different point from the exchange test's 1001, so each test's clean-up deletes none of the
    // other's orders.
    const int point = 1002;
    const int supplier = supplierWithLines(*a, 0);
    ASSERT_GT(supplier, 0);
    const QList<PriceLine> lines = freshSupplier(*a, supplier, point, 12);
    ASSERT_EQ(lines.size(), 12);

    // line indexes lines; commitAfter makes this station commit with commitRetaining after its
    // step.
    struct Step {
        int station; // 0 = a, 1 = b
        int line;
        double count;
        bool commitAfter;
    };
    // Both start the order with nothing committed in between; then they take
    // turns, often while the other's work is still uncommitted, and each also
    // changes and removes a line the other one entered.
    const QList<Step> steps = {
        {0, 0, 1, false},  {1, 1, 2, false},  {0, 2, 3, true}, {1, 3, 4, false},  {0, 4, 5, false},   {1, 5, 6, true},
        {0, 6, 7, false},  {1, 7, 8, false},  {0, 8, 9, true}, {1, 9, 10, false}, {0, 10, 11, false}, {1, 11, 12, true},
        {0, 1, 20, false}, {1, 0, 30, false}, {0, 3, 0, true}, {1, 2, 0.5, true},
    };
    // Indexing by station lets each step pick itself as me and the other as 1 - station.
    Workstation* ws[2] = {a.get(), b.get()};
    // Holds the last count per price id, which is what the single current order must end up with.
    QMap<int, double> expected; // price id -> count
    QStringList conflicts;
    for (const Step& s : steps) {
        Workstation& me = *ws[s.station];
        Workstation& other = *ws[1 - s.station];
        const PriceLine& l = lines[s.line];
        // Kept as one lambda so the retry repeats exactly the same call.
        const auto work = [&] { me.order(l.id, s.count, point); };
        QString message = me.attempt(work);
        // A refusal is retried only after the other station commits, since that station's
        // uncommitted write is what held the row; the retry must then succeed.
        if (!message.isEmpty()) {
            conflicts << message;
            // The other workstation's next write makes its work durable; the
            // user then presses Enter on the same cell again.
            other.tr.commitRetaining();
            message = me.attempt(work);
            ASSERT_TRUE(message.isEmpty()) << message;
        }
        if (s.count == 0)
            expected.remove(l.id);
        else
            expected[l.id] = s.count;
        if (s.commitAfter)
            me.tr.commitRetaining();
    }
    // Both commit so the fresh connection c sees every line.
    a->tr.commitRetaining();
    b->tr.commitRetaining();

    // The schedule must produce at least one refusal, and each refusal must carry the conflict
    // text.
    ASSERT_FALSE(conflicts.isEmpty());
    for (const QString& m : std::as_const(conflicts))
        EXPECT_TRUE(m.startsWith(kConflict)) << m;

    auto c = workstation();
    const QString where = QStringLiteral("PROVIDER_PARTNER_ID = %1 and FROM_PARTNER_ID = %2 and "
                                         "PROVIDER_ZAKAZ_TYPE_ID = %3 and PROVIDER_ZAKAZ_CURRENT_FLAG = 1")
                              .arg(supplier)
                              .arg(point)
                              .arg(kOrderType);
    // Two stations that both started the order with nothing committed must still share exactly one
    // current head.
    ASSERT_EQ(c->value(QStringLiteral("select count(*) from T_PROVIDER_ZAKAZ_HEAD where ") + where).toInt(), 1);
    const int head =
        c->value(QStringLiteral("select PROVIDER_ZAKAZ_HEAD_ID from T_PROVIDER_ZAKAZ_HEAD where ") + where).toInt();
    QMap<int, double> stored;
    db::Query q(c->db, c->tr);
    q.setSql(QStringLiteral("select PRICE_ID, PROVIDER_ZAKAZ_COUNT from T_PROVIDER_ZAKAZ_DETAIL where "
                            "PROVIDER_ZAKAZ_HEAD_ID = %1")
                 .arg(head));
    for (q.open(); !q.eof(); q.next()) {
        // A price id seen twice means both stations inserted the same line.
        EXPECT_FALSE(stored.contains(q.value(0).toInt())) << "line twice: " << q.value(0).toInt();
        stored[q.value(0).toInt()] = q.value(1).toDouble();
    }
    EXPECT_EQ(stored, expected);
    double sum = 0;
    for (const PriceLine& l : lines)
        sum += l.price * expected.value(l.id, 0);
    EXPECT_NEAR(c->value(QStringLiteral("select PROVIDER_ZAKAZ_HEAD_SUM from T_PROVIDER_ZAKAZ_HEAD where "
                                        "PROVIDER_ZAKAZ_HEAD_ID = %1")
                             .arg(head))
                    .toDouble(),
                sum, 1e-6);
}

// Fires onSent once, on the first pane line starting with the order-sent text. std::exchange
// clears the callback before calling it, so later lines do nothing and a null onSent proves it
// ran.
struct OrderSentSink : exchange::ExchangeSink {
    std::function<void()> onSent;
    void AddPaneLine(const QString& text) override
    {
        if (text.startsWith(QStringLiteral("Заказ отправлен")) && onSent)
            std::exchange(onSent, nullptr)();
    }
};

TEST_F(ServerShared, OneWorkstationExchangesWhileTheOtherOrders)
{
    auto a = workstation();
    auto b = workstation();
    const int point = 1001;
    const int supplier = supplierWithLines(*a, 1);
    const QList<PriceLine> lines = freshSupplier(*a, supplier, point, 4);
    ASSERT_EQ(lines.size(), 4);
    // Only this one order waits to be sent.
    core::WithWritePattern(a->tr, [&] {
        // Stamps a send date on every head still without one, whatever its supplier or point.
        db::ExecSQLText(a->db, a->tr,
                        QStringLiteral("update T_PROVIDER_ZAKAZ_HEAD set PROVIDER_ZAKAZ_SEND_DATE = current_timestamp "
                                       "where PROVIDER_ZAKAZ_SEND_DATE is null"));
    });
    // b's first two lines make the order the run is expected to find as its one document.
    core::WithWritePattern(b->tr, [&] {
        b->order(lines[0].id, 2, point);
        b->order(lines[1].id, 3, point);
    });

    // A local exchange server; the ini's ServerName points the run at its base URL.
    net::test::ExchangeServer server;
    QTemporaryDir prog;
    ASSERT_TRUE(prog.isValid());
    core::IniFile ini(QDir(prog.path()).filePath(QStringLiteral("Zelvo.ini")));
    ini.WriteString(QStringLiteral("MAIN_SECTION"), QStringLiteral("ServerName"),
                    QString::fromLatin1(server.BaseUrl()));
    OrderSentSink sink;
    // The order is on the wire: the pharmacist at the other workstation adds
    // a line to it and changes another, and the program commits that.
    QString duringRun;
    sink.onSent = [&] {
        duringRun = b->attempt([&] {
            core::WithWritePattern(b->tr, [&] {
                b->order(lines[2].id, 4, point);
                b->order(lines[0].id, 5, point);
            });
        });
    };
    // The run works on a's connection and transaction, while b writes on its own.
    exchange::ExchangeRun run({a->db, a->tr, ini, kOwner,
                               [] {
                                   return exchange::OwnPoint{point, QStringLiteral("Аптека")};
                               },
                               &sink, prog.path(), QDir(prog.path()).filePath(QStringLiteral("Zelvo"))});
    run.ToggleReceivePrice();
    ASSERT_EQ(run.Documents().size(), 1);
    // The head id names the file the server stores the order in, orders/<head>.txt.
    const int head = run.Documents().first().docId;
    QString runFailure;
    // Caught so the checks below still run and the message shows in the failure.
    try {
        run.Run();
    } catch (const std::exception& e) {
        runFailure = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(runFailure.isEmpty()) << runFailure;
    // A non-null onSent means no order-sent line was ever reported.
    ASSERT_FALSE(sink.onSent) << "the order was never sent";
    EXPECT_TRUE(duringRun.isEmpty() || duringRun.startsWith(kConflict)) << duringRun;

    // Every line the second workstation ordered is either with the server as
    // it stands in the database, or still waits in an unsent order.
    const QByteArray delivered =
        net::test::ReadAll(QDir(server.Root()).filePath(QStringLiteral("orders/%1.txt").arg(head)));
    ASSERT_FALSE(delivered.isEmpty());
    auto c = workstation();
    db::Query q(c->db, c->tr);
    q.setSql(QStringLiteral("select d.PRODUCT_CODE, d.PROVIDER_ZAKAZ_COUNT, h.PROVIDER_ZAKAZ_SEND_DATE, "
                            "h.PROVIDER_ZAKAZ_HEAD_ID from T_PROVIDER_ZAKAZ_DETAIL d join T_PROVIDER_ZAKAZ_HEAD h on "
                            "h.PROVIDER_ZAKAZ_HEAD_ID = d.PROVIDER_ZAKAZ_HEAD_ID where h.PROVIDER_PARTNER_ID = %1 and "
                            "h.FROM_PARTNER_ID = %2")
                 .arg(supplier)
                 .arg(point));
    int sentLines = 0;
    int waitingLines = 0;
    for (q.open(); !q.eof(); q.next()) {
        const QString code = q.value(0).toString();
        // A head with no send date is still waiting; its lines are counted but not checked against
        // the file.
        if (q.value(2).isNull()) {
            ++waitingLines;
            continue;
        }
        ++sentLines;
        EXPECT_EQ(q.value(3).toInt(), head);
        // The server got this line with this quantity.
        bool found = false;
        // Each line is split on '|'. Field 4 is the product code in cp1251 with %20 for blanks;
        // field 6 is the quantity with a decimal comma, so "2,5" compares as 2.5. A later matching
        // line overrides an earlier result.
        for (const QByteArray& line : delivered.split('\n')) {
            const QList<QByteArray> f = line.trimmed().split('|');
            if (f.size() >= 7 && cp1251::decode(f[4]).replace(QStringLiteral("%20"), QStringLiteral(" ")) == code)
                found = QString::fromLatin1(f[6]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble() ==
                        q.value(1).toDouble();
        }
        EXPECT_TRUE(found) << "marked sent but not delivered as stored: " << code.toStdString();
    }
    EXPECT_EQ(sentLines + waitingLines, 3);
}

TEST_F(ServerShared, OneWorkstationEditsAPointWhileTheOtherReadsIt)
{
    auto a = workstation();
    auto b = workstation();
    const QString read = QStringLiteral("select PARTNER_NAME from T_PARTNER where PARTNER_ID = 1003");
    const QString before = b->value(read).toString();
    // Goes through WithWritePattern the same way the program's own writes do.
    const auto rename = [](Workstation& w, const QString& name) {
        core::WithWritePattern(w.tr, [&] {
            db::Query q(w.db, w.tr);
            q.setSql(QStringLiteral("update T_PARTNER set PARTNER_NAME = :N where PARTNER_ID = 1003"));
            q.setParam(QStringLiteral("N"), name);
            q.exec();
        });
    };

    // a's record editor has posted, its commit has not come yet.
    db::Query edit(a->db, a->tr);
    // Executed in a's transaction without a commit.
    edit.setSql(QStringLiteral("update T_PARTNER set PARTNER_NAME = 'Аптека на Садовой' where PARTNER_ID = 1003"));
    edit.exec();
    // b reads the old name at once, neither blocked nor seeing a's change.
    EXPECT_EQ(b->value(read).toString(), before) << "readers neither wait nor see uncommitted work";
    // b's update of the same row is refused with the conflict message instead of waiting.
    const QString refused = b->attempt([&] { rename(*b, QStringLiteral("Аптека №3")); });
    EXPECT_TRUE(refused.startsWith(kConflict)) << refused;
    EXPECT_EQ(b->value(read).toString(), before);

    // After a's commit, b's next read shows the new name and its retry may write.
    a->tr.commitRetaining();
    EXPECT_EQ(b->value(read).toString(), QStringLiteral("Аптека на Садовой"));
    const QString retried = b->attempt([&] { rename(*b, QStringLiteral("Аптека №3")); });
    EXPECT_TRUE(retried.isEmpty()) << retried;
    // a reading b's name shows b's rename was committed.
    EXPECT_EQ(a->value(read).toString(), QStringLiteral("Аптека №3"));
}

// The server's process belongs to an unprivileged account, whatever started it.
TEST_F(ServerShared, TheServerDoesNotRunAsRoot)
{
    // The pid file sits directly under the server root.
    QFile pidFile(s_server->root() + QStringLiteral("/firebird.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(pidFile.readAll()).trimmed();
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly)) << pid.toStdString();
    const QString text = QString::fromLatin1(status.readAll());
    // The Uid line of /proc/<pid>/status holds four tab-separated ids: real, effective, saved and
    // filesystem. at + 5 skips the five characters of "\nUid:".
    const qsizetype at = text.indexOf(QStringLiteral("\nUid:"));
    ASSERT_GE(at, 0);
    const QStringList uids = text.mid(at + 5, text.indexOf(u'\n', at + 1) - at - 5).split(u'\t', Qt::SkipEmptyParts);
    ASSERT_EQ(uids.size(), 4) << text.toStdString();
    for (const QString& uid : uids)
        EXPECT_NE(uid.toInt(), 0) << "real, effective, saved and file uid: " << text.toStdString();
}

// Whoever holds a password of the server creates no file outside its data
// folder, and a workstation's password creates none at all.
TEST_F(ServerShared, NoDatabaseIsCreatedWhereTheServerDoesNotKeepThem)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // Writable by everyone, so any account the server runs as could create a file here; only the
    // server's own refusal keeps it empty.
    QFile::setPermissions(outside.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    struct Case {
        const char* what;
        QString user;
        QString password;
        QString file;
    };
    // The folder databaseName uses; it still refuses the workstation and report users.
    const QString data = s_server->root() + QStringLiteral("/data/");
    const QList<Case> cases{
        {"workstation, outside", QStringLiteral("ZELVO"), s_server->workstationPassword(),
         outside.filePath(QStringLiteral("x.fdb"))},
        {"workstation, /tmp", QStringLiteral("ZELVO"), s_server->workstationPassword(), QStringLiteral("/tmp/x.fdb")},
        {"workstation, data folder", QStringLiteral("ZELVO"), s_server->workstationPassword(),
         data + QStringLiteral("ws.fdb")},
        {"report user, data folder", QStringLiteral("ZREPORT"), s_server->reportPassword(),
         data + QStringLiteral("rep.fdb")},
        {"administrator, outside", QStringLiteral("SYSDBA"), s_server->password(),
         outside.filePath(QStringLiteral("y.fdb"))},
        {"administrator, beside the user list", QStringLiteral("SYSDBA"), s_server->password(),
         s_server->root() + QStringLiteral("/z.fdb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file that existed beforehand, such as one already in /tmp, is not checked for absence
        // afterwards.
        const bool existed = QFile::exists(c.file);
        try {
            // Each case must end in db::DbError; any other exception reaches the test.
            db::Database::createDatabase(QStringLiteral("127.0.0.1/%1:%2").arg(s_server->port()).arg(c.file), c.user,
                                         c.password);
            ADD_FAILURE() << "created " << c.file.toStdString();
        } catch (const db::DbError&) {
        }
        if (!existed) {
            EXPECT_FALSE(QFile::exists(c.file)) << c.file.toStdString();
        }
    }
}

// The workstation user works on the program's data and nothing else: it
// orders through the procedures and generators, the report user reads, and
// neither drops what the program relies on.
TEST_F(ServerShared, WorkstationUsersHaveThePrivilegesOfTheirWork)
{
    auto w = workstation();
    // gen_id with step 0 reads the generator without changing it, proving the workstation user may
    // use it.
    EXPECT_GT(w->value(QStringLiteral("select gen_id(GE_PROVIDER_ZAKAZ_HEAD_ID, 0) from rdb$database")).toLongLong(),
              -1);
    // Each statement must be refused. Rolling back and starting again gives the next statement and
    // the later reads a fresh transaction, not the one that hit the refusal.
    for (const QString& sql : {QStringLiteral("drop table T_PRICE"), QStringLiteral("drop procedure PR_PARAM_READ"),
                               QStringLiteral("alter sequence GE_PROVIDER_ZAKAZ_HEAD_ID restart with 0")}) {
        SCOPED_TRACE(sql.toStdString());
        const QString failure = w->attempt([&] { db::ExecSQLText(w->db, w->tr, sql); });
        EXPECT_FALSE(failure.isEmpty());
        w->tr.rollback();
        w->tr.start();
    }
    // T_PRICE still has rows after the refused drop.
    EXPECT_GT(w->value(QStringLiteral("select count(*) from T_PRICE")).toInt(), 0);
    // The search's upper-casing and the money functions are external functions, checked for a named user.
    EXPECT_DOUBLE_EQ(w->value(QStringLiteral("select RoundTo(2.5, 0) from rdb$database")).toDouble(), 2.0);

    // Logs in as the report user on the suite's database.
    Workstation report(s_server->databaseName(QStringLiteral("zelvo.fdb")), QStringLiteral("ZREPORT"),
                       s_server->reportPassword());
    // Shows the connection really runs as ZREPORT.
    EXPECT_EQ(report.value(QStringLiteral("select current_user from rdb$database")).toString().trimmed(),
              QStringLiteral("ZREPORT"));
}

TEST_F(ServerShared, AStoppedServerIsALostConnection)
{
    // A server of its own: this one must not take the shared one down.
    FirebirdServer other(QStringLiteral(ZELVO_SERVER_ROOT "-lost"));
    const QString name = other.databaseName(QStringLiteral("lost.fdb"));
    // Created as SYSDBA over the network, on the new server's own port.
    db::Database::createDatabase(name, QStringLiteral("SYSDBA"), other.password());
    Workstation w(name, QStringLiteral("SYSDBA"), other.password());
    ASSERT_EQ(w.value(QStringLiteral("select 1 from rdb$database")).toInt(), 1);
    // After the stop, w's next query must fail with a DbError classified as ConnectionLost.
    other.stop();
    try {
        w.value(QStringLiteral("select 2 from rdb$database"));
        FAIL() << "a query on a stopped server went through";
    } catch (const db::DbError& e) {
        EXPECT_EQ(db::ClassifyDbError(e), db::DbFailure::ConnectionLost) << e.message();
        EXPECT_TRUE(db::DbErrorText(e).startsWith(QStringLiteral("Нет связи с базой данных."))) << db::DbErrorText(e);
    }
}

} // namespace

// An upgrade on a shared server: refused while another workstation is
// attached; while it runs (single-user mode) the others are refused with a
// message saying to wait; a step that fails puts the database back from the
// backup taken before; a complete one lets everyone in again.
TEST_F(ServerShared, OneWorkstationUpgradesWhileTheOthersAreRefused)
{
    // A separate database, so the single-user upgrade keeps zelvo.fdb usable for the other tests.
    const QString name = s_server->databaseName(QStringLiteral("upgrade.fdb"));
    QString out;
    ASSERT_EQ(s_server->run(QStringLiteral(ZELVO_DB_TOOL), {QStringLiteral("create"), name}, &out), 0) << out;
    // The user is left at its default here; the workstation copy below replaces it with ZELVO.
    db::ServiceTarget target;
    target.database = name;
    target.password = s_server->password();
    // Backups go under the server's data folder.
    const schema::BackupPolicy policy{s_server->root() + QStringLiteral("/data/backup"), 14};
    const int current = schema::CurrentSchemaVersion();

    QString refusedDuringUpgrade;
    // Builds the real steps plus one to current + 1. That step deletes every T_PROVIDER_ZAKAZ_TYPE
    // row and commits, then lets another connection check the version and records its busy
    // message. With fail it throws afterwards, so only a restore can bring the committed delete
    // back.
    auto withStep = [&](bool fail) {
        std::vector<schema::UpgradeStep> steps = schema::UpgradeSteps();
        steps.push_back({current + 1, QStringLiteral("проба"), [&, fail](schema::StepContext& c) {
                             c.tr.ensureStarted();
                             db::ExecSQLText(c.db, c.tr, QStringLiteral("DELETE FROM T_PROVIDER_ZAKAZ_TYPE"));
                             c.tr.commit();
                             // Another workstation starts right now.
                             try {
                                 schema::CheckedSchemaVersion(target, current + 1);
                             } catch (const schema::UpgradeBusyError& e) {
                                 refusedDuringUpgrade = e.message();
                             }
                             if (fail)
                                 throw schema::SchemaVersionError(QStringLiteral("сбой шага"));
                         }});
        return steps;
    };

    // A workstation's own user may not change the schema: it is told who can.
    db::ServiceTarget workstation = target;
    // The workstation user must be refused with a message naming zelvo-db upgrade.
    workstation.user = QStringLiteral("ZELVO");
    workstation.password = s_server->workstationPassword();
    try {
        schema::EnsureCurrentSchema(workstation, policy, {}, withStep(false));
        ADD_FAILURE() << "a workstation user upgraded";
    } catch (const schema::SchemaVersionError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("zelvo-db upgrade"))) << e.what();
    }

    {
        // Staying attached while the upgrade is attempted makes it refuse.
        Workstation other(name, QStringLiteral("SYSDBA"), s_server->password());
        try {
            schema::EnsureCurrentSchema(target, policy, {}, withStep(false));
            FAIL() << "upgraded while another workstation was attached";
        } catch (const schema::UpgradeBusyError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("открыта на других рабочих местах"))) << e.what();
        }
    }

    // The failing step must leave the database as before: the type count as after create and the
    // version still current.
    EXPECT_THROW(schema::EnsureCurrentSchema(target, policy, {}, withStep(true)), schema::SchemaVersionError);
    EXPECT_TRUE(refusedDuringUpgrade.contains(QStringLiteral("обновляется на другом рабочем месте")))
        << refusedDuringUpgrade.toStdString();
    {
        Workstation after(name, QStringLiteral("SYSDBA"), s_server->password());
        EXPECT_EQ(after.value(QStringLiteral("SELECT COUNT(*) FROM T_PROVIDER_ZAKAZ_TYPE")).toInt(), 1);
        EXPECT_EQ(after.value(QStringLiteral("SELECT MAX(VERSION) FROM T_SCHEMA_VERSION")).toInt(), current);
    }

    // Cleared so the successful run must record its own refusal.
    refusedDuringUpgrade.clear();
    // A complete run reports reaching current + 1.
    const schema::UpgradeOutcome done = schema::EnsureCurrentSchema(target, policy, {}, withStep(false));
    EXPECT_EQ(done.to, current + 1);
    EXPECT_FALSE(refusedDuringUpgrade.isEmpty());
    // Two connections at once show the database is out of single-user mode.
    Workstation first(name, QStringLiteral("SYSDBA"), s_server->password());
    Workstation second(name, QStringLiteral("SYSDBA"), s_server->password());
    EXPECT_EQ(second.value(QStringLiteral("SELECT MAX(VERSION) FROM T_SCHEMA_VERSION")).toInt(), current + 1);
    EXPECT_EQ(second.value(QStringLiteral("SELECT COUNT(*) FROM T_PROVIDER_ZAKAZ_TYPE")).toInt(), 0);
}
