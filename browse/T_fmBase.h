#pragma once

// The list window every list window of the program derives from: one query (qDataSet) in one
// read-only grid (dbgGrid), the shared actions with their keys, the search machinery, the
// incremental positioning, selection-dialog use and the remembered placement.
//
// A derived window builds its design in its constructor (statements, columns, tool bar buttons,
// own actions) and overrides the handlers it changes, calling the base's where its behaviour
// says so. The creation steps that run overridable handlers (Loaded, FormCreate,
// InitCurrentField, the first open) cannot run inside a C++ constructor, so every window is
// made through CreateView, which constructs it and then completes its creation:
//
//   class TfmOwner : public zelvo::browse::T_fmBase {
//     Q_OBJECT
//   public:
//     TfmOwner(QWidget* owner, int viewMode, bool allowEdit, bool openNow, int windowStyle = 0)
//         : T_fmBase(owner, viewMode, allowEdit, openNow, windowStyle) {
//       setWindowTitle(...); qDataSet->setSelectSql(...); dbgGrid->setColumns({...});
//     }
//   protected:
//     void FormCreate() override { T_fmBase::FormCreate(); /* own steps */ }
//   };
//   auto* w = CreateView<TfmOwner>(mainWindow, 1, true, true, 1);   // working window, shown
//   std::unique_ptr<TfmOwner> p(CreateView<TfmOwner>(this, 2, false, true));  // picker
//   if (p->ShowModal() == core::mrOk) id = p->qDataSet->fieldValue("PARTNER_ID");

#include "browse/SqlText.h"

#include "core/ChildActions.h"
#include <QList>

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <utility>

class QAction;
class QEventLoop;
class QLabel;
class QMenu;
class QMdiSubWindow;
class QMenuBar;
class QStatusBar;
class QTimer;
class QToolBar;

namespace zelvo::db {
class DataSet;
}
namespace zelvo::grid {
class DataGrid;
class DataSetModel;
} // namespace zelvo::grid

namespace zelvo::browse {

// How a window presents itself.
enum TWindowStyle : int {
    wsNormal = 0,    // top-level window, not visible: for modal use
    wsMdiChild = 1,  // working window in the main window's MDI area, visible
    wsDesign = 2,    // as the window's design says (list windows: MDI child, visible)
    wsStayOnTop = 3, // top-level window that stays on top, not visible
};

// View modes: 0 or 1 working window, 2 selection dialog.
enum TViewMode : int { vmWorking = 1, vmSelect = 2 };

class T_fmBase : public QMainWindow, public core::IChildActions {
    Q_OBJECT
    Q_PROPERTY(int Tag READ tag WRITE setTag)
public:
    T_fmBase(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow);
    T_fmBase(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle);
    ~T_fmBase() override;

    // Runs the creation steps after the constructors; CreateView calls it. Runs once.
    void CompleteCreation();
    bool isCreated() const { return m_created; }

    // --- components, by their design names ---
    QToolBar* ToolBar = nullptr;
    QStatusBar* StatusBar = nullptr;
    QVector<QLabel*> StatusPanels; // 0 search text, 1 for derived windows, 2 database name
    grid::DataGrid* dbgGrid = nullptr;
    db::DataSet* qDataSet = nullptr;
    grid::DataSetModel* dsDataSet() const;
    QList<QAction*> ActionList;
    QMenu* popGrid = nullptr;
    QMenu* mnuSearchModes = nullptr; // "Режимы поиска"
    QMenu* mnuService = nullptr;     // "Сервис"
    QMenu* MainMenu = nullptr;       // "Действия": the main window shows it while this window is active
    QMenu* actionsMenu() override { return MainMenu; }
    QTimer* Timer = nullptr;

    QAction* acRefresh = nullptr;
    QAction* acSearch = nullptr;
    QAction* acAdd = nullptr;
    QAction* acEdit = nullptr;
    QAction* acDel = nullptr;
    QAction* acFilter = nullptr;
    QAction* acPrint = nullptr;
    QAction* acSelect = nullptr;
    QAction* acClose = nullptr;
    QAction* acColumns = nullptr;
    QAction* acSearchAutomatic = nullptr;
    QAction* acSearchScanCode = nullptr;
    QAction* acSearchNamePartial = nullptr;
    QAction* acSearchNameFromBegining = nullptr;
    QAction* acExcel = nullptr;
    QAction* acHelp = nullptr;

    // --- state ---
    int WindowStyle = wsNormal;
    int ViewMode = 0;
    bool AllowDictionaryEdit = false;
    QString DesignSelectSQL;
    QString BaseSelectSQL;
    QString SearchText;
    QString CurrentFieldName;

    TItemSearchKind ItemSearchKind() const { return m_itemSearchKind; }
    // Another kind clears the search text, removes any search filter (keeping the data set open or
    // closed) and is written to the settings file, which nobody reads back.
    void SetItemSearchKind(TItemSearchKind kind);

    // Stores the text and shows it upper-cased in status panel 0.
    void SetSearchText(const QString& text);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // Modal use (selection dialogs): shows the window and waits until it closes. The result is
    // core::mrOk after "Выбрать" (or Enter, double click), core::mrCancel otherwise.
    int ShowModal();
    int ModalResult = 0;

    // Closes the window as the user would (its MDI frame too).
    void CloseForm();

    // Actions whose Tag is not zero are left alone by ActionListUpdate.
    static void SetActionTag(QAction* action, int tag);
    static int ActionTag(const QAction* action);

    // Adds an action to the window: its shortcut works while the window has the focus.
    QAction* AddAction(const QString& name, const QString& caption, const QString& hint,
                       const QKeySequence& shortcut = QKeySequence());
    // Connects an action to a handler; a failure of the handler goes to the standard error box.
    void Bind(QAction* action, std::function<void()> handler);

    // --- overridable operations and handlers, by the names of the design ---
    virtual void InitCurrentField();
    virtual void Loaded();
    virtual void FormCreate();
    virtual bool FormCloseQuery() { return true; }
    virtual void FormClose();
    virtual void ActionListUpdate();
    virtual void acRefreshExecute();
    virtual void acSearchExecute();
    virtual void acAddExecute();
    virtual void acEditExecute();
    virtual void acDelExecute();
    virtual void acPrintExecute();
    virtual void acSelectExecute();
    virtual void acCloseExecute();
    virtual void acColumnsExecute();
    virtual void acSearchAutomaticExecute();
    virtual void acSearchScanCodeExecute();
    virtual void acSearchNamePartialExecute();
    virtual void acSearchNameFromBeginingExecute();
    virtual void acExcelExecute();
    virtual void dbgGridDblClick();
    // key: Qt key code; set it to 0 to consume the key.
    virtual void dbgGridKeyDown(int& key, Qt::KeyboardModifiers shift);
    // key: the typed character; set it to QChar() to consume it.
    virtual void dbgGridKeyPress(QChar& key);
    virtual void dbgGridSortMarkingChanged();
    virtual void qDataSetBeforeOpen(db::DataSet& dataSet);
    virtual void qDataSetAfterOpen(db::DataSet& dataSet);
    virtual void TimerTimer();

    // The data grid that has the focus (or whose popup menu is open), or null.
    grid::DataGrid* FocusedGrid() const;
    // The file the grid is exported to; tests answer it through the input answer queue.
    virtual QString ChooseExcelFile();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

    // Takes the keys of this window's actions away from its MDI frame's own menu.
    void ReleaseFrameShortcuts(QMdiSubWindow* frame);
    // Gives a grid of the window the shared popup handling, key handling is the window's own.
    void AttachPopup(grid::DataGrid* grid, QMenu* menu);
    // The key of the data set's records for refresh: the generator field, else the first field.
    static QString KeyFieldOf(const db::DataSet& dataSet);
    // Closes and opens the data set, back on the record with the same key value, else the first.
    void RefreshKeepingRecord(db::DataSet& dataSet);
    // Runs a handler and shows what it throws in the standard error box.
    void Guarded(const std::function<void()>& handler);
    bool IsDataSetEmpty() const;
    // Whether the base's add, edit and delete can do their work on qDataSet: the record editor
    // stores through the data set's insert and modify statements, delete runs its delete
    // statement. An action that cannot is not offered. A window whose own handler works
    // another way says so here.
    virtual bool CanInsertRecord() const;
    virtual bool CanEditRecord() const;
    virtual bool CanDeleteRecord() const;

    int m_designWindowStyle = wsMdiChild;

private:
    void buildComponents();
    void onIdle();
    bool isReadOnlyColumn(int column) const;

    QMenuBar* m_menuBar = nullptr;
    TItemSearchKind m_itemSearchKind = iskAutomatic;
    int m_tag = 0;
    bool m_created = false;
    bool m_openNow = false;
    int m_pendingViewMode = 0;
    bool m_pendingAllowEdit = false;
    QPointer<QWidget> m_owner;
    QEventLoop* m_modalLoop = nullptr;
    int m_busyCursors = 0;
    QPointer<grid::DataGrid> m_popupGrid;
};

// Frees a window whose creation failed, with the MDI frame it may already have.
void DiscardView(T_fmBase* view);

// Constructs a window and completes its creation. When a creation step fails (the first open,
// say) the window is freed and the error goes on to the caller.
template <class View, class... Args>
View* CreateView(Args&&... args)
{
    auto* view = new View(std::forward<Args>(args)...);
    try {
        view->CompleteCreation();
    } catch (...) {
        DiscardView(view);
        throw;
    }
    return view;
}

// The list window shown in an MDI sub-window, or null.
T_fmBase* ViewOf(QWidget* subWindowOrView);

} // namespace zelvo::browse
