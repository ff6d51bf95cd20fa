/*
 * Builds the MDI main window: named actions kept in a map, a toolbar and a separate bar of open
 * children, and a menu bar whose "Действия" place switches to the active child's menu. Most
 * actions open windows through factories that other code installs with setWindowFactory. An action
 * is enabled only while its factory exists. openFromFactory runs dialogs modally and puts other
 * widgets into the area through addChild. The window bar and the "Окна" list are rebuilt from the
 * area's sub-windows. Closing asks once, closes the children last to first, saves the placement
 * and starts a companion program.
 */
#include "app/MainWindow.h"

#include "app/DatabaseSchema.h"

#include "browse/Placement.h"

#include "app/About.h"
#include "app/DataModule.h"
#include "app/Environment.h"
#include "app/Icons.h"
#include "core/CustomMessage.h"
#include "core/Settings.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace zelvo::app {

namespace {

const QString kMainSection = QStringLiteral("MAIN_SECTION");

// The names of the actions whose windows other modules bring.
const QStringList& factoryActions()
{
    static const QStringList names = {
        QStringLiteral("acPriceHead"),
        QStringLiteral("acProviderZakazHead"),
        QStringLiteral("acProviderZakazType"),
        QStringLiteral("acOwner"),
        QStringLiteral("acIncome"),
        QStringLiteral("acOtkazHead"),
        QStringLiteral("acExchange"),
        QStringLiteral("acReport"),
        QStringLiteral("acPrint"),
    };
    return names;
}

} // namespace

TfmMain::TfmMain(TDM& dm, QWidget* parent) : QMainWindow(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fmMain"));
    // Closing hides the window; it does not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Done before any action is made, so the ThemeIcon lookups in makeAction see the chosen theme.
    EnsureIconTheme();

    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName(QStringLiteral("MDIArea"));
    m_mdiArea->setBackground(QBrush(QColor(128, 128, 128)));
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdiArea);

    acPriceHead = makeAction(QStringLiteral("acPriceHead"), QStringLiteral("Прайс-лист"),
                             QStringLiteral("Прайс-листы поставщиков"), QStringLiteral("x-office-spreadsheet"));
    acProviderZakazHead = makeAction(QStringLiteral("acProviderZakazHead"), QStringLiteral("Заявки"),
                                     QStringLiteral("Заявки поставщикам"), QStringLiteral("document-properties"));
    acProviderZakazType = makeAction(QStringLiteral("acProviderZakazType"), QStringLiteral("Типы заявки"), QString(),
                                     QStringLiteral("view-list"));
    acOwner = makeAction(QStringLiteral("acOwner"), QStringLiteral("Собственные реквизиты"),
                         QStringLiteral("Собственные реквизиты"), QStringLiteral("address-book-new"));
    acIncome = makeAction(QStringLiteral("acIncome"), QStringLiteral("Приход"), QStringLiteral("Приходные накладные"),
                          QStringLiteral("emblem-package"));
    acOtkazHead = makeAction(QStringLiteral("acOtkazHead"), QStringLiteral("Отказы"),
                             QStringLiteral("Отказы поставщиков"), QStringLiteral("mail-mark-junk"));
    acExchange =
        makeAction(QStringLiteral("acExchange"), QStringLiteral("Обмен"),
                   QStringLiteral("Получение прайс-листов, отправка заявок"), QStringLiteral("mail-send-receive"));
    acReport = makeAction(QStringLiteral("acReport"), QStringLiteral("Справочник отчетов"), QString(),
                          QStringLiteral("x-office-document"));
    acPrint = makeAction(QStringLiteral("acPrint"), QStringLiteral("Отчеты"), QStringLiteral("Отчеты"),
                         QStringLiteral("document-print"));
    acAbout =
        makeAction(QStringLiteral("acAbout"), QStringLiteral("О программе"), QString(), QStringLiteral("help-about"));
    acClose = makeAction(QStringLiteral("acClose"), QStringLiteral("Выход"), QStringLiteral("Выход из программы"),
                         QStringLiteral("application-exit"));
    mnuSettings = makeAction(QStringLiteral("mnuSettings"), QStringLiteral("Настройки"), QString(),
                             QStringLiteral("preferences-system"));
    mnuCascade = makeAction(QStringLiteral("mnuCascade"), QStringLiteral("Каскадом"), QString(), QString());
    mnuTile = makeAction(QStringLiteral("mnuTile"), QStringLiteral("Расположить"), QString(), QString());

    // Each factory action opens its window by name, and the name is captured by value so each
    // lambda keeps its own. acIncome is skipped here because incomeExecute checks for an external
    // program before it falls back to the factory.
    for (const QString& name : factoryActions()) {
        if (name == QLatin1String("acIncome"))
            continue;
        QAction* a = m_actions.value(name);
        connect(a, &QAction::triggered, this, [this, name] { openFromFactory(name); });
    }
    connect(acIncome, &QAction::triggered, this, &TfmMain::incomeExecute);
    connect(acAbout, &QAction::triggered, this, &TfmMain::aboutExecute);
    connect(acClose, &QAction::triggered, this, &QWidget::close);
    connect(mnuSettings, &QAction::triggered, this, &TfmMain::settingsExecute);
    acBackup = makeAction(QStringLiteral("acBackup"), QStringLiteral("Резервная копия"),
                          QStringLiteral("Резервная копия базы данных, проверенная восстановлением"),
                          QStringLiteral("document-save"));
    connect(acBackup, &QAction::triggered, this, [this] { BackupFromMenu(m_dm, this); });
    connect(mnuCascade, &QAction::triggered, m_mdiArea, &QMdiArea::cascadeSubWindows);
    connect(mnuTile, &QAction::triggered, m_mdiArea, &QMdiArea::tileSubWindows);

    buildToolBars();
    buildMenu();

    // Connected after the menu exists, because childActivated swaps menu bar entries and rebuilds
    // the window bar.
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &TfmMain::childActivated);

    // Placement first, so the window opens where it was left.
    restorePlacement();

    // Without a settings file the default caption is used. In either case ", GUID - " and the
    // station identifier are appended.
    const QString caption = m_dm.IniFile ? m_dm.IniFile->ReadString(kMainSection, QStringLiteral("CAPTION"),
                                                                    QStringLiteral("Брисол-ЗЕЛВО "))
                                         : QStringLiteral("Брисол-ЗЕЛВО ");
    m_caption = caption + QStringLiteral(", GUID - ") + StationId();
    setWindowTitle(m_caption);
    core::SetApplicationTitle(m_caption);

    QIcon appIcon = BuiltInAppIcon();
    // A zelvo.ico in the current directory replaces the drawn icon, but only if it loads with at
    // least one size. A missing or unreadable file keeps the built-in picture.
    const QString iconFile = QDir::current().filePath(QStringLiteral("zelvo.ico"));
    if (QFileInfo(iconFile).isFile()) {
        const QIcon loaded(iconFile);
        if (!loaded.isNull() && !loaded.availableSizes().isEmpty())
            appIcon = loaded;
    }
    QApplication::setWindowIcon(appIcon);
    setWindowIcon(appIcon);

    // With no factories installed yet, every factory action starts disabled. The one exception is
    // acIncome when INCOME_EXE is set.
    updateActions();
}

TfmMain::~TfmMain()
{
    // Children still open go with the frame; the menu and the window bar are
    // half gone by then, so they must not hear of it.
    QObject::disconnect(m_mdiArea, nullptr, this, nullptr);
    // Widgets inside the area may still be connected to this window's slots for title changes and
    // destruction. Cutting those connections keeps rebuildWindowBar and showActionsMenu from
    // running on members that are already half torn down.
    const QList<QObject*> inside = m_mdiArea->findChildren<QObject*>();
    for (QObject* object : inside)
        QObject::disconnect(object, nullptr, this, nullptr);
    // Deleted here explicitly, while this object is still a TfmMain, and not later by QObject's
    // child cleanup.
    delete m_mdiArea;
    m_mdiArea = nullptr;
}

QAction* TfmMain::makeAction(const QString& name, const QString& caption, const QString& hint, const QString& iconName)
{
    // Every action is parented to the window and registered in m_actions under its object name. A
    // duplicate name would replace the earlier map entry.
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    // An empty hint leaves the tooltip and status tip unset. An empty icon name leaves the action
    // without a picture.
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    if (!iconName.isEmpty())
        a->setIcon(ThemeIcon(iconName));
    m_actions.insert(name, a);
    return a;
}

QAction* TfmMain::action(const QString& name) const
{
    return m_actions.value(name);
}

void TfmMain::buildToolBars()
{
    ToolBar = new QToolBar(QStringLiteral("ToolBar"), this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar->setIconSize(QSize(24, 24));
    // With the toggle action hidden, the context menu does not offer to hide this bar.
    ToolBar->toggleViewAction()->setVisible(false);
    for (QAction* a : {acPriceHead, acProviderZakazHead, acOtkazHead, acIncome, acExchange, acClose}) {
        ToolBar->addAction(a);
        if (auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(a))) {
            // 65 wide unless the system font needs more for the caption.
            button->setFixedSize(std::max(65, button->sizeHint().width()), 44);
            button->setAutoRaise(true);
        }
    }
    addToolBar(Qt::TopToolBarArea, ToolBar);

    // The bar of open child windows sits on a line of its own right below.
    addToolBarBreak(Qt::TopToolBarArea);
    WindowBar = new QToolBar(QStringLiteral("WindowBar"), this);
    WindowBar->setObjectName(QStringLiteral("WindowBar"));
    WindowBar->setMovable(false);
    WindowBar->setFloatable(false);
    WindowBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    WindowBar->setIconSize(QSize(16, 16));
    WindowBar->toggleViewAction()->setVisible(false);
    WindowBar->setBackgroundRole(QPalette::Button);
    WindowBar->setAutoFillBackground(true);
    addToolBar(Qt::TopToolBarArea, WindowBar);
    // Hidden until rebuildWindowBar finds at least one child.
    WindowBar->hide();
    m_windowBarGroup = new QActionGroup(this);
    // Exclusive, so checking one child's button unchecks all the others.
    m_windowBarGroup->setExclusive(true);
}

void TfmMain::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));

    m_mnuActions = new QMenu(QStringLiteral("Действия"), this);
    m_mnuActions->setObjectName(QStringLiteral("mnuActions"));
    bar->addMenu(m_mnuActions);
    m_mnuActions->addAction(acBackup);
    // m_currentActions starts as the placeholder, so showActionsMenu can later swap it out through
    // its menu action.
    m_currentActions = m_mnuActions;

    // Kept as the anchor: showActionsMenu inserts the current actions menu just before this entry.
    m_firstGroupOneEntry = menuEntry(acPriceHead);
    bar->addAction(m_firstGroupOneEntry);
    bar->addAction(menuEntry(acProviderZakazHead));

    QMenu* dictionaries = bar->addMenu(QStringLiteral("Справочники"));
    dictionaries->setObjectName(QStringLiteral("mnuDictionaries"));
    dictionaries->addAction(acOwner);
    dictionaries->addAction(acProviderZakazType);

    QMenu* reports = bar->addMenu(QStringLiteral("Отчеты"));
    reports->setObjectName(QStringLiteral("mnuReports"));
    reports->addAction(acPrint);
    reports->addSeparator();
    reports->addAction(acReport);

    bar->addAction(menuEntry(mnuSettings));
    bar->addAction(menuEntry(acAbout));

    m_mnuWindows = bar->addMenu(QStringLiteral("Окна"));
    m_mnuWindows->setObjectName(QStringLiteral("mnuWindows"));
    m_mnuWindows->addAction(mnuCascade);
    m_mnuWindows->addAction(mnuTile);
    // Everything after this separator is the window list, which rebuildWindowList replaces each
    // time the menu opens.
    m_windowListSeparator = m_mnuWindows->addSeparator();
    connect(m_mnuWindows, &QMenu::aboutToShow, this, &TfmMain::rebuildWindowList);

    bar->addAction(menuEntry(acClose));
}

QAction* TfmMain::menuEntry(QAction* action)
{
    // The menu bar shows a picture instead of the caption when an action has
    // one; its top-level entries are captions that stand for the action.
    auto* entry = new QAction(action->text(), this);
    entry->setObjectName(action->objectName() + QStringLiteral("Entry"));
    entry->setStatusTip(action->statusTip());
    // The entry copies the enabled state now and follows later enabled and visible changes through
    // changed. Triggering the entry triggers the original action.
    entry->setEnabled(action->isEnabled());
    connect(entry, &QAction::triggered, action, &QAction::trigger);
    connect(action, &QAction::changed, entry, [entry, action] {
        entry->setEnabled(action->isEnabled());
        entry->setVisible(action->isVisible());
    });
    return entry;
}

void TfmMain::setWindowFactory(const QString& actionName, core::WindowFactory factory)
{
    // An empty function removes the entry. Either way, updateActions then enables or disables the
    // matching action.
    if (factory)
        m_factories.insert(actionName, std::move(factory));
    else
        m_factories.remove(actionName);
    updateActions();
}

bool TfmMain::hasWindowFactory(const QString& actionName) const
{
    return m_factories.contains(actionName);
}

void TfmMain::updateActions()
{
    // A factory action is enabled exactly when a factory is registered under its name. The
    // constructor creates every name in this list, so the map lookup always finds an action.
    for (const QString& name : factoryActions())
        m_actions.value(name)->setEnabled(m_factories.contains(name));
    // An external invoice program needs no window of ours.
    const bool external =
        m_dm.IniFile && !m_dm.IniFile->ReadString(kMainSection, QStringLiteral("INCOME_EXE"), QString()).isEmpty();
    // acIncome is therefore enabled either by its factory or by a non-empty INCOME_EXE.
    if (external)
        acIncome->setEnabled(true);
}

QString TfmMain::captionText() const
{
    return m_caption;
}

QString TfmMain::placementGroup()
{
    return QStringLiteral("Form/TfmMain_0");
}

QMdiSubWindow* TfmMain::addChild(QWidget* widget)
{
    if (!widget)
        return nullptr;
    // Both the widget and its sub-window free themselves on close, so callers must not keep raw
    // pointers to them after that.
    widget->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = m_mdiArea->addSubWindow(widget);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The bar follows the window's life and title.
    connect(sub, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &TfmMain::rebuildWindowBar); });
    connect(widget, &QWidget::windowTitleChanged, this, &TfmMain::rebuildWindowBar);
    widget->show();
    sub->show();
    m_mdiArea->setActiveSubWindow(sub);
    rebuildWindowBar();
    return sub;
}

void TfmMain::openFromFactory(const QString& actionName)
{
    const auto it = m_factories.constFind(actionName);
    if (it == m_factories.constEnd())
        return;
    // Copied out of the map before the call, so a factory that changes m_factories does not leave
    // the call on a dangling entry.
    const core::WindowFactory factory = it.value();
    QWidget* widget = factory(this);
    if (!widget)
        return;
    // A dialog is run modally and deleted here; it never goes into the area. A null widget opens
    // nothing.
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        dialog->exec();
        delete dialog;
        return;
    }
    addChild(widget);
}

void TfmMain::incomeExecute()
{
    const QString external =
        m_dm.IniFile ? m_dm.IniFile->ReadString(kMainSection, QStringLiteral("INCOME_EXE"), QString()) : QString();
    // A configured external program replaces the window entirely, and the factory is not
    // consulted.
    if (!external.isEmpty()) {
        StartCommandLine(external); // a failure to start is not reported
        return;
    }
    openFromFactory(QStringLiteral("acIncome"));
}

void TfmMain::settingsExecute()
{
    // The settings dialog needs the settings file; without one this command does nothing.
    if (!m_dm.IniFile)
        return;
    core::TfmSettings settings(*m_dm.IniFile, m_dm.Context(), m_dm.DebugSQL, this);
    settings.exec();
    // The settings may have changed INCOME_EXE, which decides whether acIncome stays enabled.
    updateActions();
}

void TfmMain::aboutExecute()
{
    TfmAbout about(this);
    about.exec();
}

void TfmMain::childActivated(QMdiSubWindow* sub)
{
    // Losing the focus to a dialog reports no active child; the current one
    // still owns the menu then.
    if (!sub)
        sub = m_mdiArea->currentSubWindow();
    QMenu* menu = nullptr;
    if (sub) {
        // A child offers its own menu by implementing core::IChildActions. Any other child, or no
        // child at all, gets the placeholder menu.
        if (auto* owner = dynamic_cast<core::IChildActions*>(sub->widget()))
            menu = owner->actionsMenu();
    }
    showActionsMenu(menu);
    rebuildWindowBar();
}

void TfmMain::showActionsMenu(QMenu* menu)
{
    if (!menu)
        menu = m_mnuActions;
    // Nothing changes when the same menu is already shown, so repeated activations do not move
    // menu bar entries.
    if (menu == m_currentActions)
        return;
    if (m_currentActions)
        menuBar()->removeAction(m_currentActions->menuAction());
    // Inserted before the acPriceHead entry, so whichever actions menu is current takes the same
    // place on the bar.
    menuBar()->insertAction(m_firstGroupOneEntry, menu->menuAction());
    m_currentActions = menu;
    // A child's menu that goes away with its window leaves the place empty:
    // give it back to the placeholder.
    if (!menu->property("zelvoWatched").toBool()) {
        menu->setProperty("zelvoWatched", true);
        connect(menu, &QObject::destroyed, this, [this] {
            QTimer::singleShot(0, this, [this] {
                if (!m_currentActions)
                    showActionsMenu(nullptr);
            });
        });
    }
}

void TfmMain::rebuildWindowBar()
{
    if (!WindowBar)
        return;
    // Old buttons are removed from the group and the bar and freed later rather than at once. The
    // reason is that this rebuild can run from activateChild, inside the trigger of one of these
    // very actions.
    for (QAction* a : m_windowBarGroup->actions()) {
        m_windowBarGroup->removeAction(a);
        WindowBar->removeAction(a);
        a->deleteLater();
    }
    const QList<QMdiSubWindow*> subs = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    QMdiSubWindow* current = m_mdiArea->currentSubWindow();
    for (QMdiSubWindow* sub : subs) {
        // List windows put themselves into the area and name themselves once their data is
        // open: the bar follows every child's title, not only those made here.
        if (QWidget* widget = sub->widget())
            connect(widget, &QWidget::windowTitleChanged, this, &TfmMain::rebuildWindowBar, Qt::UniqueConnection);
        const QString title = childTitle(sub);
        auto* a = new QAction(sub->windowIcon(), title, m_windowBarGroup);
        a->setCheckable(true);
        a->setChecked(sub == current);
        // Held as a QPointer, so a button that outlives its window does nothing: activateChild
        // returns on null.
        const QPointer<QMdiSubWindow> target(sub);
        connect(a, &QAction::triggered, this, [this, target] { activateChild(target); });
        WindowBar->addAction(a);
    }
    // The bar appears with the first child and hides again when the last one closes.
    WindowBar->setVisible(!subs.isEmpty());
}

QString TfmMain::childTitle(const QMdiSubWindow* sub)
{
    QString title = sub->widget() ? sub->widget()->windowTitle() : sub->windowTitle();
    // The "[*]" placeholder used for the modified mark is removed from the shown title.
    title.remove(QStringLiteral("[*]"));
    return title;
}

void TfmMain::activateChild(QMdiSubWindow* sub)
{
    if (!sub)
        return;
    // A minimised child is restored before activation, so it actually comes into view.
    if (sub->isMinimized())
        sub->showNormal();
    m_mdiArea->setActiveSubWindow(sub);
}

void TfmMain::rebuildWindowList()
{
    const QList<QAction*> all = m_mnuWindows->actions();
    // Removal starts just after the separator, so the cascade and tile entries above it are kept.
    const qsizetype from = all.indexOf(m_windowListSeparator) + 1;
    for (qsizetype i = from; i < all.size(); ++i) {
        m_mnuWindows->removeAction(all[i]);
        all[i]->deleteLater();
    }
    const QList<QMdiSubWindow*> subs = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    m_windowListSeparator->setVisible(!subs.isEmpty());
    QMdiSubWindow* current = m_mdiArea->currentSubWindow();
    int number = 1;
    for (QMdiSubWindow* sub : subs) {
        const QString title = childTitle(sub);
        // Windows 1 to 9 get a keyboard accelerator; for example, a third child titled "Приход"
        // reads "&3 Приход". The tenth and later windows show the bare title.
        const QString text = number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title) : title;
        QAction* a = m_mnuWindows->addAction(text);
        a->setCheckable(true);
        a->setChecked(sub == current);
        const QPointer<QMdiSubWindow> target(sub);
        connect(a, &QAction::triggered, this, [this, target] { activateChild(target); });
        ++number;
    }
}

bool TfmMain::closeQuery()
{
    const int answer = core::ShowCustomMessage(QStringLiteral("Закрыть приложение?\nВы уверены?"),
                                               {core::btnYes, core::btnNo}, core::mkConfirmation);
    // Any answer other than Yes keeps the program running.
    if (answer != core::mrYes)
        return false;
    // From the last child to the first; one that refuses does not keep the
    // program open.
    const QList<QMdiSubWindow*> subs = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.crbegin(); it != subs.crend(); ++it) {
        // Guarded, so a sub-window that was deleted while earlier ones were closing is skipped.
        const QPointer<QMdiSubWindow> sub(*it);
        if (sub)
            sub->close();
    }
    return true;
}

void TfmMain::closeWithoutAsking()
{
    // The flag makes closeEvent accept without asking. The placement is saved only on the first
    // call.
    if (!m_closing) {
        m_closing = true;
        savePlacement();
    }
    close();
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    // Set by closeWithoutAsking or by an earlier confirmed close, so there is no second question
    // and no second save.
    if (m_closing) {
        event->accept();
        return;
    }
    if (!closeQuery()) {
        event->ignore();
        return;
    }
    m_closing = true;
    savePlacement();
    event->accept();
    // Started only after a close confirmed through the question, never on the closeWithoutAsking
    // path.
    StartCompanionProgram(); // a failure to start is not reported
}

void TfmMain::restorePlacement()
{
    // Designed maximised; a placement never saved leaves it that way. The
    // normal bounds fill the screen too, for a desktop without a window
    // manager to maximise it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(Qt::WindowMaximized);
    // A saved placement, when one exists, is applied last, on top of these defaults.
    browse::RestoreFormPlacement(this);
}

void TfmMain::savePlacement()
{
    browse::SaveFormPlacement(this);
}

} // namespace zelvo::app
