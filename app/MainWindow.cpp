#include "app/MainWindow.h"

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

TfmMain::TfmMain(TDM& dm, QWidget* parent) : QMainWindow(parent), dm_(dm)
{
    setObjectName(QStringLiteral("fmMain"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    EnsureIconTheme();

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("MDIArea"));
    mdiArea_->setBackground(QBrush(QColor(128, 128, 128)));
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);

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

    for (const QString& name : factoryActions()) {
        if (name == QLatin1String("acIncome"))
            continue;
        QAction* a = actions_.value(name);
        connect(a, &QAction::triggered, this, [this, name] { openFromFactory(name); });
    }
    connect(acIncome, &QAction::triggered, this, &TfmMain::incomeExecute);
    connect(acAbout, &QAction::triggered, this, &TfmMain::aboutExecute);
    connect(acClose, &QAction::triggered, this, &QWidget::close);
    connect(mnuSettings, &QAction::triggered, this, &TfmMain::settingsExecute);
    connect(mnuCascade, &QAction::triggered, mdiArea_, &QMdiArea::cascadeSubWindows);
    connect(mnuTile, &QAction::triggered, mdiArea_, &QMdiArea::tileSubWindows);

    buildToolBars();
    buildMenu();

    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &TfmMain::childActivated);

    // Placement first, so the window opens where it was left.
    restorePlacement();

    const QString caption =
        dm_.IniFile ? dm_.IniFile->ReadString(kMainSection, QStringLiteral("CAPTION"), QStringLiteral("Брисол-ЗЕЛВО "))
                    : QStringLiteral("Брисол-ЗЕЛВО ");
    caption_ = caption + QStringLiteral(", GUID - ") + StationId();
    setWindowTitle(caption_);
    core::SetApplicationTitle(caption_);

    QIcon appIcon = BuiltInAppIcon();
    const QString iconFile = QDir::current().filePath(QStringLiteral("zelvo.ico"));
    if (QFileInfo(iconFile).isFile()) {
        const QIcon loaded(iconFile);
        if (!loaded.isNull() && !loaded.availableSizes().isEmpty())
            appIcon = loaded;
    }
    QApplication::setWindowIcon(appIcon);
    setWindowIcon(appIcon);

    updateActions();
}

TfmMain::~TfmMain()
{
    // Children still open go with the frame; the menu and the window bar are
    // half gone by then, so they must not hear of it.
    QObject::disconnect(mdiArea_, nullptr, this, nullptr);
    const QList<QObject*> inside = mdiArea_->findChildren<QObject*>();
    for (QObject* object : inside)
        QObject::disconnect(object, nullptr, this, nullptr);
    delete mdiArea_;
    mdiArea_ = nullptr;
}

QAction* TfmMain::makeAction(const QString& name, const QString& caption, const QString& hint, const QString& iconName)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    if (!iconName.isEmpty())
        a->setIcon(ThemeIcon(iconName));
    actions_.insert(name, a);
    return a;
}

QAction* TfmMain::action(const QString& name) const
{
    return actions_.value(name);
}

void TfmMain::buildToolBars()
{
    ToolBar = new QToolBar(QStringLiteral("ToolBar"), this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar->setIconSize(QSize(24, 24));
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
    WindowBar->hide();
    windowBarGroup_ = new QActionGroup(this);
    windowBarGroup_->setExclusive(true);
}

void TfmMain::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));

    mnuActions_ = new QMenu(QStringLiteral("Действия"), this);
    mnuActions_->setObjectName(QStringLiteral("mnuActions"));
    bar->addMenu(mnuActions_);
    currentActions_ = mnuActions_;

    firstGroupOneEntry_ = menuEntry(acPriceHead);
    bar->addAction(firstGroupOneEntry_);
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

    mnuWindows_ = bar->addMenu(QStringLiteral("Окна"));
    mnuWindows_->setObjectName(QStringLiteral("mnuWindows"));
    mnuWindows_->addAction(mnuCascade);
    mnuWindows_->addAction(mnuTile);
    windowListSeparator_ = mnuWindows_->addSeparator();
    connect(mnuWindows_, &QMenu::aboutToShow, this, &TfmMain::rebuildWindowList);

    bar->addAction(menuEntry(acClose));
}

QAction* TfmMain::menuEntry(QAction* action)
{
    // The menu bar shows a picture instead of the caption when an action has
    // one; its top-level entries are captions that stand for the action.
    auto* entry = new QAction(action->text(), this);
    entry->setObjectName(action->objectName() + QStringLiteral("Entry"));
    entry->setStatusTip(action->statusTip());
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
    if (factory)
        factories_.insert(actionName, std::move(factory));
    else
        factories_.remove(actionName);
    updateActions();
}

bool TfmMain::hasWindowFactory(const QString& actionName) const
{
    return factories_.contains(actionName);
}

void TfmMain::updateActions()
{
    for (const QString& name : factoryActions())
        actions_.value(name)->setEnabled(factories_.contains(name));
    // An external invoice program needs no window of ours.
    const bool external =
        dm_.IniFile && !dm_.IniFile->ReadString(kMainSection, QStringLiteral("INCOME_EXE"), QString()).isEmpty();
    if (external)
        acIncome->setEnabled(true);
}

QString TfmMain::captionText() const
{
    return caption_;
}

QString TfmMain::placementGroup()
{
    return QStringLiteral("Form/TfmMain_0");
}

QMdiSubWindow* TfmMain::addChild(QWidget* widget)
{
    if (!widget)
        return nullptr;
    widget->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = mdiArea_->addSubWindow(widget);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The bar follows the window's life and title.
    connect(sub, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &TfmMain::rebuildWindowBar); });
    connect(widget, &QWidget::windowTitleChanged, this, &TfmMain::rebuildWindowBar);
    widget->show();
    sub->show();
    mdiArea_->setActiveSubWindow(sub);
    rebuildWindowBar();
    return sub;
}

void TfmMain::openFromFactory(const QString& actionName)
{
    const auto it = factories_.constFind(actionName);
    if (it == factories_.constEnd())
        return;
    const core::WindowFactory factory = it.value();
    QWidget* widget = factory(this);
    if (!widget)
        return;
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
        dm_.IniFile ? dm_.IniFile->ReadString(kMainSection, QStringLiteral("INCOME_EXE"), QString()) : QString();
    if (!external.isEmpty()) {
        StartCommandLine(external); // a failure to start is not reported
        return;
    }
    openFromFactory(QStringLiteral("acIncome"));
}

void TfmMain::settingsExecute()
{
    if (!dm_.IniFile)
        return;
    core::TfmSettings settings(*dm_.IniFile, dm_.Context(), dm_.DebugSQL, this);
    settings.exec();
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
        sub = mdiArea_->currentSubWindow();
    QMenu* menu = nullptr;
    if (sub) {
        if (auto* owner = dynamic_cast<core::IChildActions*>(sub->widget()))
            menu = owner->actionsMenu();
    }
    showActionsMenu(menu);
    rebuildWindowBar();
}

void TfmMain::showActionsMenu(QMenu* menu)
{
    if (!menu)
        menu = mnuActions_;
    if (menu == currentActions_)
        return;
    if (currentActions_)
        menuBar()->removeAction(currentActions_->menuAction());
    menuBar()->insertAction(firstGroupOneEntry_, menu->menuAction());
    currentActions_ = menu;
    // A child's menu that goes away with its window leaves the place empty:
    // give it back to the placeholder.
    if (!menu->property("zelvoWatched").toBool()) {
        menu->setProperty("zelvoWatched", true);
        connect(menu, &QObject::destroyed, this, [this] {
            QTimer::singleShot(0, this, [this] {
                if (!currentActions_)
                    showActionsMenu(nullptr);
            });
        });
    }
}

void TfmMain::rebuildWindowBar()
{
    if (!WindowBar)
        return;
    for (QAction* a : windowBarGroup_->actions()) {
        windowBarGroup_->removeAction(a);
        WindowBar->removeAction(a);
        a->deleteLater();
    }
    const QList<QMdiSubWindow*> subs = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    QMdiSubWindow* current = mdiArea_->currentSubWindow();
    for (QMdiSubWindow* sub : subs) {
        const QString title = childTitle(sub);
        auto* a = new QAction(sub->windowIcon(), title, windowBarGroup_);
        a->setCheckable(true);
        a->setChecked(sub == current);
        const QPointer<QMdiSubWindow> target(sub);
        connect(a, &QAction::triggered, this, [this, target] { activateChild(target); });
        WindowBar->addAction(a);
    }
    WindowBar->setVisible(!subs.isEmpty());
}

QString TfmMain::childTitle(const QMdiSubWindow* sub)
{
    QString title = sub->widget() ? sub->widget()->windowTitle() : sub->windowTitle();
    title.remove(QStringLiteral("[*]"));
    return title;
}

void TfmMain::activateChild(QMdiSubWindow* sub)
{
    if (!sub)
        return;
    if (sub->isMinimized())
        sub->showNormal();
    mdiArea_->setActiveSubWindow(sub);
}

void TfmMain::rebuildWindowList()
{
    const QList<QAction*> all = mnuWindows_->actions();
    const qsizetype from = all.indexOf(windowListSeparator_) + 1;
    for (qsizetype i = from; i < all.size(); ++i) {
        mnuWindows_->removeAction(all[i]);
        all[i]->deleteLater();
    }
    const QList<QMdiSubWindow*> subs = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    windowListSeparator_->setVisible(!subs.isEmpty());
    QMdiSubWindow* current = mdiArea_->currentSubWindow();
    int number = 1;
    for (QMdiSubWindow* sub : subs) {
        const QString title = childTitle(sub);
        const QString text = number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title) : title;
        QAction* a = mnuWindows_->addAction(text);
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
    if (answer != core::mrYes)
        return false;
    // From the last child to the first; one that refuses does not keep the
    // program open.
    const QList<QMdiSubWindow*> subs = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.crbegin(); it != subs.crend(); ++it) {
        const QPointer<QMdiSubWindow> sub(*it);
        if (sub)
            sub->close();
    }
    return true;
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    if (!closeQuery()) {
        event->ignore();
        return;
    }
    closing_ = true;
    savePlacement();
    event->accept();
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
    browse::RestoreFormPlacement(this);
}

void TfmMain::savePlacement()
{
    browse::SaveFormPlacement(this);
}

} // namespace zelvo::app
