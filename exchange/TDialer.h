#pragma once
// The few dial-up calls the exchange needs, over the platform's dial-up
// facility: the phonebook, dialling (with or without waiting), hang-up, and
// whether a connection is active. Progress goes to OnStatus, errors that the
// dial-up window shows in its error box to OnError.
#include "platform/dialup/Dialup.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace zelvo::exchange {

class TDialer : public QObject {
    Q_OBJECT
public:
    explicit TDialer(dialup::DialupService& service, QObject* parent = nullptr);

    // (state, text, error code)
    std::function<void(int, const QString&, int)> OnStatus;
    // The text of an error box titled "Соединение с сервером".
    std::function<void(const QString&)> OnError;

    void GetEntries(QStringList& list);
    // async: start and return; every report arrives through OnStatus. Not
    // async: waits here (events still processed) for the connection or a
    // failure, reporting only the start and the result.
    void Dial(const QString& entry, bool async);
    void HangUp();
    bool IsLocalConnect();

    // The text of a dial state; empty for an unknown one.
    static QString RasStateText(int state);

private:
    void status(int state, const QString& text, int error);
    void error(const QString& text);

    dialup::DialupService& m_service;
};

} // namespace zelvo::exchange
