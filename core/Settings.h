#pragma once
// The settings window: edits the workstation's configuration file and the two
// values the database keeps for every workstation.
#include "core/NumberText.h"
#include "core/ParamStore.h"

#include <QDialog>

#include <functional>
#include <stdexcept>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace zelvo::core {

class IniFile;

class TfmSettings : public QDialog {
    Q_OBJECT
public:
    // debugSQL is the program's SQL trace switch; Ctrl+F1 flips it.
    TfmSettings(IniFile& ini, DbContext ctx, bool& debugSQL, QWidget* parent = nullptr);

    // Fills every control from its key.
    void load();
    // Writes every control back in the fixed order, then closes the window.
    // Stops at the first conversion or write error and throws it; what was
    // written before stays written and the window stays open.
    void save();

    // The file chooser of the invoice program field; tests replace it.
    using FileChooser = std::function<QString(const QString& title, const QString& startDir, const QString& filter)>;
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    static QString ExecutableFilter();
    void browseIncomeExe();

    QToolBar* ToolBar = nullptr;
    QAction* acRefresh = nullptr;
    QAction* acSave = nullptr;
    QAction* acClose = nullptr;
    QAction* acIsDebug = nullptr;
    QTabWidget* pcMain = nullptr;

    // "Основные"
    QCheckBox* cbxCountColumnEdit = nullptr;
    QCheckBox* cbxPartnerOwnColumns = nullptr;
    QLabel* laTimerInterval = nullptr;
    QLineEdit* edtTimerInterval = nullptr;
    QLabel* laIncomeExe = nullptr;
    QLineEdit* edtIncomeExe = nullptr;
    QToolButton* btnIncomeExe = nullptr;
    QCheckBox* cbxReturnToGroup = nullptr;
    QCheckBox* cbxLogOn = nullptr;
    QCheckBox* cbxDialer = nullptr;
    QCheckBox* cbxShowBrak = nullptr;
    QLineEdit* edtUserName = nullptr;
    QLineEdit* edtPsw = nullptr;
    QLineEdit* edtServerName = nullptr;
    QLineEdit* edtOwner = nullptr;
    QLineEdit* edtCountDef = nullptr;
    QLineEdit* edtBackupDir = nullptr;
    QLineEdit* edtBackupCount = nullptr;
    QCheckBox* cbxDebugSQL = nullptr;

    // "Почта"
    QCheckBox* cbxSendZakazType = nullptr;
    QGroupBox* gbMail = nullptr;
    QLineEdit* edtServerMail = nullptr;
    QLineEdit* edtPortMail = nullptr;
    QLineEdit* edtUserMail = nullptr;
    QLineEdit* edtUserPsw = nullptr;
    QLineEdit* edtMailTo = nullptr;
    QLineEdit* edtMailFrom = nullptr;

    // "Настройки Proxy"
    QCheckBox* cbxUsingProxy = nullptr;
    QLineEdit* edtProxyServer = nullptr;
    QLineEdit* edtProxyPort = nullptr;
    QLineEdit* edtProxyUser = nullptr;
    QLineEdit* edtProxyPassword = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMainPage(QWidget* page);
    void buildMailPage(QWidget* page);
    void buildProxyPage(QWidget* page);
    void placeTimerField();
    void showDebugState();
    void saveExecute();

    IniFile& m_ini;
    DbContext m_ctx;
    bool& m_debugSQL;
    FileChooser m_chooser;
};

} // namespace zelvo::core
