// The ODBC connection against a database server through a real driver: PostgreSQL's ODBC driver
// and a throwaway cluster this test starts on 127.0.0.1 and stops. Unlike the file-based driver,
// the server checks the login, hands out sequence values and runs stored procedures, which
// stand in here for the warehouse's own (whose call syntax only Oracle understands).
#include "platform/warehouse/Warehouse.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zelvo::warehouse;

namespace {

// Directory of the PostgreSQL 15 server programs; run() prefixes each program it starts with it,
// and start() treats a missing initdb here as the server not being installed.
const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin");
// The PostgreSQL ODBC driver library, written as the Driver entry of the odbcinst.ini that
// SetUpTestSuite creates.
const char* const kDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

// Gets a free loopback port from the kernel: binding to port 0 makes it assign one, and
// getsockname reads that number back. The socket is closed before the number is returned, and
// start() hands the number to the server with -p.
int unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so sin_port is 0 and bind chooses the port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The port comes back in network byte order and is converted before it is returned.
    return ntohs(a.sin_port);
}

// The server refuses to run as root: then it runs as the system's postgres user.
struct Cluster {
    // Holds the password file, the data directory, the server log and (through -k) the server's
    // socket. When run as root, start() gives the directory to the postgres user.
    QTemporaryDir dir;
    // Set by start(); SetUpTestSuite writes it into the DSN's Port entry.
    int port = 0;
    // True when the effective user is root; run() then starts every program through runuser as
    // postgres.
    bool asPostgres = ::geteuid() == 0;
    // Set only when pg_ctl start succeeded. SetUp fails every test while it is false, and the
    // destructor stops the server only when it is true.
    bool running = false;
    // Collects start()'s own messages and the output of every program that exited non-zero.
    // Failing assertions print it.
    QString error;

    // Runs one server program and waits up to 120 s for it. Returns its exit code, or -1 when it
    // did not exit normally, so a crash is never read as success. The merged output is appended to
    // error only on a non-zero exit.
    int run(const QString& program, const QStringList& args)
    {
        QProcess p;
        // Merged so that readAll() also returns what the program wrote to stderr.
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (asPostgres)
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                           QStringLiteral("--"), kBin + u'/' + program} +
                                                   args);
        else
            p.start(kBin + u'/' + program, args);
        p.waitForFinished(120000);
        if (p.exitCode() != 0)
            error += QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Checks the installation and ownership, writes the superuser's password file, picks a port,
    // runs initdb and then pg_ctl start. The first step that fails returns false and leaves
    // running false.
    bool start()
    {
        if (!dir.isValid() || !QFile::exists(kBin + QStringLiteral("/initdb"))) {
            error = QStringLiteral("PostgreSQL 15 is not installed");
            return false;
        }
        // initdb and the server run as postgres here, so that user must own the temporary
        // directory to create the data directory in it.
        if (asPostgres) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw || ::chown(QFile::encodeName(dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                error = QStringLiteral("no postgres user");
                return false;
            }
        }
        // initdb reads the superuser's password from this file. It must match the password
        // SetUpTestSuite logs in with as whadmin.
        const QString pwfile = dir.filePath(QStringLiteral("pw"));
        QFile f(pwfile);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("adminpw\n");
        f.close();
        // ReadOther lets the postgres user read the file when root wrote it.
        QFile::setPermissions(pwfile, QFile::ReadOwner | QFile::ReadOther | QFile::WriteOwner);
        port = unusedPort();
        const QString data = dir.filePath(QStringLiteral("data"));
        // whadmin becomes the superuser. scram-sha-256 makes the server check passwords, which
        // TheServerChecksTheLogin depends on. UTF8 lets the Cyrillic texts the tests store come
        // back unchanged.
        if (run(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("whadmin"),
                                           QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--pwfile=") + pwfile,
                                           QStringLiteral("-E"), QStringLiteral("UTF8")}) != 0)
            return false;
        // -w waits until the server accepts connections. The -o options set the chosen port, put
        // the socket in the temporary directory and listen only on 127.0.0.1. -l sends the
        // server's output to the log file.
        running = run(QStringLiteral("pg_ctl"),
                      {QStringLiteral("-D"), data, QStringLiteral("-o"),
                       QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1").arg(port).arg(dir.path()),
                       QStringLiteral("-l"), dir.filePath(QStringLiteral("log")), QStringLiteral("-w"),
                       QStringLiteral("start")}) == 0;
        return running;
    }

    // The server's processes: the postmaster and every process it started.
    QList<pid_t> pids()
    {
        // The first line of postmaster.pid is the postmaster's pid. Without the file the list is
        // empty, and the stall test's ASSERT_GT fails.
        QFile pidFile(dir.filePath(QStringLiteral("data/postmaster.pid")));
        if (!pidFile.open(QIODevice::ReadOnly))
            return {};
        const pid_t master = pid_t(pidFile.readLine().trimmed().toInt());
        QList<pid_t> out{master};
        // Keeps only direct children of the postmaster, whose parent-pid field equals master.
        // Entries without a readable stat file are skipped.
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks, the last ")" ends it.
            const QByteArray line = stat.readAll();
            // The +2 skips ") ", so rest[0] is the state and rest[1] the parent pid. Example: "123
            // (postgres: walwriter) S 100 ..." gives ["S", "100", ...], so 123 is kept when master
            // is 100.
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && rest[1].toInt() == master)
                out << pid_t(entry.toInt());
        }
        return out;
    }

    // Fast mode ends the server's sessions. That breaks the workstation's open link, which
    // ARestartedServerIsReachedAgainOnTheNextStatement relies on.
    bool restart()
    {
        return run(QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                    QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("restart")}) == 0;
    }

    // Stops a started server at once, in immediate mode, before the members, and the temporary
    // directory with them, are destroyed.
    ~Cluster()
    {
        if (running)
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                 QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }
};

// Shared by every test of the suite, so their rows and sequence values accumulate in one database.
// It is created in SetUpTestSuite and deleted in TearDownTestSuite.
Cluster* cluster = nullptr;

class PgOdbc : public ::testing::Test {
protected:
    // If the cluster does not start, this returns early and SetUp fails each test with the
    // collected error. Otherwise it writes the driver and DSN files and points the ODBC driver
    // manager at them through ODBCSYSINI and ODBCINI. Then it creates the warehouse objects as the
    // administrator.
    static void SetUpTestSuite()
    {
        cluster = new Cluster;
        if (!cluster->start())
            return;
        // A function-local static, so the ini files stay in place after this function returns, for
        // every connection the tests open.
        QTemporaryDir& d = odbcDir();
        QFile inst(d.filePath(QStringLiteral("odbcinst.ini")));
        inst.open(QIODevice::WriteOnly);
        inst.write(QByteArray("[PostgreSQL]\nDriver=") + kDriver + "\n");
        inst.close();
        QFile dsn(d.filePath(QStringLiteral("odbc.ini")));
        dsn.open(QIODevice::WriteOnly);
        // The DSN "sklad" names only the server, port and database. User and password come from
        // each connection's setLogin.
        dsn.write(QStringLiteral("[sklad]\nDriver=PostgreSQL\nServername=127.0.0.1\nPort=%1\nDatabase=postgres\n")
                      .arg(cluster->port)
                      .toUtf8());
        dsn.close();
        // Set before the first connection, since the driver manager reads these variables to find
        // the ini files.
        qputenv("ODBCSYSINI", d.path().toLocal8Bit());
        qputenv("ODBCINI", d.filePath(QStringLiteral("odbc.ini")).toLocal8Bit());

        // The warehouse's objects, made by its administrator; the workstation logs in as its own user.
        auto admin = CreateOdbcConnection();
        admin->setLogin(QStringLiteral("sklad"), QStringLiteral("whadmin"), QStringLiteral("adminpw"));
        // Creates the workstation role, whose password holds ';' and '}', which ODBC connection
        // strings treat specially. Also the schema, a sequence starting at 1000, the income table
        // and a procedure that inserts into it, with grants to nakl. t_numbers has no key, so the
        // transaction test can insert the same id twice.
        for (const char* sql : {
                 "create role nakl login password 'skl;ad}pw'",
                 "create schema organiz authorization whadmin",
                 "create sequence organiz.sq_external_income_head start with 1000",
                 "create table organiz.t_external_income_head (ext_income_head_id numeric primary key, "
                 "external_system_id numeric, ext_head_number varchar(50), ext_head_date timestamp, "
                 "ext_head_summa_nds numeric, ext_comment varchar(100), partner_code varchar(150))",
                 "create procedure organiz.ins_ext_head(p_id numeric, p_system numeric, p_number varchar, "
                 "p_date timestamp, p_sum numeric, p_comment varchar, p_code varchar) language sql as $$ "
                 "insert into organiz.t_external_income_head values (p_id, p_system, p_number, p_date, p_sum, "
                 "p_comment, p_code) $$",
                 "grant usage on schema organiz to nakl",
                 "grant usage on sequence organiz.sq_external_income_head to nakl",
                 "grant select, insert on organiz.t_external_income_head to nakl",
                 "create table organiz.t_numbers (id integer, a numeric, b numeric, c numeric)",
                 "grant select, insert on organiz.t_numbers to nakl",
             })
            admin->execute(QString::fromLatin1(sql), {});
    }
    static void TearDownTestSuite()
    {
        // Deleting the cluster stops the server and removes its directory.
        delete cluster;
        cluster = nullptr;
    }
    static QTemporaryDir& odbcDir()
    {
        static QTemporaryDir d;
        return d;
    }

    // Fails each test at once when the cluster did not start, showing the collected program
    // output.
    void SetUp() override { ASSERT_TRUE(cluster && cluster->running) << cluster->error.toStdString(); }

    // A new connection as nakl, the role the grants were made to. The login is only tried on the
    // first statement, as TheServerChecksTheLogin shows.
    static std::unique_ptr<Connection> workstation()
    {
        auto c = CreateOdbcConnection();
        c->setLogin(QStringLiteral("sklad"), QStringLiteral("nakl"), QStringLiteral("skl;ad}pw"));
        return c;
    }
};

TEST_F(PgOdbc, TheServerChecksTheLogin)
{
    auto c = CreateOdbcConnection();
    c->setLogin(QStringLiteral("sklad"), QStringLiteral("nakl"), QStringLiteral("wrong"));
    // setLogin accepted the wrong password; the first statement must fail with the server's own
    // message.
    try {
        c->selectRow(QStringLiteral("select 1"), {});
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const WarehouseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("password authentication failed")))
            << e.message().toStdString();
    }
    // The same object with the right password connects.
    c->setLogin(QStringLiteral("sklad"), QStringLiteral("nakl"), QStringLiteral("skl;ad}pw"));
    // Column names come back upper-case: the alias u is read as "U".
    EXPECT_EQ(c->selectRow(QStringLiteral("select current_user as u"), {}).value(QStringLiteral("U")).toString(),
              QStringLiteral("nakl"));
}

TEST_F(PgOdbc, ASequenceKeyACallAndTheReadBackByKey)
{
    auto c = workstation();
    // The sequence starts at 1000, so any value from it is at least 1000, whichever tests ran
    // before.
    const QVariantMap key = c->selectRow(QStringLiteral("select nextval('organiz.sq_external_income_head') as k"), {});
    ASSERT_FALSE(key.isEmpty());
    const qlonglong id = key.value(QStringLiteral("K")).toLongLong();
    EXPECT_GE(id, 1000);

    // Sent through the call and expected back unchanged.
    const QDateTime zeroDate(QDate(1899, 12, 30), QTime(0, 0));
    // Named placeholders are bound from the map. The values check Cyrillic text with guillemets, a
    // fraction with 15 digits, an empty QVariant arriving as SQL null, and a text of digits
    // staying text.
    c->execute(QStringLiteral("call organiz.ins_ext_head(:EXT_INCOME_HEAD_ID, 100, :EXT_HEAD_NUMBER, :EXT_HEAD_DATE, "
                              ":EXT_HEAD_SUMMA_NDS, :EXT_COMMENT, :PARTNER_CODE)"),
               {{QStringLiteral("EXT_INCOME_HEAD_ID"), id},
                {QStringLiteral("EXT_HEAD_NUMBER"), QStringLiteral("РН-7001 «срочно»")},
                {QStringLiteral("EXT_HEAD_DATE"), zeroDate},
                {QStringLiteral("EXT_HEAD_SUMMA_NDS"), 0.333333333333333},
                {QStringLiteral("EXT_COMMENT"), QVariant()},
                {QStringLiteral("PARTNER_CODE"), QStringLiteral("1000")}});

    // Read back by another connection: the call was committed on its own.
    auto other = workstation();
    // A second connection sees the row only if the call was committed without an explicit commit.
    const QVariantMap row = other->selectRow(
        QStringLiteral("select * from organiz.t_external_income_head WHERE EXT_INCOME_HEAD_ID = :EXT_INCOME_HEAD_ID"),
        {{QStringLiteral("EXT_INCOME_HEAD_ID"), id}});
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row.value(QStringLiteral("EXT_INCOME_HEAD_ID")).toLongLong(), id);
    EXPECT_EQ(row.value(QStringLiteral("EXTERNAL_SYSTEM_ID")).toInt(), 100);
    EXPECT_EQ(row.value(QStringLiteral("EXT_HEAD_NUMBER")).toString(), QStringLiteral("РН-7001 «срочно»"));
    EXPECT_EQ(row.value(QStringLiteral("EXT_HEAD_DATE")).toDateTime(), zeroDate);
    EXPECT_DOUBLE_EQ(row.value(QStringLiteral("EXT_HEAD_SUMMA_NDS")).toDouble(), 0.333333333333333);
    EXPECT_TRUE(row.value(QStringLiteral("EXT_COMMENT")).isNull());
    EXPECT_EQ(row.value(QStringLiteral("PARTNER_CODE")).toString(), QStringLiteral("1000"));

    // A key used twice: the server's own words come back.
    try {
        // Reuses the same id, so the primary key is violated.
        c->execute(QStringLiteral("call organiz.ins_ext_head(:ID, 100, null, null, null, null, null)"),
                   {{QStringLiteral("ID"), id}});
        ADD_FAILURE() << "a duplicate key was stored";
    } catch (const WarehouseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("duplicate key"))) << e.message().toStdString();
    }
}

// The server stopped in its tracks (SIGSTOP) for as long as the object lives: connections
// stay open, nothing answers.
struct Stalled {
    QList<pid_t> pids;
    // Sends SIGSTOP to each given process. The destructor sends SIGCONT to the same list, so
    // leaving the scope resumes the server even when an assertion ends the test early.
    explicit Stalled(QList<pid_t> p) : pids(std::move(p))
    {
        for (pid_t pid : pids)
            ::kill(pid, SIGSTOP);
    }
    ~Stalled()
    {
        for (pid_t pid : pids)
            ::kill(pid, SIGCONT);
    }
};

TEST_F(PgOdbc, DecimalsArriveWithExactlyTheirDigits)
{
    auto c = workstation();
    // DecimalText produces the digits that Decimal then carries to the driver. 1.0 / 3.0 must
    // arrive with exactly 15 digits.
    const QStringList values{DecimalText(79.12), DecimalText(1.0 / 3.0), DecimalText(351.64)};
    c->execute(QStringLiteral("insert into organiz.t_numbers (id, a, b, c) values (1, :A, :B, :C)"),
               {{QStringLiteral("A"), QVariant::fromValue(Decimal{values[0]})},
                {QStringLiteral("B"), QVariant::fromValue(Decimal{values[1]})},
                {QStringLiteral("C"), QVariant::fromValue(Decimal{values[2]})}});
    // Cast to text on the server, so the digits it stored are compared, not a double converted
    // back.
    const QVariantMap row = c->selectRow(QStringLiteral("select cast(a as text) as a, cast(b as text) as b, "
                                                        "cast(c as text) as c from organiz.t_numbers where id = 1"),
                                         {});
    EXPECT_EQ(row.value(QStringLiteral("A")).toString(), QStringLiteral("79.12"));
    EXPECT_EQ(row.value(QStringLiteral("B")).toString(), QStringLiteral("0.333333333333333"));
    EXPECT_EQ(row.value(QStringLiteral("C")).toString(), QStringLiteral("351.64"));
}

// After the server restarts, the statement that finds the link broken fails with that reason,
// and the next one, on the same object, connects again.
TEST_F(PgOdbc, ARestartedServerIsReachedAgainOnTheNextStatement)
{
    auto c = workstation();
    const QString who = QStringLiteral("select pg_backend_pid() as p");
    // pg_backend_pid identifies the server process serving this connection. A new connection gets
    // a different one, which the check at the end relies on.
    const qlonglong before = c->selectRow(who, {}).value(QStringLiteral("P")).toLongLong();
    ASSERT_TRUE(cluster->restart()) << cluster->error.toStdString();
    try {
        // The first statement after the restart meets the broken link and must report
        // ConnectionLost rather than reconnect silently.
        c->selectRow(who, {});
        ADD_FAILURE() << "a statement went through a broken link";
    } catch (const WarehouseError& e) {
        EXPECT_EQ(e.kind(), WarehouseError::Kind::ConnectionLost) << e.message().toStdString();
    }
    // The same object connects again on the next statement.
    const QVariantMap again = c->selectRow(who, {});
    ASSERT_FALSE(again.isEmpty());
    EXPECT_NE(again.value(QStringLiteral("P")).toLongLong(), before);
}

// A server that stops answering costs the time limit, for a statement and for a login alike,
// or as long as the waiting side lets it; then the same object works again with the server.
TEST_F(PgOdbc, AStalledServerCostsTheTimeLimitNotTheProgram)
{
    auto c = workstation();
    // Sets both time limits to 1; the server stalled below must cost this object that limit, not
    // hang it.
    c->setTimeLimits(1, 1);
    // Opens the connection while the server still answers, so the first stalled case runs on an
    // open connection.
    ASSERT_EQ(c->selectRow(QStringLiteral("select 1 as one"), {}).value(QStringLiteral("ONE")).toInt(), 1);
    auto waiting = workstation();
    int asked = 0;
    bool stopped = false;
    // Gives up at the fifth question, while the server is stopped.
    waiting->setWaitHook([&] { return !stopped || ++asked < 5; });
    // Connects before the stall, so the cancelled statement below waits on an open connection.
    ASSERT_EQ(waiting->selectRow(QStringLiteral("select 1 as one"), {}).value(QStringLiteral("ONE")).toInt(), 1);
    {
        const QList<pid_t> pids = cluster->pids();
        // At least the postmaster and one of its children must be stopped for the server to stop
        // answering.
        ASSERT_GT(pids.size(), 1);
        Stalled stalled(pids);
        struct Case {
            const char* what;
            WarehouseError::Kind kind;
        };
        // Both cases time out. The first gives the connection up, so the second has to log in
        // again, and the login itself times out.
        const Case cases[] = {
            {"a statement on an open connection", WarehouseError::Kind::TimedOut},
            {"a login (the connection was given up)", WarehouseError::Kind::TimedOut},
        };
        for (const Case& k : cases) {
            try {
                c->selectRow(QStringLiteral("select 1 as one"), {});
                ADD_FAILURE() << k.what << ": a stopped server answered";
            } catch (const WarehouseError& e) {
                EXPECT_EQ(e.kind(), k.kind) << k.what << ": " << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QStringLiteral("не ответила"))) << e.message().toStdString();
            }
        }
        try {
            // Set before the call so the hook starts counting on this statement.
            stopped = true;
            waiting->selectRow(QStringLiteral("select 1 as one"), {});
            ADD_FAILURE() << "a stopped server answered";
        } catch (const WarehouseError& e) {
            // The hook's refusal ends the wait as Cancelled, after exactly five questions.
            EXPECT_EQ(e.kind(), WarehouseError::Kind::Cancelled) << e.message().toStdString();
            EXPECT_EQ(asked, 5);
        }
        // Reset inside the block so the hook keeps waiting for the later statement once the server
        // resumes.
        stopped = false;
    }
    // Stalled has resumed the server; both objects must work again without being recreated.
    EXPECT_EQ(c->selectRow(QStringLiteral("select 1 as one"), {}).value(QStringLiteral("ONE")).toInt(), 1);
    EXPECT_EQ(waiting->selectRow(QStringLiteral("select 1 as one"), {}).value(QStringLiteral("ONE")).toInt(), 1);
}

TEST_F(PgOdbc, ATransactionKeepsAllOrNothing)
{
    auto c = workstation();
    auto other = workstation();
    const QString count = QStringLiteral("select count(*) as n from organiz.t_numbers where id = :ID");
    const QString insert = QStringLiteral("insert into organiz.t_numbers (id) values (:ID)");
    ASSERT_TRUE(c->beginTransaction());
    c->execute(insert, {{QStringLiteral("ID"), 20}});
    c->execute(insert, {{QStringLiteral("ID"), 20}});
    // Inside the transaction the two rows stay invisible to another connection.
    EXPECT_EQ(other->selectRow(count, {{QStringLiteral("ID"), 20}}).value(QStringLiteral("N")).toInt(), 0);
    // Rolling back drops both inserts, even for the connection that made them.
    c->rollback();
    EXPECT_EQ(c->selectRow(count, {{QStringLiteral("ID"), 20}}).value(QStringLiteral("N")).toInt(), 0);

    ASSERT_TRUE(c->beginTransaction());
    c->execute(insert, {{QStringLiteral("ID"), 21}});
    c->execute(insert, {{QStringLiteral("ID"), 21}});
    // After the commit the other connection sees both rows, since ids are not unique in t_numbers.
    c->commit();
    EXPECT_EQ(other->selectRow(count, {{QStringLiteral("ID"), 21}}).value(QStringLiteral("N")).toInt(), 2);
    // Outside a transaction each statement is committed at once again.
    c->execute(insert, {{QStringLiteral("ID"), 22}});
    EXPECT_EQ(other->selectRow(count, {{QStringLiteral("ID"), 22}}).value(QStringLiteral("N")).toInt(), 1);
}

} // namespace
