/*
 * Starts helper server programs as child processes, learns each one's port from the first line it
 * prints, and reads back what the exchange server logged in its temporary root. ListeningProcess
 * blocks in its constructor until that line arrives and stops the child in its destructor.
 * ExchangeServer owns the folder, passes it as --root with port 0, and reads requests.log and
 * heads.log from it.
 */
#include "tests/support/NetServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zelvo::net::test {

ListeningProcess::ListeningProcess(const QString& program, const QStringList& args)
    : m_process(std::make_unique<QProcess>())
{
    // Stderr is kept apart so the stdout read below sees only the listening line; stderr is used
    // only in the error text.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setReadChannel(QProcess::StandardOutput);
    m_process->start(program, args);
    if (!m_process->waitForStarted(10000))
        throw std::runtime_error("cannot start " + program.toStdString());
    QByteArray out;
    // Output may arrive in pieces, so reading goes on until a whole line is there; anything after
    // the first newline is ignored.
    while (!out.contains('\n')) {
        if (!m_process->waitForReadyRead(20000))
            throw std::runtime_error("no listening line from " + program.toStdString() + ": " +
                                     m_process->readAllStandardError().toStdString());
        out += m_process->readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    const QByteArray prefix = "listening on 127.0.0.1:";
    if (!line.startsWith(prefix))
        throw std::runtime_error("unexpected first line: " + line.toStdString());
    m_port = line.mid(prefix.size()).toInt();
}

ListeningProcess::~ListeningProcess()
{
    // Terminate comes first, and kill only if the child is still running after five seconds, so
    // the destructor waits about ten seconds at most.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

QByteArray ListeningProcess::BaseUrl() const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port) + "/";
}

ExchangeServer::ExchangeServer(const QStringList& extraArgs, bool startNow)
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
    if (startNow)
        Start(extraArgs);
}

void ExchangeServer::Start(const QStringList& extraArgs)
{
    // Resetting first stops any running server before a new one starts on the same root.
    m_process.reset();
    m_process = std::make_unique<ListeningProcess>(
        QStringLiteral(ZELVO_EXCHANGE_SERVER),
        QStringList{QStringLiteral("--root"), m_dir.path(), QStringLiteral("--port"), QStringLiteral("0")} + extraArgs);
}

QList<QByteArray> ExchangeServer::RequestLines() const
{
    QByteArray data = ReadAll(m_dir.filePath(QStringLiteral("requests.log")));
    QList<QByteArray> lines = data.split('\n');
    // A trailing newline leaves an empty last piece; dropping it keeps one entry per request, and
    // a missing log gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QList<QByteArray> ExchangeServer::Heads() const
{
    // Heads end with an empty line; split them at it.
    QList<QByteArray> out;
    QByteArray all = ReadAll(m_dir.filePath(QStringLiteral("heads.log")));
    qsizetype start = 0;
    for (;;) {
        // The four delimiter bytes stay in each entry, and a trailing part with no blank line yet
        // is left out.
        const qsizetype end = all.indexOf("\r\n\r\n", start);
        if (end < 0)
            break;
        out.append(all.mid(start, end + 4 - start));
        start = end + 4;
    }
    return out;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty rather than failing.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& data)
{
    // Parent folders are made first, so tests can write to paths that do not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

int UnusedPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    // Port 0 lets the kernel pick a free loopback port; it is read back with getsockname and the
    // socket is closed, so nothing listens on it on return.
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}

} // namespace zelvo::net::test
