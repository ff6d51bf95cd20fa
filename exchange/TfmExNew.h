#pragma once
// The exchange window: the orders waiting to be sent, the own point's flag for
// receiving documents, the progress pane, and the button that starts one
// exchange run. The run itself is ExchangeRun; the window only shows what it
// reports and keeps the user from starting a second run or closing the window
// under a running one.
#include "exchange/ExchangeRun.h"
#include "exchange/ExchangeSink.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCloseEvent;
class QLabel;
class QSplitter;
class QStatusBar;
class QTextEdit;
class QToolBar;
class QWidget;

namespace zelvo::db {
class DataSet;
}
namespace zelvo::grid {
class DataGrid;
}

namespace zelvo::dialup {
class DialupService;
}

namespace zelvo::exchange {

class TfmDialer;

// What the window needs from the program: the connection, the configuration
// file and the program-wide values. The own point is read each time a step
// asks, because other windows may change it.
struct ExWindowContext {
    db::Database& db;
    db::Transaction& tr;
    core::IniFile& ini;
    int providerId = 0;
    std::function<OwnPoint()> ownPoint;
    QString programDir;  // empty: the program folder
    QString programFile; // empty: the running executable
    // The dial-up facility; null: pppd's, owned by the window.
    dialup::DialupService* dialup = nullptr;
};

class TfmExNew : public QDialog, public ExchangeSink {
    Q_OBJECT
public:
    // FormCreate. Throws what the engine throws when it cannot start (a folder
    // that cannot be created, a port that is not a whole number, a database
    // error); the window then never opens.
    explicit TfmExNew(ExWindowContext context, QWidget* parent = nullptr);
    ~TfmExNew() override;

    // acExchangeExecute: one run. A failure is shown in the error box and the
    // window stays open for another try. Returns how the run ended; a failure
    // or a refused start gives no value.
    std::optional<ExchangeRun::Outcome> acExchangeExecute();
    // acNoPriceExecute: price reception on/off (Ctrl+P).
    void acNoPriceExecute();
    // LOG1Click: mails the exchange log ("Отправить LOG").
    void LOG1Click();

    bool IsBusy() const { return m_busy; }
    ExchangeRun& Run() { return *m_run; }
    TfmDialer* Dialer() const { return m_dialer; }

    // Ends the program after a run that put a new program file in place.
    // Replaceable for tests.
    void SetQuitHandler(std::function<void()> quit) { m_quit = std::move(quit); }

    // ExchangeSink
    void AddPaneLine(const QString& text) override;
    void SetTransferText(const QString& text) override;
    void SetPriceStatusText(const QString& text) override;
    void ProcessEvents() override;
    void ShowLogError(const QString& text) override;
    void RequestQuit() override;

    QToolBar* ToolBar = nullptr;
    QAction* acExchange = nullptr;
    QAction* acClose = nullptr;
    QAction* acNoPrice = nullptr;
    QAction* LOG1 = nullptr;
    db::DataSet* qDocsOut = nullptr;
    db::DataSet* qGetIncome = nullptr;
    grid::DataGrid* dbgDocsOut = nullptr;
    grid::DataGrid* dbgGetIncome = nullptr;
    QTextEdit* RE = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanels[3] = {nullptr, nullptr, nullptr};
    QSplitter* BottomSplitter = nullptr; // between the document grid and the bottom panel
    QSplitter* PanelSplitter = nullptr;  // between the own-point grid and the pane

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void openData(int pointId);
    void copySendFlags();
    void setBusy(bool busy);
    // A close while busy: the transfer is cancelled and the window closes once
    // the run has returned.
    bool deferCloseWhileBusy();
    void closeIfDeferred();
    void fitDocumentColumns();

    // Step 2 of a run: the dial-up window when no connection is active.
    bool dialUp();

    std::unique_ptr<dialup::DialupService> m_ownDialup;
    dialup::DialupService* m_dialupService = nullptr;
    core::IniFile* m_ini = nullptr;
    TfmDialer* m_dialer = nullptr; // created by a run, kept (hidden) until the window goes
    std::unique_ptr<ExchangeRun> m_run;
    bool m_busy = false;
    bool m_closeDeferred = false;
    bool m_quitAfterRun = false;
    std::function<void()> m_quit;
};

} // namespace zelvo::exchange
