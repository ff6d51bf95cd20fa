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
    int Port() const { return port_; }
    QByteArray BaseUrl() const;

private:
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
};

// The exchange server in a fresh temporary root.
class ExchangeServer {
public:
    explicit ExchangeServer(const QStringList& extraArgs = {}, bool startNow = true);
    void Start(const QStringList& extraArgs = {});
    QString Root() const { return dir_.path(); }
    int Port() const { return process_->Port(); }
    QByteArray BaseUrl() const { return process_->BaseUrl(); }
    // Request lines as logged, one per entry, line end removed.
    QList<QByteArray> RequestLines() const;
    // Whole request heads as logged.
    QList<QByteArray> Heads() const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<ListeningProcess> process_;
};

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& data);

// A port on 127.0.0.1 that nothing listens on right now.
int UnusedPort();

} // namespace zelvo::net::test
