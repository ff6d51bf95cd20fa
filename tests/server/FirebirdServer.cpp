/*
 * Runs a private Firebird server for tests by driving one external script with its stop, init and
 * start commands. Every call goes through run(), which gives the child the SYSDBA, workstation and
 * report passwords in its environment. The constructor clears any server left at the root, picks a
 * loopback port, sets the server up and starts it. m_started records whether stop(), or the
 * destructor through it, still has a server to stop. databaseName builds connection strings from
 * the same port and root.
 */
#include "tests/server/FirebirdServer.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zelvo::test {

namespace {

const QString kScript = QStringLiteral(ZELVO_SERVER_SCRIPT);

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("no socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    if (port == 0)
        throw std::runtime_error("no free port");
    return port;
}

// Returns 16 characters: the fixed four-character prefix with a quote and a blank, then 12
// lowercase letters, since bounded(26) yields 0 to 25 added to 'a'.
QString randomPassword()
{
    // Quotes and blanks on purpose: the set-up must pass them through untouched.
    QString out = QStringLiteral("p' w");
    for (int i = 0; i < 12; ++i)
        out += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    return out;
}

} // namespace

FirebirdServer::FirebirdServer(const QString& root)
    : m_root(QDir(root).absolutePath()), m_password(randomPassword()), m_workstationPassword(randomPassword()),
      m_reportPassword(randomPassword())
{
    // A server left by an earlier, killed run goes first.
    run(kScript, {QStringLiteral("stop"), m_root});
    // The stop above has its exit code ignored, so a root with no earlier server does not fail
    // here; the wipe comes only after that stop.
    QDir(m_root).removeRecursively();
    // Chosen before init because init receives the port as an argument.
    m_port = freePort();
    QString out;
    if (run(kScript, {QStringLiteral("init"), m_root, QString::number(m_port), QStringLiteral(ZELVO_UDF_DIR)}, &out) !=
        0)
        throw std::runtime_error("server set-up failed: " + out.toStdString());
    // Cleared again if start fails, so the flag stays true only after start exited with 0.
    m_started = true;
    if (run(kScript, {QStringLiteral("start"), m_root}, &out) != 0) {
        m_started = false;
        throw std::runtime_error("server start failed: " + out.toStdString());
    }
    // Every databaseName path lies under root/data; mkpath also succeeds when the folder already
    // exists.
    QDir().mkpath(m_root + QStringLiteral("/data"));
}

FirebirdServer::~FirebirdServer()
{
    stop();
}

// The flag is cleared after the first call, so a second call (the destructor after an explicit
// stop) does nothing; the script's exit code is ignored.
void FirebirdServer::stop()
{
    if (m_started)
        run(kScript, {QStringLiteral("stop"), m_root});
    m_started = false;
}

QString FirebirdServer::databaseName(const QString& fileName) const
{
    return QStringLiteral("127.0.0.1/%1:%2/data/%3").arg(m_port).arg(m_root, fileName);
}

int FirebirdServer::run(const QString& program, const QStringList& args, QString* output) const
{
    // Output is written only when a pointer is given. A child still running after 120000 ms is
    // killed and reported as -1 with "(timed out)" added. waitForFinished also returns false when
    // the program never started, which likewise yields -1. A crash gives -1; otherwise the result
    // is the child's own exit code.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child keeps the caller's whole environment plus these four variables.
    env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    env.insert(QStringLiteral("ISC_PASSWORD"), m_password);
    env.insert(QStringLiteral("ZELVO_PASSWORD"), m_workstationPassword);
    env.insert(QStringLiteral("ZREPORT_PASSWORD"), m_reportPassword);
    p.setProcessEnvironment(env);
    // Stderr is merged into stdout so error text lands in the same output string.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        if (output)
            *output = QString::fromLocal8Bit(p.readAll()) + QStringLiteral("\n(timed out)");
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace zelvo::test
