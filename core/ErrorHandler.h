#pragma once

// The application-wide safety net: whatever an action does not catch ends up in a plain error
// box instead of ending the program, and the user can go on working.

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

namespace zelvo::core {

// The error box: a critical message box with the error text, titled with the application title.
// Goes through the dialogs' answer queue (core/CustomMessage.h) so tests never wait on it.
void ShowErrorBox(const QString& text);
// Shows an exception the way the application-wide handler does. what() is read as UTF-8; a
// database error gets a Russian sentence before the engine's text, naming a column by its title
// when `columnTitle` knows it.
void ShowException(const std::exception& error, const std::function<QString(const QString& column)>& columnTitle = {});

class ZelvoApplication : public QApplication {
    Q_OBJECT
public:
    ZelvoApplication(int& argc, char** argv);

    // Catches every exception that escapes an event handler or a slot (database errors derive
    // from std::runtime_error), shows it with ShowException and reports the event as not handled.
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace zelvo::core
