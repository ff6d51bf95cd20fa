/*
 * Scripted dial-up for tests. Dial records the call, picks a script and schedules deliver; each
 * deliver sends one report and schedules the rest for the next event-loop turn. A generation
 * counter, bumped by every Dial and HangUp, makes older chains stop. A connected report without
 * error sets m_connected, which ActiveConnections adds to outsideConnections.
 */
#include "platform/dialup/FakeDialup.h"

#include <QTimer>

namespace zelvo::dialup {

QList<FakeReport> Progress(const QList<int>& states)
{
    QList<FakeReport> out;
    for (int s : states)
        out.append(FakeReport{s, 0, QString()});
    return out;
}

QStringList FakeDialup::Entries()
{
    if (failListing)
        throw DialupError(QStringLiteral("Телефонная книга недоступна"));
    return entries;
}

void FakeDialup::ReadEntryParams(const QString& entry)
{
    // An entry missing from the phonebook counts as unreadable too.
    if (unreadableParams.contains(entry) || !entries.contains(entry))
        throw DialupError(QStringLiteral("Соединение «%1» не найдено").arg(entry));
}

void FakeDialup::Dial(const QString& entry, DialNotify notify)
{
    // Recorded before the failure check, so a dial that fails to start still appears in calls.
    calls << QStringLiteral("dial ") + entry;
    if (failStart.contains(entry))
        throw DialupError(QStringLiteral("Модем не отвечает"));
    QList<FakeReport> script;
    // An unknown entry yields a single report: state 0 with error 623.
    if (!entries.contains(entry))
        script = {{kOpenPort, 623, QStringLiteral("Не удается найти запись телефонной книги")}};
    else
        script = scripts.value(entry, Progress({kOpenPort, kPortOpened, kConnectDevice, kDeviceConnected, kAuthenticate,
                                                kAuthenticated, kConnected}));
    const int generation = ++m_generation;
    // Zero-delay timer: Dial returns before the first report, as the interface requires.
    QTimer::singleShot(0, this, [this, generation, script, notify] { deliver(generation, script, notify); });
}

void FakeDialup::deliver(int generation, QList<FakeReport> left, DialNotify notify)
{
    // A hang-up or a new dial stops the reports of the old one.
    if (generation != m_generation || left.isEmpty())
        return;
    const FakeReport r = left.takeFirst();
    // A report in the connected state that carries an error does not count as connected.
    if (r.state == kConnected && r.error == 0)
        m_connected = true;
    // The next report is only due once this one was handled, as a modem's
    // would be: the handler processes events and must not meet it there.
    if (notify)
        notify(r.state, r.error, r.errorText);
    // The generation is checked again because the handler may have hung up or dialled anew.
    if (!left.isEmpty() && generation == m_generation)
        QTimer::singleShot(0, this, [this, generation, left, notify] { deliver(generation, left, notify); });
}

void FakeDialup::HangUp()
{
    calls << QStringLiteral("hangup");
    // Stops pending reports; no disconnected report is sent.
    ++m_generation;
    m_connected = false;
}

int FakeDialup::ActiveConnections()
{
    if (failActiveListing)
        throw DialupError(QStringLiteral("Список соединений недоступен"));
    // For example, 1 outside connection while connected gives 2.
    return outsideConnections + (m_connected ? 1 : 0);
}

} // namespace zelvo::dialup
