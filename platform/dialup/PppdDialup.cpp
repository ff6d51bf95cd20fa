/*
 * Implements dial-up with pppd as a child process, whose peer files form the phonebook. Dial
 * starts "pppd call NAME nodetach"; the merged output is split into lines, and lines matching
 * known log markers become state reports. When the process ends, a disconnected report is sent
 * with an error derived from its exit status, unless HangUp ended it; m_hangingUp suppresses that
 * report. ActiveConnections counts ppp interfaces whose up flag is set.
 */
#include "platform/dialup/PppdDialup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace zelvo::dialup {

namespace {

// A peer name goes onto pppd's command line and names a file under the peers
// folder: only plain names, never a path or an option.
bool plainName(const QString& name)
{
    // The first character excludes '.' and '-', so a name can be neither a hidden file, "..", nor
    // an option; a slash never matches.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    return re.match(name).hasMatch();
}

} // namespace

PppdDialup::PppdDialup(PppdPaths paths) : m_paths(std::move(paths)) {}

PppdDialup::~PppdDialup()
{
    // Detached from this first, so signals emitted while hanging up do not reach the object being
    // destroyed.
    if (m_process) {
        m_process->disconnect(this);
        HangUp();
    }
}

QStringList PppdDialup::Entries()
{
    const QDir dir(m_paths.peersDir);
    // A missing peers folder means an empty phonebook, not an error.
    if (!dir.exists())
        return {};
    if (!QFileInfo(m_paths.peersDir).isReadable())
        throw DialupError(QStringLiteral("Нет доступа к папке %1").arg(m_paths.peersDir));
    QStringList names;
    // Names failing plainName are skipped, so every listed entry passes Dial's check.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Readable, QDir::Name))
        if (plainName(name))
            names << name;
    return names;
}

void PppdDialup::ReadEntryParams(const QString& entry)
{
    if (!plainName(entry))
        throw DialupError(QStringLiteral("Недопустимое имя соединения «%1»").arg(entry));
    QFile peer(QDir(m_paths.peersDir).filePath(entry));
    // Only the opening is checked; the file's contents are not read.
    if (!peer.open(QIODevice::ReadOnly))
        throw DialupError(QStringLiteral("Соединение «%1» не найдено: %2").arg(entry, peer.errorString()));
}

void PppdDialup::Dial(const QString& entry, DialNotify notify)
{
    if (!plainName(entry))
        throw DialupError(QStringLiteral("Недопустимое имя соединения «%1»").arg(entry));
    // Any earlier pppd is ended first, without its disconnected report.
    HangUp();
    m_notify = std::move(notify);
    // A partial line left by an earlier process is dropped.
    m_pending.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process.get(), &QProcess::readyRead, this, &PppdDialup::onOutput);
    connect(m_process.get(), &QProcess::finished, this, &PppdDialup::onFinished);
    // "nodetach" keeps pppd ours: its log comes on its output and ending it
    // hangs up.
    m_process->start(m_paths.pppd, {QStringLiteral("call"), entry, QStringLiteral("nodetach")});
    // The failed process is discarded so HangUp and onOutput see none.
    if (!m_process->waitForStarted(5000)) {
        const QString why = m_process->errorString();
        m_process.reset();
        throw DialupError(QStringLiteral("%1: %2").arg(m_paths.pppd, why));
    }
    // The first state is sent synchronously; later ones arrive through the process signals.
    if (m_notify)
        m_notify(kOpenPort, 0, {});
}

void PppdDialup::HangUp()
{
    if (!m_process)
        return;
    // Held across the waits so onFinished, if emitted during them, sends no report.
    m_hangingUp = true;
    if (m_process->state() != QProcess::NotRunning) {
        // Terminate first gives pppd a chance to end cleanly; kill follows after 5 seconds.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_hangingUp = false;
    m_process.reset();
}

int PppdDialup::ActiveConnections()
{
    const QDir net(m_paths.netDir);
    if (!net.exists())
        throw DialupError(QStringLiteral("Нет списка сетевых интерфейсов %1").arg(m_paths.netDir));
    int up = 0;
    for (const QString& name :
         net.entryList({QStringLiteral("ppp*")}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        QFile flags(net.filePath(name + QStringLiteral("/flags")));
        if (!flags.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        // Base 0 accepts a 0x prefix: "0x1003" reads as 4099, bit 0 set, counted; unreadable or
        // unparsable flags are skipped.
        const uint value = flags.readAll().trimmed().toUInt(&ok, 0);
        // IFF_UP
        if (ok && (value & 0x1))
            ++up;
    }
    return up;
}

int PppdDialup::StateOfLogLine(const QByteArray& line)
{
    struct Marker {
        const char* text;
        int state;
    };
    static const Marker markers[] = {
        {"Script ", kConnectDevice}, // the chat script dials
        {"Serial connection established", kDeviceConnected},
        {"Using interface ppp", kAllDevicesConnected},
        {"Connect: ppp", kAuthenticate},
        {"authentication succeeded", kAuthenticated},
        {"local  IP address", kProjected},
        {"remote IP address", kConnected},
    };
    // The first matching marker in table order wins; a line matching none gives -1 and is ignored.
    for (const Marker& m : markers)
        if (line.contains(m.text))
            return m.state;
    return -1;
}

// Exit status 16 gives 619; any other gives 700 plus the status, so 8 gives 708.
int PppdDialup::ErrorOfExitStatus(int status)
{
    // 16: the modem hung up, the dial-up window's "port disconnected".
    return status == 16 ? kErrorPortDisconnected : 700 + status;
}

QString PppdDialup::ExitStatusText(int status)
{
    switch (status) {
    case 1:
        return QStringLiteral("Неустранимая ошибка pppd");
    case 2:
        return QStringLiteral("Ошибка в параметрах соединения");
    case 3:
        return QStringLiteral("pppd запущен без прав root");
    case 4:
        return QStringLiteral("В ядре нет поддержки PPP");
    case 6:
        return QStringLiteral("Порт модема занят");
    case 7:
        return QStringLiteral("Не удается открыть порт модема");
    case 8:
        return QStringLiteral("Сценарий дозвона не выполнен (нет ответа, занято или нет линии)");
    case 10:
        return QStringLiteral("Не согласованы параметры PPP");
    case 11:
        return QStringLiteral("Сервер не принял имя или пароль");
    case 12:
        return QStringLiteral("Соединение прервано: нет обмена данными");
    case 13:
        return QStringLiteral("Соединение прервано: истекло время");
    case 15:
        return QStringLiteral("Сервер не отвечает на проверку связи");
    case 16:
        return QStringLiteral("Модем повесил трубку");
    case 19:
        return QStringLiteral("Сервер не принял имя или пароль");
    default:
        return QStringLiteral("pppd завершился с кодом %1").arg(status);
    }
}

void PppdDialup::onOutput()
{
    if (!m_process)
        return;
    // Output is buffered until a newline; "Connect: pp" stays in m_pending until the rest of its
    // line arrives.
    m_pending += m_process->readAll();
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 1);
        const int state = StateOfLogLine(line);
        if (state >= 0 && m_notify)
            m_notify(state, 0, {});
    }
}

void PppdDialup::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (m_hangingUp)
        return;
    // Copied so the callback stays alive if the handler calls Dial, which replaces m_notify.
    const DialNotify notify = m_notify;
    if (!notify)
        return;
    // A crash reports error 700; a nonzero exit code is mapped; exit code 0 gives a disconnected
    // report without error.
    if (status == QProcess::CrashExit)
        notify(kDisconnected, 700, QStringLiteral("pppd аварийно завершился"));
    else if (exitCode != 0)
        notify(kDisconnected, ErrorOfExitStatus(exitCode), ExitStatusText(exitCode));
    else
        notify(kDisconnected, 0, {});
}

} // namespace zelvo::dialup
