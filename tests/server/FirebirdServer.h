#pragma once
// A Firebird server of the test's own, set up exactly as the README tells an
// administrator to (tools/zelvo-firebird-server), on a free 127.0.0.1 port.
// The object stops the server when it goes; the CTest clean-up step stops it
// too when the test binary died before that.
#include <QString>
#include <QStringList>

namespace zelvo::test {

class FirebirdServer {
public:
    // Wipes `root`, sets up a server there with fresh passwords for SYSDBA and
    // the workstation and report users, and starts it. Throws std::runtime_error with the script's output on failure.
    explicit FirebirdServer(const QString& root);
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    int port() const { return m_port; }
    QString root() const { return m_root; }
    // SYSDBA's: for the administrator's tool only.
    QString password() const { return m_password; }
    // ZELVO's, the user every workstation logs in as.
    QString workstationPassword() const { return m_workstationPassword; }
    QString reportPassword() const { return m_reportPassword; }
    // HOST/PORT:PATH for a file under the server's data folder.
    QString databaseName(const QString& fileName) const;
    // Runs a program with ISC_USER/ISC_PASSWORD (SYSDBA's) and the workstation
    // users' passwords set; returns its exit code, output in `output`.
    int run(const QString& program, const QStringList& args, QString* output = nullptr) const;
    void stop();

private:
    QString m_root;
    QString m_password;
    QString m_workstationPassword;
    QString m_reportPassword;
    int m_port = 0;
    bool m_started = false;
};

} // namespace zelvo::test
