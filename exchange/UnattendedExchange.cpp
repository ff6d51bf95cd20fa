/*
 * Runs one exchange with no window. StreamSink stands in for the window's pane: it writes each
 * pane line to the options' output stream with the date and time, and writes log errors to the
 * error stream. RunUnattendedExchange builds an ExchangeRun on the session's connection with that
 * sink. Its dial step uses a connection that is already active, or else dials the entry named in
 * the configuration. A guard object hangs up on every exit, but only what this run dialled. A
 * failed outcome or a thrown exception ends with text on err and exit code 1; success returns 0.
 */
#include "exchange/UnattendedExchange.h"

#include "core/IniFile.h"
#include "core/Locale.h"
#include "core/Session.h"
#include "exchange/ExchangeFolders.h"
#include "exchange/ExchangeRun.h"
#include "exchange/ExchangeSink.h"
#include "exchange/TDialer.h"
#include "platform/dialup/PppdDialup.h"

#include <memory>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

namespace zelvo::exchange {

namespace {

// Each line is flushed at once, so a redirected log gets every line as soon as it is written, even
// if the run is cut short.
void writeLine(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// The pane of the window, as lines on standard output: a line of the pane
// carries its own time only at the end, and a nightly log needs the date too.
class StreamSink : public ExchangeSink {
public:
    // The options are held by reference and must outlive the sink; in RunUnattendedExchange they
    // are the caller's argument and do.
    explicit StreamSink(const UnattendedOptions& o) : m_options(o) {}

    void AddPaneLine(const QString& text) override
    {
        // The line is the date and time, two spaces, then (when verbose) the elapsed seconds, then
        // the text. For example, 2.5 s into the run the seconds part is "[2.500 с]  ".
        QString line = core::FormatDateTime(QDateTime::currentDateTime()) + QStringLiteral("  ");
        if (m_options.verbose)
            line += QStringLiteral("[%1 с]  ").arg(seconds(), 0, 'f', 3);
        writeLine(m_options.out, line + text);
    }
    // Counts from the sink's construction, which RunUnattendedExchange does first, so it covers
    // the connection check and the whole run.
    double seconds() const { return double(m_clock.nsecsElapsed()) / 1e9; }
    void ShowLogError(const QString& text) override
    {
        writeLine(m_options.err, QStringLiteral("Ошибка создания лога: ") + text);
    }
    // Only reports the new program file; the process is not ended here, and the run goes on to
    // return normally.
    void RequestQuit() override
    {
        writeLine(m_options.out, QStringLiteral("Новая версия программы установлена; она начнет работу при следующем "
                                                "запуске"));
    }

private:
    const UnattendedOptions& m_options;
    QElapsedTimer m_clock = started();

    static QElapsedTimer started()
    {
        QElapsedTimer t;
        t.start();
        return t;
    }
};

// The process's peak resident memory in megabytes, 0 where the system does not tell.
long long peakMemoryMb()
{
    // The value is read from the Linux process status file in kB and truncated to MB. For example,
    // "VmHWM:   204800 kB" gives 204800 / 1024 = 200.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    return 0;
}

} // namespace

int RunUnattendedExchange(core::Session& session, const UnattendedOptions& options)
{
    StreamSink sink(options);
    // All three parts of the session are required; without them no run is built and the exit code
    // is 1.
    if (!session.database || !session.transaction || !session.IniFile) {
        writeLine(options.err, QStringLiteral("Обмен не выполнен: нет соединения с базой данных"));
        return 1;
    }
    try {
        ExchangeRun run(ExchangeRun::Context{*session.database, *session.transaction, *session.IniFile,
                                             session.ProviderID,
                                             [&session] {
                                                 // The own point is read from the session each time
                                                 // the run asks, not once at start.
                                                 return OwnPoint{session.ClientID, session.ClientName};
                                             },
                                             &sink, options.programDir, options.programFile});
        // Only a given wait replaces the run's own.
        if (options.conflictWait)
            run.SetConflictWait(options.conflictWait);
        QString dialError;
        std::unique_ptr<dialup::DialupService> ownDialup;
        dialup::DialupService* service = options.dialup;
        bool dialled = false;
        run.SetDialer([&]() -> bool {
            // The pppd service is created only when a dial step actually runs and the caller gave
            // none; ownDialup keeps it alive until the try block ends.
            if (!service) {
                ownDialup = std::make_unique<dialup::PppdDialup>();
                service = ownDialup.get();
            }
            TDialer dialer(*service);
            // Keeps the dialer's latest error, so the final error line names the real cause
            // instead of the generic text.
            dialer.OnError = [&](const QString& text) { dialError = text; };
            // With a connection already active nothing is dialled, and dialled stays false, so
            // nothing is hung up later.
            if (dialer.IsLocalConnect())
                return true;
            if (!dialError.isEmpty())
                return false;
            const QString entry =
                session.IniFile->ReadString(QStringLiteral("MAIN_SECTION"), QStringLiteral("CONNECT"), QString());
            if (entry.isEmpty()) {
                dialError = QStringLiteral("Соединение с сервером не установлено: не выбрано соединение "
                                           "(MAIN_SECTION / CONNECT)");
                return false;
            }
            bool up = false;
            // Every status goes to the pane with the entry name in front. up follows the latest
            // status, so a later non-connected status clears it again.
            dialer.OnStatus = [&](int state, const QString& text, int) {
                sink.AddPaneLine(entry + QStringLiteral(": ") + text);
                up = state == dialup::kConnected;
            };
            // Dial is called at most three times and stops as soon as a status reports the line
            // connected.
            for (int attempt = 0; attempt < 3 && !up; ++attempt)
                dialer.Dial(entry, false);
            // True only when this call brought the line up. That is what limits the hang-up to
            // lines this run opened.
            dialled = up;
            if (!up)
                dialError = QStringLiteral("Соединение с сервером не установлено: ") + entry;
            return up;
        });
        // The destructor runs on every way out of the try block, exceptions included. It is
        // declared after ownDialup, so the service it hangs up is still alive.
        struct HangUp {
            bool& dialled;
            dialup::DialupService*& service;
            ~HangUp()
            {
                if (dialled && service)
                    service->HangUp();
            }
        } hangUp{dialled, service};
        // Any outcome other than Finished is reported as the dial error if one was recorded, else
        // as the generic no-connection text.
        if (run.Run() != ExchangeRun::Outcome::Finished) {
            writeLine(options.err,
                      dialError.isEmpty() ? QStringLiteral("Соединение с сервером не установлено") : dialError);
            return 1;
        }
    } catch (const std::exception& e) {
        writeLine(options.err, ShownFailureText(e));
        return 1;
    }
    // The duration and peak memory are written only after a successful run.
    if (options.verbose)
        writeLine(options.out, QStringLiteral("Обмен длился %1 с, память процесса до %2 МБ")
                                   .arg(sink.seconds(), 0, 'f', 3)
                                   .arg(peakMemoryMb()));
    return 0;
}

QString UnattendedUsage()
{
    return QStringLiteral("Использование: Zelvo [CONFIG]\n"
                          "       Zelvo --exchange [--verbose] [CONFIG]\n"
                          "       Zelvo --backup [CONFIG]\n"
                          "       Zelvo --sweep-prices [CONFIG]\n"
                          "       Zelvo --help\n"
                          "\n"
                          "  CONFIG            файл настроек в папке программы (по умолчанию Zelvo.ini)\n"
                          "  --exchange        один сеанс обмена без окна: строки хода обмена в стандартный\n"
                          "                    вывод, ошибка в стандартный поток ошибок; код возврата 0 при\n"
                          "                    успехе, 1 при ошибке. Дисплей не нужен.\n"
                          "  --verbose         с --exchange: у каждой строки секунды от начала обмена, в конце\n"
                          "                    длительность обмена и пик памяти процесса\n"
                          "  --backup          резервная копия базы данных без окна, проверенная восстановлением\n"
                          "                    (папка и число хранимых копий - в настройках); код возврата\n"
                          "                    0, когда копия сделана и проверена\n"
                          "  --sweep-prices    убрать остатки прерванной загрузки прайс-листа; программа\n"
                          "                    запускает это сама в фоне\n"
                          "  -h, --help        эта справка\n"
                          "\n"
                          "Файл настроек установленной программы: ~/.local/share/Brisol/Zelvo/Zelvo.ini\n");
}

} // namespace zelvo::exchange
