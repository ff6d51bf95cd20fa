#pragma once
// What the exchange engine tells the window that hosts it. The engine has no
// widgets; the exchange window implements this and shows the texts as they
// come. Every method has a harmless default so tests implement only what they
// look at.
#include <QString>

namespace zelvo::exchange {

class ExchangeSink {
public:
    virtual ~ExchangeSink() = default;

    // One new last line of the progress pane, black, 14 points; the window
    // shows it at once (it processes pending events after adding it).
    virtual void AddPaneLine(const QString& text) { (void)text; }

    // Third status panel: "Получаю!" or empty, flipped on every progress
    // event of a transfer.
    virtual void SetTransferText(const QString& text) { (void)text; }

    // Second status panel: "БЕЗ ПРИЕМА ПРАЙСА" or empty.
    virtual void SetPriceStatusText(const QString& text) { (void)text; }

    // Called about every 15 ms while the network is waited for, and after
    // every pane line; the window processes its pending events here.
    virtual void ProcessEvents() {}

    // The log file could not be written: a plain message box
    // "Ошибка создания лога"; the caller goes on.
    virtual void ShowLogError(const QString& text) { (void)text; }

    // A new program file was put in place: the application should end once
    // the run has returned.
    virtual void RequestQuit() {}
};

} // namespace zelvo::exchange
