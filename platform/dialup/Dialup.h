#pragma once
// The dial-up facility the exchange needs: the phonebook, dialling with
// progress, hang-up and a test for an active connection. States are numbered
// as the workstation's dial-up window shows them (0 opening the port ...
// 8192 connected, 8193 disconnected); errors carry a number and the facility's
// own text.
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace zelvo::dialup {

// Dial states reported by the facilities.
enum DialState : int {
    kOpenPort = 0,
    kPortOpened = 1,
    kConnectDevice = 2,
    kDeviceConnected = 3,
    kAllDevicesConnected = 4,
    kAuthenticate = 5,
    kAuthenticated = 14,
    kProjected = 18,
    kConnected = 8192,
    kDisconnected = 8193,
};

// Error numbers the dial-up window treats specially.
inline constexpr int kErrorPortDisconnected = 619;
inline constexpr int kErrorLineBusy = 676;

class DialupError : public std::runtime_error {
public:
    explicit DialupError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// One progress report: the state reached, or an error (error != 0) with the
// facility's description of it.
using DialNotify = std::function<void(int state, int error, const QString& errorText)>;

class DialupService {
public:
    virtual ~DialupService() = default;

    // The phonebook's entry names. Throws DialupError when it cannot be listed.
    virtual QStringList Entries() = 0;
    // Checks that the entry's stored parameters can be read. Throws DialupError.
    virtual void ReadEntryParams(const QString& entry) = 0;
    // Starts dialling and returns at once; every later report arrives through
    // notify on the thread that called (its event loop must run). Throws
    // DialupError when dialling cannot start.
    virtual void Dial(const QString& entry, DialNotify notify) = 0;
    // Hangs up the connection dialled last; does nothing when there is none.
    virtual void HangUp() = 0;
    // Number of active dial-up connections, also those made outside the
    // program. Throws DialupError when they cannot be listed.
    virtual int ActiveConnections() = 0;
};

} // namespace zelvo::dialup
