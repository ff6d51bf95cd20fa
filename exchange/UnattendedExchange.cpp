#include "exchange/UnattendedExchange.h"

#include "core/Locale.h"
#include "core/Session.h"
#include "exchange/ExchangeFolders.h"
#include "exchange/ExchangeRun.h"
#include "exchange/ExchangeSink.h"

#include <QDateTime>

namespace zelvo::exchange {

namespace {

void writeLine(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// The pane of the window, as lines on standard output: a line of the pane
// carries its own time only at the end, and a nightly log needs the date too.
class StreamSink : public ExchangeSink {
public:
    explicit StreamSink(const UnattendedOptions& o) : m_options(o) {}

    void AddPaneLine(const QString& text) override {
        writeLine(m_options.out, core::FormatDateTime(QDateTime::currentDateTime()) + QStringLiteral("  ") + text);
    }
    void ShowLogError(const QString& text) override {
        writeLine(m_options.err, QStringLiteral("Ошибка создания лога: ") + text);
    }
    void RequestQuit() override {
        writeLine(m_options.out, QStringLiteral("Новая версия программы установлена; она начнет работу при следующем "
                                                "запуске"));
    }

private:
    const UnattendedOptions& m_options;
};

} // namespace

int RunUnattendedExchange(core::Session& session, const UnattendedOptions& options) {
    StreamSink sink(options);
    if (!session.database || !session.transaction || !session.IniFile) {
        writeLine(options.err, QStringLiteral("Обмен не выполнен: нет соединения с базой данных"));
        return 1;
    }
    try {
        ExchangeRun run(ExchangeRun::Context{*session.database, *session.transaction, *session.IniFile,
                                             session.ProviderID,
                                             [&session] { return OwnPoint{session.ClientID, session.ClientName}; },
                                             &sink, options.programDir, options.programFile});
        QString dialError;
        run.SetDialer([&]() -> bool {
            if (!options.dial) {
                dialError = QStringLiteral("Включено соединение по телефону (DIALER), но номер выбрать некому: "
                                           "обмен без окна не звонит");
                return false;
            }
            const bool up = options.dial(&dialError);
            if (!up && dialError.isEmpty())
                dialError = QStringLiteral("Соединение с сервером не установлено");
            return up;
        });
        if (run.Run() != ExchangeRun::Outcome::Finished) {
            writeLine(options.err, dialError.isEmpty() ? QStringLiteral("Соединение с сервером не установлено")
                                                       : dialError);
            return 1;
        }
    } catch (const std::exception& e) {
        writeLine(options.err, FailureText(e));
        return 1;
    }
    return 0;
}

QString UnattendedUsage() {
    return QStringLiteral(
        "Использование: Zelvo [CONFIG]\n"
        "       Zelvo --exchange [CONFIG]\n"
        "       Zelvo --help\n"
        "\n"
        "  CONFIG            файл настроек в папке программы (по умолчанию Zelvo.ini)\n"
        "  --exchange        один сеанс обмена без окна: строки хода обмена в стандартный\n"
        "                    вывод, ошибка в стандартный поток ошибок; код возврата 0 при\n"
        "                    успехе, 1 при ошибке. Дисплей не нужен.\n"
        "  --help            эта справка\n");
}

} // namespace zelvo::exchange
