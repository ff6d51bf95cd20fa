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

namespace zelvo::exchange {

namespace {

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
    explicit StreamSink(const UnattendedOptions& o) : m_options(o) {}

    void AddPaneLine(const QString& text) override
    {
        writeLine(m_options.out, core::FormatDateTime(QDateTime::currentDateTime()) + QStringLiteral("  ") + text);
    }
    void ShowLogError(const QString& text) override
    {
        writeLine(m_options.err, QStringLiteral("Ошибка создания лога: ") + text);
    }
    void RequestQuit() override
    {
        writeLine(m_options.out, QStringLiteral("Новая версия программы установлена; она начнет работу при следующем "
                                                "запуске"));
    }

private:
    const UnattendedOptions& m_options;
};

} // namespace

int RunUnattendedExchange(core::Session& session, const UnattendedOptions& options)
{
    StreamSink sink(options);
    if (!session.database || !session.transaction || !session.IniFile) {
        writeLine(options.err, QStringLiteral("Обмен не выполнен: нет соединения с базой данных"));
        return 1;
    }
    try {
        ExchangeRun run(ExchangeRun::Context{*session.database, *session.transaction, *session.IniFile,
                                             session.ProviderID,
                                             [&session] {
                                                 return OwnPoint{session.ClientID, session.ClientName};
                                             },
                                             &sink, options.programDir, options.programFile});
        if (options.conflictWait)
            run.SetConflictWait(options.conflictWait);
        QString dialError;
        std::unique_ptr<dialup::DialupService> ownDialup;
        dialup::DialupService* service = options.dialup;
        bool dialled = false;
        run.SetDialer([&]() -> bool {
            if (!service) {
                ownDialup = std::make_unique<dialup::PppdDialup>();
                service = ownDialup.get();
            }
            TDialer dialer(*service);
            dialer.OnError = [&](const QString& text) { dialError = text; };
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
            dialer.OnStatus = [&](int state, const QString& text, int) {
                sink.AddPaneLine(entry + QStringLiteral(": ") + text);
                up = state == dialup::kConnected;
            };
            for (int attempt = 0; attempt < 3 && !up; ++attempt)
                dialer.Dial(entry, false);
            dialled = up;
            if (!up)
                dialError = QStringLiteral("Соединение с сервером не установлено: ") + entry;
            return up;
        });
        struct HangUp {
            bool& dialled;
            dialup::DialupService*& service;
            ~HangUp()
            {
                if (dialled && service)
                    service->HangUp();
            }
        } hangUp{dialled, service};
        if (run.Run() != ExchangeRun::Outcome::Finished) {
            writeLine(options.err,
                      dialError.isEmpty() ? QStringLiteral("Соединение с сервером не установлено") : dialError);
            return 1;
        }
    } catch (const std::exception& e) {
        writeLine(options.err, ShownFailureText(e));
        return 1;
    }
    return 0;
}

QString UnattendedUsage()
{
    return QStringLiteral("Использование: Zelvo [CONFIG]\n"
                          "       Zelvo --exchange [CONFIG]\n"
                          "       Zelvo --sweep-prices [CONFIG]\n"
                          "       Zelvo --help\n"
                          "\n"
                          "  CONFIG            файл настроек в папке программы (по умолчанию Zelvo.ini)\n"
                          "  --exchange        один сеанс обмена без окна: строки хода обмена в стандартный\n"
                          "                    вывод, ошибка в стандартный поток ошибок; код возврата 0 при\n"
                          "                    успехе, 1 при ошибке. Дисплей не нужен.\n"
                          "  --sweep-prices    убрать остатки прерванной загрузки прайс-листа; программа\n"
                          "                    запускает это сама в фоне\n"
                          "  -h, --help        эта справка\n"
                          "\n"
                          "Файл настроек установленной программы: ~/.local/share/Brisol/Zelvo/Zelvo.ini\n");
}

} // namespace zelvo::exchange
