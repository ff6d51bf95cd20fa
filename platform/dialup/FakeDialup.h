#pragma once
// A scripted dial-up facility for tests and training: a phonebook of given
// names, and for each entry the reports a dial produces, one per event-loop
// turn, so a window sees them arrive as it would from a modem.
#include "platform/dialup/Dialup.h"

#include <QHash>
#include <QList>
#include <QObject>

namespace zelvo::dialup {

struct FakeReport {
    int state = 0;
    int error = 0;
    QString errorText;
};

// Reports of these states, without errors.
QList<FakeReport> Progress(const QList<int>& states);

class FakeDialup : public QObject, public DialupService {
    Q_OBJECT
public:
    QStringList entries;
    QHash<QString, QList<FakeReport>> scripts; // missing: the entry dials to "connected"
    bool failListing = false;
    QStringList unreadableParams; // entries whose parameters cannot be read
    QStringList failStart;        // entries whose dialling cannot start
    bool failActiveListing = false;
    int outsideConnections = 0; // made outside the program

    // What the program asked, in order: "dial NAME", "hangup".
    QStringList calls;
    bool connected() const { return m_connected; }

    QStringList Entries() override;
    void ReadEntryParams(const QString& entry) override;
    void Dial(const QString& entry, DialNotify notify) override;
    void HangUp() override;
    int ActiveConnections() override;

private:
    void deliver(int generation, QList<FakeReport> left, DialNotify notify);

    bool m_connected = false;
    int m_generation = 0;
};

} // namespace zelvo::dialup
