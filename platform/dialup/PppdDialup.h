#pragma once
// Dial-up through pppd: the phonebook is the set of peers in /etc/ppp/peers,
// dialling is "pppd call NAME" (kept in the foreground so it can be followed
// and ended), and a connection is active while a ppp* interface is up.
#include "platform/dialup/Dialup.h"

#include <QObject>
#include <QProcess>

#include <memory>

namespace zelvo::dialup {

struct PppdPaths {
    QString peersDir = QStringLiteral("/etc/ppp/peers");
    QString pppd = QStringLiteral("/usr/sbin/pppd");
    QString netDir = QStringLiteral("/sys/class/net");
};

class PppdDialup : public QObject, public DialupService {
    Q_OBJECT
public:
    explicit PppdDialup(PppdPaths paths = {});
    ~PppdDialup() override;

    QStringList Entries() override;
    void ReadEntryParams(const QString& entry) override;
    void Dial(const QString& entry, DialNotify notify) override;
    void HangUp() override;
    int ActiveConnections() override;

    // The state a line of pppd's log reveals, or -1.
    static int StateOfLogLine(const QByteArray& line);
    // Error number and text for pppd's exit status.
    static int ErrorOfExitStatus(int status);
    static QString ExitStatusText(int status);

private:
    void onOutput();
    void onFinished(int exitCode, QProcess::ExitStatus status);

    PppdPaths m_paths;
    std::unique_ptr<QProcess> m_process;
    DialNotify m_notify;
    QByteArray m_pending;
    bool m_hangingUp = false;
};

} // namespace zelvo::dialup
