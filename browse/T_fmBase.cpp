/*
 * Implements a base list window: a main window whose central data grid shows a dataset built on
 * the current context's database and transaction, with a tool bar, three status panels, an actions
 * menu, a grid popup and a fixed set of actions. The constructor only builds components.
 * CompleteCreation must then be called once to place the window, run FormCreate, apply the pending
 * view mode and edit permission, choose the current field, optionally open the dataset and set the
 * action states. Each action runs its handler through Bind and Guarded, then ActionListUpdate
 * recomputes enabled, checked and visible states; the same update runs whenever the event loop
 * goes idle. Grid key presses and double-clicks arrive through eventFilter and drive incremental
 * search, selection or editing. m_busyCursors is shared by the dataset's open hooks, onIdle and
 * the destructor, and ShowModal's local event loop is ended by closeEvent.
 */
#include "browse/T_fmBase.h"

#include "browse/Context.h"
#include "browse/Hooks.h"
#include "browse/Placement.h"
#include "core/CustomMessage.h"
#include "core/Debug.h"
#include "core/ErrorHandler.h"
#include "core/WritePattern.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/XlsxExport.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSet>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <stdexcept>

namespace zelvo::browse {

namespace {

// A status panel too narrow for its text shows the end of it (a database path
// keeps its file name) after an ellipsis, instead of a meaningless beginning.
class ElidedPanel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Lets QFrame paint only the frame, skipping QLabel's own text, then draws the text
    // left-elided into the contents rectangle inset by the margin plus 2 pixels on each side.
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        const QRect area = contentsRect().adjusted(margin() + 2, 0, -margin() - 2, 0);
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideLeft, area.width()));
    }
    // Width comes from minimumWidth rather than from the text, so a long database path cannot
    // force the status bar wider; only the height follows QLabel's hint.
    QSize minimumSizeHint() const override { return QSize(minimumWidth(), QLabel::minimumSizeHint().height()); }
};

// Field name whose presence in the dataset shows and enables the bar-code search mode.
const QString kScanCode = QStringLiteral("SCAN_CODE");
// INI section read by FormCreate for TIMER_INTERVAL.
const QString kMainSection = QStringLiteral("MAIN_SECTION");

} // namespace

// Delegates with wsNormal as the window style.
T_fmBase::T_fmBase(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow)
    : T_fmBase(owner, viewMode, allowDictionaryEdit, openNow, wsNormal)
{}

// View mode and edit permission are only stored here; CompleteCreation applies them after
// FormCreate. m_owner is kept for the setParent calls in Loaded.
T_fmBase::T_fmBase(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle)
    : QMainWindow(owner, Qt::Window), WindowStyle(windowStyle), m_openNow(openNow), m_pendingViewMode(viewMode),
      m_pendingAllowEdit(allowDictionaryEdit), m_owner(owner)
{
    // Throws std::logic_error when the context lacks a database or transaction, so the object is
    // never completed.
    buildComponents();
}

T_fmBase::~T_fmBase()
{
    // Pops as many override cursors as m_busyCursors still counts, so a window destroyed during or
    // after a failed open does not leave the wait cursor behind.
    while (m_busyCursors > 0) {
        QApplication::restoreOverrideCursor();
        --m_busyCursors;
    }
}

// Returns the grid's model, which the grid builds over qDataSet.
grid::DataSetModel* T_fmBase::dsDataSet() const
{
    return dbgGrid->dataModel();
}

// The tool tip falls back to the caption when the hint is empty, while the status tip takes the
// hint as given. The widget-with-children context limits the key to this window while it or a
// child has focus. ActionList records the action for ReleaseFrameShortcuts.
QAction* T_fmBase::AddAction(const QString& name, const QString& caption, const QString& hint,
                             const QKeySequence& shortcut)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setToolTip(hint.isEmpty() ? caption : hint);
    a->setStatusTip(hint);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    ActionList.append(a);
    return a;
}

// ActionListUpdate runs after the guarded handler even when the handler threw, so the states
// reflect whatever the handler managed to change.
void T_fmBase::Bind(QAction* action, std::function<void()> handler)
{
    connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] {
        Guarded(handler);
        ActionListUpdate();
    });
}

// A nonzero tag takes the action out of ActionListUpdate's control, leaving its state to the
// derived window.
void T_fmBase::SetActionTag(QAction* action, int tag)
{
    action->setProperty("Tag", tag);
}

// A missing property reads as 0, so untagged actions count as managed.
int T_fmBase::ActionTag(const QAction* action)
{
    return action->property("Tag").toInt();
}

void T_fmBase::buildComponents()
{
    // The dataset below needs both the database and the transaction, so a window cannot be built
    // before SetContext.
    const Context& ctx = CurrentContext();
    if (!ctx.database || !ctx.transaction)
        throw std::logic_error("browse::Context has no database: call SetContext before creating list windows");

    // The form class name also keys the search-kind setting and the report links.
    setObjectName(FormClassName(this));
    resize(700, 450);
    QStyle* st = style();

    // Tool bar: flat, caption beside the image; derived windows put their buttons on it.
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar->setIconSize(QSize(24, 24));
    ToolBar->setMinimumHeight(34);
    ToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    // Panels 0 and 1 are fixed at 150 and 200 pixels; panel 2, the eliding one, starts at 50 and
    // takes the remaining width through stretch 1. Panel 0 shows the search text, panel 2 the
    // database name.
    const int widths[3] = {150, 200, 50};
    for (int i = 0; i < 3; ++i) {
        auto* panel = i == 2 ? new ElidedPanel(StatusBar) : new QLabel(StatusBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setMinimumWidth(widths[i]);
        if (i < 2)
            panel->setMaximumWidth(widths[i]);
        StatusBar->addWidget(panel, i == 2 ? 1 : 0);
        StatusPanels.append(panel);
    }
    setStatusBar(StatusBar);

    qDataSet = new db::DataSet(*ctx.database, *ctx.transaction, this);
    qDataSet->setObjectName(QStringLiteral("qDataSet"));
    qDataSet->setComponentName(QStringLiteral("qDataSet"));
    // These hooks bracket each open with the busy cursor counted in m_busyCursors.
    qDataSet->beforeOpen = [this](db::DataSet& ds) { qDataSetBeforeOpen(ds); };
    qDataSet->afterOpen = [this](db::DataSet& ds) { qDataSetAfterOpen(ds); };

    dbgGrid = new grid::DataGrid(this);
    dbgGrid->setObjectName(QStringLiteral("dbgGrid"));
    dbgGrid->setDataSet(qDataSet);
    // The grid starts read-only and without its own incremental search, because this window
    // handles typed keys itself through the event filters installed below.
    dbgGrid->setEditable(false);
    dbgGrid->setMultiSelect(true);
    dbgGrid->setIncrementalSearch(false);
    dbgGrid->setIndicator(true);
    dbgGrid->installEventFilter(this);
    dbgGrid->viewport()->installEventFilter(this);
    connect(dbgGrid, &grid::DataGrid::sortMarkingChanged, this,
            [this] { Guarded([this] { dbgGridSortMarkingChanged(); }); });
    // Grid errors go straight to an error box rather than through Guarded.
    connect(dbgGrid, &grid::DataGrid::errorOccurred, this, [](const QString& message) { core::ShowErrorBox(message); });
    setCentralWidget(dbgGrid);

    // Its interval is set in FormCreate; when it fires, it clears the name-prefix search text.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });

    // Actions.
    acRefresh =
        AddAction(QStringLiteral("acRefresh"), QStringLiteral("Обновить"), QStringLiteral("Обновить"), Qt::Key_F2);
    // Handlers are attached later through Bind; AddAction only creates the actions and registers
    // them.
    acRefresh->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    acSearch = AddAction(QStringLiteral("acSearch"), QStringLiteral("Поиск"), QStringLiteral("Поиск"), Qt::Key_F3);
    acSearch->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
    acAdd = AddAction(QStringLiteral("acAdd"), QStringLiteral("Добавить"), QStringLiteral("Добавить новую запись"),
                      QKeySequence(Qt::CTRL | Qt::Key_Insert));
    acAdd->setIcon(st->standardIcon(QStyle::SP_FileDialogNewFolder));
    acEdit = AddAction(QStringLiteral("acEdit"), QStringLiteral("Правка"), QStringLiteral("Редактировать запись"),
                       QKeySequence(Qt::CTRL | Qt::Key_Return));
    // Replaces the single shortcut given above, so both the main Return key and the keypad Enter
    // trigger editing with Ctrl.
    acEdit->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    acEdit->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    acDel = AddAction(QStringLiteral("acDel"), QStringLiteral("Удалить"), QStringLiteral("Удалить запись"),
                      QKeySequence(Qt::CTRL | Qt::Key_Delete));
    acDel->setIcon(st->standardIcon(QStyle::SP_TrashIcon));
    acFilter = AddAction(QStringLiteral("acFilter"), QStringLiteral("Фильтр"), QStringLiteral("Установить фильтр"),
                         QKeySequence(Qt::CTRL | Qt::Key_F));
    acPrint = AddAction(QStringLiteral("acPrint"), QStringLiteral("Печать"),
                        QStringLiteral("Просмотр и распечатка отчетов"), QKeySequence(Qt::CTRL | Qt::Key_P));
    acPrint->setIcon(st->standardIcon(QStyle::SP_FileIcon));
    acSelect = AddAction(QStringLiteral("acSelect"), QStringLiteral("Выбрать"), QStringLiteral("Выбрать"));
    acSelect->setIcon(st->standardIcon(QStyle::SP_DialogApplyButton));
    acClose = AddAction(QStringLiteral("acClose"), QStringLiteral("Закрыть"), QString(), Qt::Key_Escape);
    acClose->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
    acColumns = AddAction(QStringLiteral("acColumns"), QStringLiteral("Настройка колонок"),
                          QStringLiteral("Настройка колонок"));
    acSearchAutomatic = AddAction(QStringLiteral("acSearchAutomatic"), QStringLiteral("Авто поиск"),
                                  QStringLiteral("Авто поиск"), QKeySequence(Qt::CTRL | Qt::Key_F5));
    acSearchScanCode = AddAction(QStringLiteral("acSearchScanCode"), QStringLiteral("Поиск по штрих-коду"), QString(),
                                 QKeySequence(Qt::CTRL | Qt::Key_F6));
    acSearchNamePartial = AddAction(QStringLiteral("acSearchNamePartial"), QStringLiteral("Поиск по вхождению"),
                                    QStringLiteral("Поиск по вхождению"), QKeySequence(Qt::CTRL | Qt::Key_F7));
    acSearchNameFromBegining =
        AddAction(QStringLiteral("acSearchNameFromBegining"), QStringLiteral("Поиск с начала строки"), QString(),
                  QKeySequence(Qt::CTRL | Qt::Key_F8));
    acExcel = AddAction(QStringLiteral("acExcel"), QStringLiteral("Выгрузить в Excel"), QString());
    acExcel->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    acHelp = AddAction(QStringLiteral("acHelp"), QStringLiteral("Помощь"), QStringLiteral("Вызов справки"), Qt::Key_F1);
    // ActionListUpdate checks the one action matching m_itemSearchKind, so the four behave as a
    // radio group.
    for (QAction* a : {acSearchAutomatic, acSearchScanCode, acSearchNamePartial, acSearchNameFromBegining})
        a->setCheckable(true);

    // Actions without a handler are disabled, and the update rules leave them alone: a derived
    // window that gives acFilter (or acHelp) a handler enables it.
    acFilter->setEnabled(false);
    acHelp->setEnabled(false);

    // Each binding wraps a virtual-style handler, so derived windows change behaviour by
    // overriding the ...Execute method, not by reconnecting.
    Bind(acRefresh, [this] { acRefreshExecute(); });
    Bind(acSearch, [this] { acSearchExecute(); });
    Bind(acAdd, [this] { acAddExecute(); });
    Bind(acEdit, [this] { acEditExecute(); });
    Bind(acDel, [this] { acDelExecute(); });
    Bind(acPrint, [this] { acPrintExecute(); });
    Bind(acSelect, [this] { acSelectExecute(); });
    Bind(acClose, [this] { acCloseExecute(); });
    Bind(acColumns, [this] { acColumnsExecute(); });
    Bind(acSearchAutomatic, [this] { acSearchAutomaticExecute(); });
    Bind(acSearchScanCode, [this] { acSearchScanCodeExecute(); });
    Bind(acSearchNamePartial, [this] { acSearchNamePartialExecute(); });
    Bind(acSearchNameFromBegining, [this] { acSearchNameFromBeginingExecute(); });
    Bind(acExcel, [this] { acExcelExecute(); });

    // "Действия": merged into the main window's menu bar while this window is the active child;
    // a window of its own shows it in its own menu bar.
    MainMenu = new QMenu(QStringLiteral("Действия"), this);
    // The Действия menu is placed in a menu bar only by Loaded, and only for a window of its own.
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    MainMenu->menuAction()->setStatusTip(QStringLiteral("Работа"));
    MainMenu->menuAction()->setToolTip(QStringLiteral("Работа"));
    MainMenu->menuAction()->setProperty("MergeGroup", 1);
    MainMenu->setToolTipsVisible(true);
    MainMenu->addAction(acRefresh);
    MainMenu->addAction(acSearch);
    MainMenu->addSeparator();
    MainMenu->addAction(acAdd);
    MainMenu->addAction(acEdit);
    MainMenu->addAction(acDel);
    MainMenu->addSeparator();
    MainMenu->addAction(acFilter);
    MainMenu->addSeparator();
    MainMenu->addAction(acPrint);
    MainMenu->addAction(acExcel);
    MainMenu->addSeparator();
    MainMenu->addAction(acSelect);
    MainMenu->addSeparator();
    MainMenu->addAction(acClose);

    // Opened by the grid's right click through AttachPopup, which refreshes action states first.
    popGrid = new QMenu(this);
    popGrid->setObjectName(QStringLiteral("popGrid"));
    popGrid->addAction(acColumns);
    popGrid->addSeparator();
    mnuSearchModes = popGrid->addMenu(QStringLiteral("Режимы поиска"));
    mnuSearchModes->setObjectName(QStringLiteral("mnuSearchModes"));
    mnuSearchModes->addAction(acSearchAutomatic);
    mnuSearchModes->addAction(acSearchScanCode);
    mnuSearchModes->addAction(acSearchNamePartial);
    mnuSearchModes->addAction(acSearchNameFromBegining);
    mnuService = popGrid->addMenu(QStringLiteral("Сервис"));
    mnuService->setObjectName(QStringLiteral("mnuService"));
    mnuService->addAction(QString()); // the entry derived windows fill
    popGrid->addSeparator();
    AttachPopup(dbgGrid, popGrid);

    // aboutToBlock fires each time the event loop is about to wait, which is when onIdle clears
    // stale cursors and refreshes actions; without a dispatcher instance no idle hook is made.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &T_fmBase::onIdle);
}

// exec blocks until the menu closes; during that time m_popupGrid makes FocusedGrid return the
// clicked grid, so acColumns acts on it rather than on the focused one.
void T_fmBase::AttachPopup(grid::DataGrid* grid, QMenu* menu)
{
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid, menu](const QPoint& pos) {
        m_popupGrid = grid;
        ActionListUpdate();
        menu->exec(grid->viewport()->mapToGlobal(pos));
        m_popupGrid = nullptr;
    });
}

// Safe to call more than once: only the first call does the work. The order matters: Loaded places
// the window, FormCreate captures the designed SQL before InitCurrentField may add an ORDER BY,
// and ActionListUpdate runs last on the final state.
void T_fmBase::CompleteCreation()
{
    if (m_created)
        return;
    m_created = true;
    Loaded();
    FormCreate();
    ViewMode = m_pendingViewMode;
    AllowDictionaryEdit = m_pendingAllowEdit;
    InitCurrentField();
    if (m_openNow)
        qDataSet->open();
    ActionListUpdate();
    // Only MDI children, directly or through the design style, are shown here; other styles are
    // left to the caller, for example ShowModal.
    if (WindowStyle == wsMdiChild || (WindowStyle == wsDesign && m_designWindowStyle == wsMdiChild)) {
        QWidget* window = PlacementWindow(this);
        if (window->windowState() & Qt::WindowMaximized)
            window->showMaximized();
        else
            window->show();
        show();
    }
}

void T_fmBase::Loaded()
{
    // wsDesign defers to m_designWindowStyle. An MDI child without an MDI area becomes a top-level
    // window owned by the owner; wsStayOnTop adds the stay-on-top hint; both MDI and stay-on-top
    // windows are deleted on close, a normal window is not.
    int style = WindowStyle == wsDesign ? m_designWindowStyle : WindowStyle;
    QWidget* parent = m_owner.data();
    switch (style) {
    case wsMdiChild: {
        setAttribute(Qt::WA_DeleteOnClose);
        if (QMdiArea* area = CurrentContext().mdiArea) {
            // The sub-window would size itself by the contents' size hint, which opened every
            // list window cramped: it is the window's designed size that counts.
            const QSize designed = size();
            // Both the sub-window and the view are deleted on close, so closing the frame destroys
            // the view.
            QMdiSubWindow* sub = area->addSubWindow(this);
            sub->setAttribute(Qt::WA_DeleteOnClose);
            ReleaseFrameShortcuts(sub);
            const QMargins frame = sub->contentsMargins();
            // Example: a designed 700x450 window with frame margins of 4 left and right, 24 top
            // and 4 bottom gives 708x478; in a visible 800x400 area that becomes 708x400.
            QSize outer = designed.grownBy(frame);
            if (const QSize room = area->viewport()->size(); area->isVisible() && !room.isEmpty())
                outer = outer.boundedTo(room);
            sub->resize(outer);
            // A window owned by another list window goes when its owner goes.
            if (parent && parent != area->window()) {
                // An owner that is the main window holding the area is excluded; the guard skips
                // the close when the sub-window is already gone.
                QPointer<QMdiSubWindow> guard(sub);
                connect(parent, &QObject::destroyed, sub, [guard] {
                    if (guard)
                        guard->close();
                });
            }
        } else {
            setParent(parent, Qt::Window);
        }
        break;
    }
    case wsStayOnTop:
        setAttribute(Qt::WA_DeleteOnClose);
        setParent(parent, Qt::Window | Qt::WindowStaysOnTopHint);
        break;
    case wsNormal:
    default:
        setParent(parent, Qt::Window);
        break;
    }
    // A window of its own carries its "Действия" menu; a working window lends it to the main window.
    if (!qobject_cast<QMdiSubWindow*>(parentWidget())) {
        // After setParent above, the parent is a QMdiSubWindow only when the view was added to an
        // area.
        m_menuBar = menuBar();
        m_menuBar->addMenu(MainMenu);
    }
}

void T_fmBase::ReleaseFrameShortcuts(QMdiSubWindow* frame)
{
    // The frame's menu closes the window with Ctrl+W (and Ctrl+F4). A window action on one of
    // those keys (the orders list's "Отправить повторно") would share it with the close, and Qt
    // then runs neither: the window's own action keeps the key, the close keeps the others.
    QMenu* menu = frame ? frame->systemMenu() : nullptr;
    // Only actions already in ActionList when Loaded runs are considered; keys of actions added
    // later stay shared with the frame.
    if (!menu)
        return;
    QSet<QKeySequence> taken;
    for (const QAction* a : std::as_const(ActionList))
        for (const QKeySequence& key : a->shortcuts())
            taken.insert(key);
    for (QAction* a : menu->actions()) {
        QList<QKeySequence> keys = a->shortcuts();
        // Example: a window action on Ctrl+W leaves the frame's close entry with Ctrl+F4 only.
        if (keys.removeIf([&taken](const QKeySequence& key) { return taken.contains(key); }) > 0)
            a->setShortcuts(keys);
    }
}

void T_fmBase::FormCreate()
{
    // DesignSelectSQL keeps the SQL as designed; BaseSelectSQL starts equal and later receives the
    // grid's ORDER BY.
    PrepareForm(this);
    DesignSelectSQL = qDataSet->selectSql();
    BaseSelectSQL = DesignSelectSQL;
    // Skipped without effect when the kind already equals iskAutomatic, since SetItemSearchKind
    // returns early on an unchanged kind.
    SetItemSearchKind(iskAutomatic);
    // The INI value is in seconds, default 3, negative clamped: 3 gives 3000 ms, -2 gives 0, which
    // dbgGridKeyPress treats as no timer.
    Timer->setInterval(1000 * std::max(0, ReadIniInteger(kMainSection, QStringLiteral("TIMER_INTERVAL"), 3)));
    const Context& ctx = CurrentContext();
    // The context's name wins; the database's own name is used only when the context name is empty
    // and a database exists.
    StatusPanels[2]->setText(ctx.databaseName.isEmpty() && ctx.database ? ctx.database->databaseName()
                                                                        : ctx.databaseName);
    StatusPanels[2]->setToolTip(StatusPanels[2]->text());
}

void T_fmBase::InitCurrentField()
{
    // A plain case-insensitive text match: an ORDER BY anywhere, even in a subquery, keeps the
    // SQL's order and only reads the sort field from the grid.
    if (qDataSet->selectSql().toUpper().contains(QStringLiteral("ORDER BY"))) {
        CurrentFieldName = SortFieldFromGrid(*dbgGrid);
    } else {
        dbgGridSortMarkingChanged();
    }
}

void T_fmBase::dbgGridSortMarkingChanged()
{
    QString field;
    // The order list comes back as the result and the first sort field through the out parameter;
    // with no sort field the SQL is left as it is.
    const QString orderList = OrderListFromGrid(*dbgGrid, &field);
    CurrentFieldName = field;
    if (field.isEmpty())
        return;
    // Searches start from BaseSelectSQL; it follows the grid's order too, so that a filtered list
    // is still sorted as the markers show.
    if (!BaseSelectSQL.isEmpty())
        BaseSelectSQL = StatementWithOrderBy(BaseSelectSQL, orderList);
    // BaseSelectSQL is rewritten only when set, but the dataset receives the order in any case.
    SetOrderBy(*qDataSet, orderList);
}

void T_fmBase::SetItemSearchKind(TItemSearchKind kind)
{
    // An unchanged kind neither clears the search text nor writes the setting.
    if (kind == m_itemSearchKind)
        return;
    m_itemSearchKind = kind;
    SetSearchText(QString());
    if (!BaseSelectSQL.isEmpty()) {
        // Reopened even when no filter was in force: a change of kind also re-reads the list.
        const bool wasOpen = qDataSet->isOpen();
        qDataSet->close();
        qDataSet->setSelectSql(BaseSelectSQL);
        if (wasOpen)
            qDataSet->open();
    }
    // Stored under the section "<class name>_<m_tag>", so windows of one class with different tags
    // keep separate search kinds.
    WriteIniInteger(FormClassName(this) + QLatin1Char('_') + QString::number(m_tag), QStringLiteral("ItemSearchKind"),
                    int(kind));
}

void T_fmBase::SetSearchText(const QString& text)
{
    SearchText = text;
    // Panel 0 shows the text upper-cased, while SearchText keeps the typed case for locate.
    StatusPanels[0]->setText(text.toUpper());
}

bool T_fmBase::IsDataSetEmpty() const
{
    // A closed dataset counts as empty.
    return !qDataSet->isOpen() || qDataSet->isEmpty();
}

bool T_fmBase::CanInsertRecord() const
{
    // Without dictionary editing this answers true; with it, an insert statement must be set.
    return !AllowDictionaryEdit || !qDataSet->insertSql().trimmed().isEmpty();
}

bool T_fmBase::CanEditRecord() const
{
    return !AllowDictionaryEdit || !qDataSet->modifySql().trimmed().isEmpty();
}

bool T_fmBase::CanDeleteRecord() const
{
    // Depends only on the delete statement, not on AllowDictionaryEdit.
    return !qDataSet->deleteSql().trimmed().isEmpty();
}

void T_fmBase::ActionListUpdate()
{
    const bool empty = IsDataSetEmpty();
    const bool hasScanCode = qDataSet->fieldIndex(kScanCode) >= 0;
    // Applies a rule only to untagged actions. acFilter and acHelp are outside all rules, so they
    // keep the state a derived window gives them.
    auto rule = [](QAction* a, auto&& apply) {
        if (ActionTag(a) == 0)
            apply(a);
    };
    for (QAction* a : {acRefresh, acSearch, acPrint, acClose, acColumns, acExcel})
        rule(a, [](QAction* x) { x->setEnabled(true); });
    rule(acAdd, [&](QAction* x) { x->setEnabled(CanInsertRecord()); });
    rule(acEdit, [&](QAction* x) { x->setEnabled(!empty && CanEditRecord()); });
    rule(acDel, [&](QAction* x) { x->setEnabled(!empty && CanDeleteRecord()); });
    // The select action exists only in select mode and needs a current record.
    rule(acSelect, [&](QAction* x) {
        x->setVisible(ViewMode == vmSelect);
        x->setEnabled(ViewMode == vmSelect && !empty);
    });
    rule(acSearchAutomatic, [&](QAction* x) { x->setChecked(m_itemSearchKind == iskAutomatic); });
    // The bar-code mode appears only when the dataset has a SCAN_CODE field.
    rule(acSearchScanCode, [&](QAction* x) {
        x->setChecked(m_itemSearchKind == iskScanCode);
        x->setEnabled(hasScanCode);
        x->setVisible(hasScanCode);
    });
    rule(acSearchNamePartial, [&](QAction* x) { x->setChecked(m_itemSearchKind == iskNamePartial); });
    rule(acSearchNameFromBegining, [&](QAction* x) { x->setChecked(m_itemSearchKind == iskNameFromBegin); });
}

void T_fmBase::onIdle()
{
    // Nothing is opening while the program waits for input: a busy cursor left by a failed open
    // goes here.
    while (m_busyCursors > 0) {
        // Runs before CompleteCreation too, but actions are updated only afterwards, since their
        // rules read state FormCreate sets.
        QApplication::restoreOverrideCursor();
        --m_busyCursors;
    }
    if (m_created)
        ActionListUpdate();
}

QString T_fmBase::KeyFieldOf(const db::DataSet& dataSet)
{
    // Example: with generator field ID the key is ID; without one and fields NAME, CODE it is
    // NAME; with no fields it is empty.
    if (!dataSet.generatorField().isEmpty())
        return dataSet.generatorField();
    return dataSet.fieldCount() > 0 ? dataSet.fieldName(0) : QString();
}

void T_fmBase::RefreshKeepingRecord(db::DataSet& dataSet)
{
    QString keyField;
    QVariant key;
    // A closed or empty dataset records no key, so the reopen below lands on the first record.
    if (dataSet.isOpen() && !dataSet.isEmpty()) {
        keyField = KeyFieldOf(dataSet);
        if (!keyField.isEmpty())
            key = dataSet.fieldValue(keyField);
    }
    dataSet.close();
    dataSet.open();
    // A missing key field, a null key value or a failed locate falls back to the first record when
    // there is one.
    if (keyField.isEmpty() || key.isNull() || !dataSet.locate(keyField, key)) {
        if (!dataSet.isEmpty())
            dataSet.first();
    }
}

void T_fmBase::acRefreshExecute()
{
    RefreshKeepingRecord(*qDataSet);
}

void T_fmBase::acSearchExecute()
{
    // The search dialog builds on BaseSelectSQL; the text it returns becomes the new search text.
    SetSearchText(RunSearchDialog(*qDataSet, BaseSelectSQL, m_itemSearchKind, SearchText, CurrentFieldName));
}

void T_fmBase::acAddExecute()
{
    // Without dictionary editing the action does nothing here, though CanInsertRecord may still
    // have enabled it.
    if (AllowDictionaryEdit)
        EditRecord(this, *qDataSet, ermInsert, QStringLiteral("Введите данные"));
}

void T_fmBase::acEditExecute()
{
    if (AllowDictionaryEdit)
        EditRecord(this, *qDataSet, ermEdit, QStringLiteral("Введите данные"));
}

void T_fmBase::acDelExecute()
{
    if (!CanDeleteRecord())
        return;
    // The question is the delete action's status tip followed by "?".
    if (core::ShowCustomMessage(acDel->statusTip() + QLatin1Char('?'), {core::btnYes, core::btnNo},
                                core::mkConfirmation) != core::mrYes)
        return;
    try {
        // Removal runs inside the write pattern on the dataset's own transaction.
        core::WithWritePattern(qDataSet->transaction(), [this] { qDataSet->remove(); });
    } catch (const std::exception& e) {
        try {
            // Errors from cancel are swallowed so that the error shown is the one from the delete.
            qDataSet->cancel();
        } catch (...) {
        }
        core::ShowCustomMessage(QStringLiteral("Ошибка.\n") + ErrorText(e), {core::btnOk}, core::mkError);
    }
}

void T_fmBase::acPrintExecute()
{
    ShowReportLinks(this, FormClassName(this), dbgGrid);
}

void T_fmBase::acSelectExecute()
{
    // Set before closing so closeEvent keeps mrOk and ShowModal returns it.
    ModalResult = core::mrOk;
    CloseForm();
}

void T_fmBase::acCloseExecute()
{
    CloseForm();
}

void T_fmBase::acColumnsExecute()
{
    // Acts on the popup's grid while the popup is open, otherwise on the grid holding focus; does
    // nothing when neither is found.
    if (grid::DataGrid* grid = FocusedGrid())
        ShowColumnsSettings(this, *grid);
}

void T_fmBase::acSearchAutomaticExecute()
{
    SetItemSearchKind(iskAutomatic);
}
void T_fmBase::acSearchScanCodeExecute()
{
    SetItemSearchKind(iskScanCode);
}
void T_fmBase::acSearchNamePartialExecute()
{
    SetItemSearchKind(iskNamePartial);
}
void T_fmBase::acSearchNameFromBeginingExecute()
{
    SetItemSearchKind(iskNameFromBegin);
}

QString T_fmBase::ChooseExcelFile()
{
    const QString caption = QStringLiteral("Выгрузить в Excel");
    QString name = windowTitle().trimmed();
    // Example: a title "Orders: 2/3" becomes the file name "Orders_ 2_3.xlsx"; an empty title
    // falls back to the class name.
    for (QChar bad : QStringLiteral("/\\:*?\"<>|"))
        name.replace(bad, QLatin1Char('_'));
    if (name.isEmpty())
        name = FormClassName(this);
    // The suggestion goes into the documents folder, or the home folder when none is known.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath();
    const QString suggested = QDir(dir).filePath(name + QStringLiteral(".xlsx"));
    // When takeInputAnswer yields an answer, it replaces the file dialog: an accepted answer gives
    // its text, a rejected one an empty name that cancels the export.
    if (auto answer = dialogs::takeInputAnswer({caption, QString(), suggested, false, true}))
        return answer->accepted ? answer->text : QString();
    return QFileDialog::getSaveFileName(this, caption, suggested, QStringLiteral("Книга Excel (*.xlsx)"));
}

void T_fmBase::acExcelExecute()
{
    QString path = ChooseExcelFile();
    if (path.isEmpty())
        return;
    // The check ignores case, so "list.XLSX" is kept as it is while "list" becomes "list.xlsx".
    if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    // This wait cursor is not counted in m_busyCursors; it is popped below before any message
    // appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    bool ok = false;
    try {
        // Exceptions are turned into the error text, so a failed export ends in the same message
        // as a false result.
        ok = grid::exportToXlsx(dbgGrid->exportSource(true), path, &error, windowTitle());
    } catch (const std::exception& e) {
        error = ErrorText(e);
    }
    QApplication::restoreOverrideCursor();
    if (!ok)
        core::ShowCustomMessage(QStringLiteral("Ошибка.\n") + error, {core::btnOk}, core::mkError);
}

void T_fmBase::dbgGridDblClick()
{
    // Refreshes states first so that isEnabled reflects the current record and mode; a disabled
    // action is not fired.
    ActionListUpdate();
    QAction* action = ViewMode == vmSelect ? acSelect : acEdit;
    if (action->isEnabled())
        action->trigger();
}

void T_fmBase::dbgGridKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    // Return or Enter without Ctrl or Alt acts like a double-click; Ctrl+Enter is left to acEdit's
    // shortcut. Setting key to 0 tells eventFilter that the key was used.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(shift & (Qt::ControlModifier | Qt::AltModifier))) {
        dbgGridDblClick();
        key = 0;
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // Moving to another record makes the typed prefix meaningless, so it is cleared in prefix
        // mode.
        if (m_itemSearchKind == iskNameFromBegin)
            SetSearchText(QString());
    }
}

bool T_fmBase::isReadOnlyColumn(int column) const
{
    // A non-editable grid or a negative column counts as read-only; since the grid starts
    // non-editable, typed characters go to search unless a derived window enables editing.
    if (!dbgGrid->isEditable() || column < 0)
        return true;
    return dbgGrid->column(column).readOnly;
}

void T_fmBase::dbgGridKeyPress(QChar& key)
{
    // Control characters below 32 and keys typed into editable columns pass through to the grid.
    if (key.unicode() < 32 || !isReadOnlyColumn(dbgGrid->currentIndex().column()))
        return;
    if (m_itemSearchKind == iskNameFromBegin) {
        // A zero (or negative) interval means no timer: the prefix stays until the user changes it.
        Timer->stop();
        // Restarting on each key means the prefix is cleared only after the interval passes with
        // no typing.
        if (Timer->interval() > 0)
            Timer->start();
        // Example: with SearchText "AB" and key 'c' the window locates "ABc" as a case-insensitive
        // partial key; if no record matches, the text stays "AB".
        const QString candidate = SearchText + key;
        if (qDataSet->isOpen() && !CurrentFieldName.isEmpty() &&
            qDataSet->locate(CurrentFieldName, candidate, db::CaseInsensitive | db::PartialKey))
            SetSearchText(candidate);
    } else {
        // In the other modes the typed character starts the search text and opens the search
        // through the action, so its guard and state update apply.
        SetSearchText(QString(key));
        acSearch->trigger();
    }
    // Cleared in both branches, so eventFilter consumes the key even when the prefix did not
    // match.
    key = QChar();
}

void T_fmBase::TimerTimer()
{
    // Fires once: the prefix is cleared and the timer stops until the next typed key.
    SetSearchText(QString());
    Timer->stop();
}

void T_fmBase::qDataSetBeforeOpen(db::DataSet&)
{
    const Context& ctx = CurrentContext();
    // The SQL debug view appears only when the context points to a flag that is set.
    if (ctx.debugSQL && *ctx.debugSQL)
        core::ShowSQLDebug(this, *qDataSet);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Counted so that afterOpen, onIdle or the destructor can pop exactly the cursors this window
    // pushed.
    ++m_busyCursors;
}

void T_fmBase::qDataSetAfterOpen(db::DataSet&)
{
    // Pops only a counted cursor, so an afterOpen with no matching beforeOpen leaves other cursors
    // alone.
    if (m_busyCursors > 0) {
        QApplication::restoreOverrideCursor();
        --m_busyCursors;
    }
}

void T_fmBase::FormClose()
{
    SaveFormPlacement(this);
}

void T_fmBase::closeEvent(QCloseEvent* event)
{
    // FormCloseQuery can veto the close, in which case nothing is saved and a running modal loop
    // keeps going.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    // A close that did not set a result counts as cancel.
    if (ModalResult == 0)
        ModalResult = core::mrCancel;
    event->accept();
    // Ends ShowModal's loop only after the close is accepted.
    if (m_modalLoop)
        m_modalLoop->quit();
}

void T_fmBase::CloseForm()
{
    // Closes the sub-window when the view lives in one, so the frame and the view close together
    // through closeEvent.
    PlacementWindow(this)->close();
}

int T_fmBase::ShowModal()
{
    ModalResult = 0;
    // The window may be deleted during the loop, for example when delete-on-close applies; self
    // then becomes null and no member is touched.
    QPointer<T_fmBase> self(this);
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    dbgGrid->setFocus();
    QEventLoop loop;
    m_modalLoop = &loop;
    // If showing did not make the window visible, the loop never runs and the result falls to
    // cancel.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!self)
        return core::mrCancel;
    m_modalLoop = nullptr;
    setWindowModality(Qt::NonModal);
    if (ModalResult == 0)
        ModalResult = core::mrCancel;
    return ModalResult;
}

grid::DataGrid* T_fmBase::FocusedGrid() const
{
    if (m_popupGrid)
        return m_popupGrid;
    // Walks up from the focus widget to the first DataGrid, stopping at this window; a grid
    // belonging to another window gives nullptr.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* grid = qobject_cast<grid::DataGrid*>(w))
            return isAncestorOf(grid) ? grid : nullptr;
        if (w == this)
            break;
    }
    return nullptr;
}

void T_fmBase::Guarded(const std::function<void()>& handler)
{
    try {
        // Only std::exception is caught and shown; other exceptions propagate to the caller.
        handler();
    } catch (const std::exception& e) {
        core::ShowException(e);
    }
}

bool T_fmBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dbgGrid && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        int key = ke->key();
        bool consumed = false;
        // dbgGridKeyDown runs first; when it zeroes the key, the event is consumed and the
        // character step is skipped.
        Guarded([&] {
            if (key != 0)
                dbgGridKeyDown(key, ke->modifiers());
            if (key == 0 && ke->key() != 0) {
                consumed = true;
                return;
            }
            const QString text = ke->text();
            // Only a single printable character without Ctrl or Alt reaches dbgGridKeyPress; a
            // character it nulls consumes the event, otherwise the grid receives the key.
            if (text.size() == 1 && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                QChar ch = text.at(0);
                dbgGridKeyPress(ch);
                if (ch.isNull())
                    consumed = true;
            }
        });
        return consumed;
    }
    // Double-clicks on the viewport are consumed, so the grid's own double-click handling never
    // runs.
    if (watched == dbgGrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Guarded([this] { dbgGridDblClick(); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool T_fmBase::event(QEvent* event)
{
    // A hint is shown as the tool tip; as a status message it would hide the three status panels
    // (search text, the view's own panel, the database) for as long as the mouse rests there.
    if (event->type() == QEvent::StatusTip)
        return true;
    // Esc closes the window, except while a cell is being edited: then it belongs to the editor,
    // which drops the typed value, and to the grid, which cancels the row's changes.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting ShortcutOverride makes Qt deliver Esc as a key press to the focused widget
        // instead of firing acClose's shortcut. The walk stops at the first grid: focus inside it
        // (an editor) or a dataset in Edit or Insert state keeps Esc; otherwise the shortcut
        // applies.
        for (QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget()) {
            auto* grid = qobject_cast<grid::DataGrid*>(w);
            if (!grid)
                continue;
            const db::DataSet* ds = grid->dataSet();
            const bool editing = QApplication::focusWidget() != grid ||
                                 (ds && (ds->state() == db::DataSet::Edit || ds->state() == db::DataSet::Insert));
            if (editing) {
                event->accept();
                return true;
            }
            break;
        }
    }
    return QMainWindow::event(event);
}

void DiscardView(T_fmBase* view)
{
    if (!view)
        return;
    // Hides and deletes the placement window, which takes the view with it when that is a
    // sub-window; a null view is ignored.
    QWidget* window = PlacementWindow(view);
    window->hide();
    delete window;
}

T_fmBase* ViewOf(QWidget* subWindowOrView)
{
    // Accepts either a sub-window, whose contained widget is tried, or the view itself; anything
    // else gives nullptr.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(subWindowOrView))
        return qobject_cast<T_fmBase*>(sub->widget());
    return qobject_cast<T_fmBase*>(subWindowOrView);
}

} // namespace zelvo::browse
