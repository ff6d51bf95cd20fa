#pragma once
// Real local servers for the network tests: the stand-in exchange server and
// an SMTP server, each started on 127.0.0.1 with a port of its own choosing.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zelvo::net::test {

// A child process that prints "listening on 127.0.0.1:PORT" once it accepts
// connections; stopped when the object goes.
class ListeningProcess {
public:
    ListeningProcess(const QString& program, const QStringList& args);
    ~ListeningProcess();
    int Port() const { return m_port; }
    QByteArray BaseUrl() const;

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

// The exchange server in a fresh temporary root.
class ExchangeServer {
public:
    explicit ExchangeServer(const QStringList& extraArgs = {}, bool startNow = true);
    void Start(const QStringList& extraArgs = {});
    QString Root() const { return m_dir.path(); }
    int Port() const { return m_process->Port(); }
    QByteArray BaseUrl() const { return m_process->BaseUrl(); }
    // Request lines as logged, one per entry, line end removed.
    QList<QByteArray> RequestLines() const;
    // Whole request heads as logged.
    QList<QByteArray> Heads() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ListeningProcess> m_process;
};

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& data);

// A port on 127.0.0.1 that nothing listens on right now.
int UnusedPort();

} // namespace zelvo::net::test
