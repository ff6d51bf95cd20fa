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
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zelvo::warehouse;

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin");
const char* const kDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

int unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The server refuses to run as root: then it runs as the system's postgres user.
struct Cluster {
    QTemporaryDir dir;
    int port = 0;
    bool asPostgres = ::geteuid() == 0;
    bool running = false;
    QString error;

    int run(const QString& program, const QStringList& args)
    {
        QProcess p;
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

    bool start()
    {
        if (!dir.isValid() || !QFile::exists(kBin + QStringLiteral("/initdb"))) {
            error = QStringLiteral("PostgreSQL 15 is not installed");
            return false;
        }
        if (asPostgres) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw || ::chown(QFile::encodeName(dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                error = QStringLiteral("no postgres user");
                return false;
            }
        }
        const QString pwfile = dir.filePath(QStringLiteral("pw"));
        QFile f(pwfile);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("adminpw\n");
        f.close();
        QFile::setPermissions(pwfile, QFile::ReadOwner | QFile::ReadOther | QFile::WriteOwner);
        port = unusedPort();
        const QString data = dir.filePath(QStringLiteral("data"));
        if (run(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("whadmin"),
                                           QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--pwfile=") + pwfile,
                                           QStringLiteral("-E"), QStringLiteral("UTF8")}) != 0)
            return false;
        running = run(QStringLiteral("pg_ctl"),
                      {QStringLiteral("-D"), data, QStringLiteral("-o"),
                       QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1").arg(port).arg(dir.path()),
                       QStringLiteral("-l"), dir.filePath(QStringLiteral("log")), QStringLiteral("-w"),
                       QStringLiteral("start")}) == 0;
        return running;
    }

    ~Cluster()
    {
        if (running)
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                 QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }
};

Cluster* cluster = nullptr;

class PgOdbc : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cluster = new Cluster;
        if (!cluster->start())
            return;
        QTemporaryDir& d = odbcDir();
        QFile inst(d.filePath(QStringLiteral("odbcinst.ini")));
        inst.open(QIODevice::WriteOnly);
        inst.write(QByteArray("[PostgreSQL]\nDriver=") + kDriver + "\n");
        inst.close();
        QFile dsn(d.filePath(QStringLiteral("odbc.ini")));
        dsn.open(QIODevice::WriteOnly);
        dsn.write(QStringLiteral("[sklad]\nDriver=PostgreSQL\nServername=127.0.0.1\nPort=%1\nDatabase=postgres\n")
                      .arg(cluster->port)
                      .toUtf8());
        dsn.close();
        qputenv("ODBCSYSINI", d.path().toLocal8Bit());
        qputenv("ODBCINI", d.filePath(QStringLiteral("odbc.ini")).toLocal8Bit());

        // The warehouse's objects, made by its administrator; the workstation logs in as its own user.
        auto admin = CreateOdbcConnection();
        admin->setLogin(QStringLiteral("sklad"), QStringLiteral("whadmin"), QStringLiteral("adminpw"));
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
             })
            admin->execute(QString::fromLatin1(sql), {});
    }
    static void TearDownTestSuite()
    {
        delete cluster;
        cluster = nullptr;
    }
    static QTemporaryDir& odbcDir()
    {
        static QTemporaryDir d;
        return d;
    }

    void SetUp() override { ASSERT_TRUE(cluster && cluster->running) << cluster->error.toStdString(); }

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
    try {
        c->selectRow(QStringLiteral("select 1"), {});
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const WarehouseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("password authentication failed")))
            << e.message().toStdString();
    }
    // The same object with the right password connects.
    c->setLogin(QStringLiteral("sklad"), QStringLiteral("nakl"), QStringLiteral("skl;ad}pw"));
    EXPECT_EQ(c->selectRow(QStringLiteral("select current_user as u"), {}).value(QStringLiteral("U")).toString(),
              QStringLiteral("nakl"));
}

TEST_F(PgOdbc, ASequenceKeyACallAndTheReadBackByKey)
{
    auto c = workstation();
    const QVariantMap key = c->selectRow(QStringLiteral("select nextval('organiz.sq_external_income_head') as k"), {});
    ASSERT_FALSE(key.isEmpty());
    const qlonglong id = key.value(QStringLiteral("K")).toLongLong();
    EXPECT_GE(id, 1000);

    const QDateTime zeroDate(QDate(1899, 12, 30), QTime(0, 0));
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
        c->execute(QStringLiteral("call organiz.ins_ext_head(:ID, 100, null, null, null, null, null)"),
                   {{QStringLiteral("ID"), id}});
        ADD_FAILURE() << "a duplicate key was stored";
    } catch (const WarehouseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("duplicate key"))) << e.message().toStdString();
    }
}

} // namespace
