/*
 * Wraps a dial-up service for the exchange. Each call forwards to the service and turns a
 * DialupError into an OnError text or a status report rather than letting it escape. Dial either
 * returns at once and relays every service report to OnStatus, or runs a local event loop until
 * the service reports connected, disconnected or a nonzero error code. OnStatus and OnError are
 * optional: status and error drop reports while they are unset.
 */
#include "exchange/TDialer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <memory>

namespace zelvo::exchange {

TDialer::TDialer(dialup::DialupService& service, QObject* parent) : QObject(parent), m_service(service) {}

QString TDialer::RasStateText(int state)
{
    // Only the listed values have a text; any other value, including those between 21 and 4096,
    // gives an empty string.
    switch (state) {
    case 0:
        return QStringLiteral("Открытие порта");
    case 1:
        return QStringLiteral("Порт открыт");
    case 2:
        return QStringLiteral("Дозвон");
    case 3:
        return QStringLiteral("Устройство подсоединено");
    case 4:
        return QStringLiteral("Все устройства подсоеденены");
    case 5:
        return QStringLiteral("Аутентификация");
    case 6:
        return QStringLiteral("Уведомление об аутентификации");
    case 7:
        return QStringLiteral("Аутентификация: Повтор");
    case 8:
        return QStringLiteral("Аутентификация: Обратный вызов");
    case 9:
        return QStringLiteral("Аутентификация: Смена пароля");
    case 10:
        return QStringLiteral("Аутентификация: Project");
    case 11:
        return QStringLiteral("Аутентификация: Скорость соединения");
    case 12:
        return QStringLiteral("Аутентификация: Подтверждение");
    case 13:
        return QStringLiteral("Authentication: reauthenticate");
    case 14:
        return QStringLiteral("Аутентификация: Успешна");
    case 15:
        return QStringLiteral("Подготовка к обратному вызову");
    case 16:
        return QStringLiteral("Ожидание перезапуска модема");
    case 17:
        return QStringLiteral("Ожидание обратного вызова");
    case 18:
        return QStringLiteral("Projected");
    case 19:
        return QStringLiteral("Начало аутентификации");
    case 20:
        return QStringLiteral("Завершение обратного вызова");
    case 21:
        return QStringLiteral("Вход в сеть");
    case 4096:
        return QStringLiteral("Интерактивный");
    case 4097:
        return QStringLiteral("Повтор аутентификации");
    case 4098:
        return QStringLiteral("Установка обратного вызова");
    case 4099:
        return QStringLiteral("Срок действия пароля истек");
    case 8192:
        return QStringLiteral("Соединено");
    case 8193:
        return QStringLiteral("Отсоединено");
    default:
        return {};
    }
}

void TDialer::status(int state, const QString& text, int error)
{
    if (OnStatus)
        OnStatus(state, text, error);
}

void TDialer::error(const QString& text)
{
    if (OnError)
        OnError(text);
}

void TDialer::GetEntries(QStringList& list)
{
    // The list is cleared first, so a service error leaves it empty rather than holding the
    // caller's old entries.
    list.clear();
    try {
        list = m_service.Entries();
    } catch (const dialup::DialupError&) {
        error(QStringLiteral("Ошибка при определении соединения!"));
    }
}

void TDialer::Dial(const QString& entry, bool async)
{
    // Without a connection this does nothing, and says nothing.
    m_service.HangUp();
    // A failure to read the entry's parameters is reported through OnError, but dialling still
    // goes ahead.
    try {
        m_service.ReadEntryParams(entry);
    } catch (const dialup::DialupError& e) {
        error(QStringLiteral("Ошибка определения параметров: ") + e.text());
    }

    if (!async) {
        status(0, QStringLiteral("Вызов..."), 0);
        // The facility keeps the report routine after the wait is over: what
        // it reports later must find nothing of this call.
        struct Wait {
            enum { Waiting, Connected, Failed } result = Waiting;
            QEventLoop* loop = nullptr;
        };
        auto wait = std::make_shared<Wait>();
        QEventLoop loop;
        wait->loop = &loop;
        try {
            m_service.Dial(entry, [wait](int state, int code, const QString&) {
                // Only the first decisive report counts; once result has left Waiting, later
                // reports return here.
                if (wait->result != Wait::Waiting)
                    return;
                if (code != 0 || state == dialup::kDisconnected)
                    wait->result = Wait::Failed;
                else if (state == dialup::kConnected)
                    wait->result = Wait::Connected;
                if (wait->result != Wait::Waiting && wait->loop)
                    wait->loop->quit();
            });
            // The service may report inside Dial itself, and then the loop is not entered at all.
            if (wait->result == Wait::Waiting)
                loop.exec();
        } catch (const dialup::DialupError&) {
            wait->result = Wait::Failed;
        }
        // Cleared before the stack loop dies, so a report arriving after return cannot quit a
        // destroyed loop.
        wait->loop = nullptr;
        if (wait->result == Wait::Connected) {
            status(dialup::kConnected, QStringLiteral("Соединение установлено"), 0);
        } else {
            // This also covers a loop that returned while result was still Waiting, so every later
            // report is ignored.
            wait->result = Wait::Failed;
            status(0, QStringLiteral("Ошибка"), -1);
            m_service.HangUp();
        }
        return;
    }

    try {
        // The QPointer stops a report from reaching a TDialer deleted meanwhile. It is checked
        // again after processEvents, which can run that deletion.
        m_service.Dial(entry, [self = QPointer<TDialer>(this)](int state, int code, const QString& errorText) {
            if (!self)
                return;
            QCoreApplication::processEvents();
            if (!self)
                return;
            // With an error code, the service's text is cut to 100 characters; without one, the
            // text for the state is used.
            const QString text = code != 0 ? errorText.left(100) : RasStateText(state);
            self->status(state, text, code);
            QCoreApplication::processEvents();
        });
    } catch (const dialup::DialupError& e) {
        error(QStringLiteral("Ошибка при дозвоне: ") + e.text());
    }
}

void TDialer::HangUp()
{
    m_service.HangUp();
}

bool TDialer::IsLocalConnect()
{
    try {
        // Any active connection counts, not only one dialled through this object.
        return m_service.ActiveConnections() > 0;
    } catch (const dialup::DialupError&) {
        error(QStringLiteral("Ошибка при определении соединения!"));
        return false;
    }
}

} // namespace zelvo::exchange
