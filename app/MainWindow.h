#pragma once
// The main window: an MDI frame with the toolbar, the bar of open windows,
// the main menu and the program's top-level actions.
#include "core/ChildActions.h"
#include "core/WindowRegistry.h"

#include <QAction>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QPointer>

class QActionGroup;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace zelvo::app {

class TDM;

class TfmMain : public QMainWindow, public core::WindowRegistry {
    Q_OBJECT
public:
    explicit TfmMain(TDM& dm, QWidget* parent = nullptr);
    ~TfmMain() override;
    // The end of the program without the question (termination signals): what a confirmed exit does.
    void closeWithoutAsking();

    // Installs (or with an empty function removes) the window behind an
    // action and updates which actions can be used.
    void setWindowFactory(const QString& actionName, core::WindowFactory factory) override;
    bool hasWindowFactory(const QString& actionName) const;

    // Puts a new window into the frame as a child and shows it; the child
    // frees itself when closed.
    QMdiSubWindow* addChild(QWidget* widget);
    QMdiArea* mdiArea() const { return m_mdiArea; }
    TDM& dataModule() const { return m_dm; }

    // The action of the given name ("acPriceHead", "acClose", ...).
    QAction* action(const QString& name) const;

    // CAPTION + ", GUID - " + station identifier.
    QString captionText() const;

    // The menu bar entry now standing in the "Действия" place.
    QMenu* currentActionsMenu() const { return m_currentActions; }
    QMenu* actionsPlaceholder() const { return m_mnuActions; }

    // Re-evaluates which actions have something to open (after the settings
    // changed "INCOME_EXE", or a factory came).
    void updateActions();

    // The group of the placement store this window uses: "Form/TfmMain_0".
    static QString placementGroup();

    QToolBar* ToolBar = nullptr;
    QToolBar* WindowBar = nullptr;

    QAction* acPriceHead = nullptr;
    QAction* acProviderZakazHead = nullptr;
    QAction* acProviderZakazType = nullptr;
    QAction* acOwner = nullptr;
    QAction* acIncome = nullptr;
    QAction* acOtkazHead = nullptr;
    QAction* acExchange = nullptr;
    QAction* acReport = nullptr;
    QAction* acPrint = nullptr;
    QAction* acAbout = nullptr;
    QAction* acClose = nullptr;
    QAction* acBackup = nullptr;
    QAction* mnuSettings = nullptr;
    QAction* mnuCascade = nullptr;
    QAction* mnuTile = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* makeAction(const QString& name, const QString& caption, const QString& hint, const QString& iconName);
    void buildMenu();
    QAction* menuEntry(QAction* action);
    void buildToolBars();
    void openFromFactory(const QString& actionName);
    void incomeExecute();
    void settingsExecute();
    void aboutExecute();
    void childActivated(QMdiSubWindow* sub);
    void showActionsMenu(QMenu* menu);
    void rebuildWindowBar();
    void rebuildWindowList();
    // The window bar and the window list both bring a child forward this way.
    void activateChild(QMdiSubWindow* sub);
    static QString childTitle(const QMdiSubWindow* sub);
    bool closeQuery();
    void restorePlacement();
    void savePlacement();

    TDM& m_dm;
    QMdiArea* m_mdiArea = nullptr;
    QMenu* m_mnuActions = nullptr;
    QMenu* m_mnuWindows = nullptr;
    QAction* m_windowListSeparator = nullptr;
    QPointer<QMenu> m_currentActions;
    QAction* m_firstGroupOneEntry = nullptr;
    QActionGroup* m_windowBarGroup = nullptr;
    QMap<QString, QAction*> m_actions;
    QMap<QString, core::WindowFactory> m_factories;
    QString m_caption;
    bool m_closing = false;
};

} // namespace zelvo::app
