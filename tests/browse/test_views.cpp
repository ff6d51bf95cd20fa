// The list-window framework on a real database: creation, actions, keys, searches, refresh,
// delete, selection dialogs, the detail pane and the remembered placement.
#include "browse/Context.h"
#include "browse/Hooks.h"
#include "browse/Placement.h"
#include "browse/T_fmBase.h"
#include "browse/T_fmBaseDetail.h"
#include "browse/TfmF3.h"
#include "core/CustomMessage.h"
#include "core/Debug.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"
#include "tests/support/TestDb.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>

using namespace zelvo;
using namespace zelvo::browse;

// --- small concrete windows, as the program's own list windows are built ---------------------

class TfmTestTypes : public T_fmBase {
    Q_OBJECT
public:
    // Builds a dictionary window over the order-type table. It sets the select, insert, modify and
    // delete statements and a generator for new keys, then two grid columns and the toolbar. The
    // tests blank single statements on this window to see which actions switch off.
    TfmTestTypes(QWidget* owner, int viewMode, bool allowEdit, bool openNow, int windowStyle = 0, int tag = 0)
        : T_fmBase(owner, viewMode, allowEdit, openNow, windowStyle)
    {
        // The tag is set before anything else; the placement tests store and read settings under
        // the class name plus this tag, so each tag keeps its own position.
        setTag(tag);
        setWindowTitle(QStringLiteral("Типы заявки"));
        // The "(0=0)" condition lets a test swap it for "(1=0)" to get an empty list. The window
        // appends its " ORDER BY ..." after it: CreationActionsAndMenus expects BaseSelectSQL to
        // be this text plus the order clause.
        qDataSet->setSelectSql(QStringLiteral(
            "select PROVIDER_ZAKAZ_TYPE_ID, PROVIDER_ZAKAZ_TYPE_NAME from T_PROVIDER_ZAKAZ_TYPE where (0=0)"));
        qDataSet->setInsertSql(
            QStringLiteral("insert into T_PROVIDER_ZAKAZ_TYPE (PROVIDER_ZAKAZ_TYPE_ID, PROVIDER_ZAKAZ_TYPE_NAME) "
                           "values (:PROVIDER_ZAKAZ_TYPE_ID, :PROVIDER_ZAKAZ_TYPE_NAME)"));
        // The key goes through the OLD_-prefixed parameter, while the name takes the edited value.
        qDataSet->setModifySql(QStringLiteral("update T_PROVIDER_ZAKAZ_TYPE set PROVIDER_ZAKAZ_TYPE_NAME = "
                                              ":PROVIDER_ZAKAZ_TYPE_NAME where PROVIDER_ZAKAZ_TYPE_ID = "
                                              ":OLD_PROVIDER_ZAKAZ_TYPE_ID"));
        // ActionsNeedingAMissingStatementAreDisabled blanks this statement and expects acDel to be
        // disabled.
        qDataSet->setDeleteSql(QStringLiteral(
            "delete from T_PROVIDER_ZAKAZ_TYPE where PROVIDER_ZAKAZ_TYPE_ID = :OLD_PROVIDER_ZAKAZ_TYPE_ID"));
        // RefreshKeepsTheRecord expects a refresh to find the same record again by this field's
        // value, even after its row number has moved.
        qDataSet->setGeneratorField(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"),
                                    QStringLiteral("GE_PROVIDER_ZAKAZ_TYPE_ID"));
        // The first column decides the start-up sort and search field: CurrentFieldName becomes
        // PROVIDER_ZAKAZ_TYPE_NAME and the order clause sorts by it ascending.
        dbgGrid->setColumns(
            {grid::ColumnDef(QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME"), QStringLiteral("Тип заявки"), 250),
             grid::ColumnDef(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"), QStringLiteral("Код"), 60)});
        // acSelect sits on the toolbar here, but in view mode 1 the window hides it; it is shown
        // only in the selection mode used with view mode 2.
        for (QAction* a : {acAdd, acEdit, acDel, acSelect, acClose})
            ToolBar->addAction(a);
    }
};

// A read-only price list with a select statement only and no generator field. A refresh therefore
// finds its record by the first field, PRICE_ID. With PRODUCT_NAME as the first column, that
// column becomes the search field.
class TfmTestPrice : public T_fmBase {
    Q_OBJECT
public:
    TfmTestPrice(QWidget* owner, int viewMode, bool allowEdit, bool openNow, int windowStyle = 0)
        : T_fmBase(owner, viewMode, allowEdit, openNow, windowStyle)
    {
        setWindowTitle(QStringLiteral("Прайс-лист"));
        qDataSet->setSelectSql(QStringLiteral(
            "select PRICE_ID, PRODUCT_NAME, VENDOR_NAME, PRODUCT_PRICE, IS_LIFE from T_PRICE where (0=0)"));
        // GridLookFlatAndCheckColumns expects the column that carries this tag to be drawn as an
        // image column, with image 0 where IS_LIFE is 1 and none elsewhere.
        grid::ColumnDef life(QStringLiteral("IS_LIFE"), QStringLiteral("ЖНВЛС"), 50);
        life.tag = 3;
        grid::ColumnDef price(QStringLiteral("PRODUCT_PRICE"), QStringLiteral("Цена|Отпускная"), 80);
        // The "0.00" format shows the price with two decimals in the grid.
        price.displayFormat = QStringLiteral("0.00");
        // PRODUCT_NAME comes first, so it becomes CurrentFieldName. The search filter is built on
        // PRODUCT_NAME_UPPER, as SearchKindsTypingAndTrace checks.
        dbgGrid->setColumns({grid::ColumnDef(QStringLiteral("PRODUCT_NAME"), QStringLiteral("Наименование"), 300),
                             grid::ColumnDef(QStringLiteral("VENDOR_NAME"), QStringLiteral("Производитель"), 180),
                             price, life});
        // The toolbar offers refresh, search, export and close; there are no edit actions, since
        // no statements exist to store through.
        for (QAction* a : {acRefresh, acSearch, acExcel, acClose})
            ToolBar->addAction(a);
    }
};

// A master-detail window: order heads joined to their supplier, a detail grid of order lines, and
// a second detail page for the supplier. Each detail query is bound to the current head. The base
// pane and pcDetailChange together make sure only the visible page's query runs.
class TfmTestOrders : public T_fmBaseDetail {
    Q_OBJECT
public:
    // The tag is given so DetailPaneOpensOnlyTheShownPage can show that page and pane settings are
    // kept per class, not per tag.
    TfmTestOrders(QWidget* owner, int viewMode, bool allowEdit, bool openNow, int windowStyle = 0, int tag = 0)
        : T_fmBaseDetail(owner, viewMode, allowEdit, openNow, windowStyle)
    {
        setTag(tag);
        setWindowTitle(QStringLiteral("Заявки поставщикам"));
        qDataSet->setSelectSql(QStringLiteral(
            "select h.PROVIDER_ZAKAZ_HEAD_ID, h.PROVIDER_ZAKAZ_HEAD_DATE, h.PROVIDER_PARTNER_ID, p.PARTNER_NAME, "
            "h.PROVIDER_ZAKAZ_HEAD_SUM from T_PROVIDER_ZAKAZ_HEAD h join T_PARTNER p on p.PARTNER_ID = "
            "h.PROVIDER_PARTNER_ID where (0=0) order by h.PROVIDER_ZAKAZ_HEAD_ID"));
        grid::ColumnDef sum(QStringLiteral("PROVIDER_ZAKAZ_HEAD_SUM"), QStringLiteral("Сумма"), 90);
        sum.displayFormat = QStringLiteral("0.00");
        dbgGrid->setColumns({grid::ColumnDef(QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID"), QStringLiteral("Номер"), 60),
                             grid::ColumnDef(QStringLiteral("PROVIDER_ZAKAZ_HEAD_DATE"), QStringLiteral("Дата"), 80),
                             grid::ColumnDef(QStringLiteral("PARTNER_NAME"), QStringLiteral("Поставщик"), 250), sum});
        // :PROVIDER_ZAKAZ_HEAD_ID takes its value from the current master record. The tests expect
        // every detail row to carry the master's head id and to follow the master when it moves.
        qDetail->setSelectSql(QStringLiteral("select PROVIDER_ZAKAZ_DETAIL_ID, PROVIDER_ZAKAZ_HEAD_ID, PRODUCT_NAME, "
                                             "PROVIDER_ZAKAZ_COUNT, PRODUCT_PRICE "
                                             "from T_PROVIDER_ZAKAZ_DETAIL where PROVIDER_ZAKAZ_HEAD_ID = "
                                             ":PROVIDER_ZAKAZ_HEAD_ID order by PRODUCT_NAME"));
        // The ascending marker with sort index 1 matches the "order by PRODUCT_NAME" already in
        // the detail statement. A later title click replaces that order, as
        // DetailSortMarkersRerunTheDetailQuery shows.
        grid::ColumnDef name(QStringLiteral("PRODUCT_NAME"), QStringLiteral("Наименование"), 300);
        name.sortMarker = grid::SortMarker::Ascending;
        name.sortIndex = 1;
        dbgDetail->setColumns({name,
                               grid::ColumnDef(QStringLiteral("PROVIDER_ZAKAZ_COUNT"), QStringLiteral("Кол-во"), 70),
                               grid::ColumnDef(QStringLiteral("PRODUCT_PRICE"), QStringLiteral("Цена"), 80)});
        // A page of its own: the supplier of the order.
        qSupplier = new db::DataSet(*CurrentContext().database, *CurrentContext().transaction, this);
        qSupplier->setComponentName(QStringLiteral("qSupplier"));
        qSupplier->setSelectSql(QStringLiteral(
            "select PARTNER_ID, PARTNER_NAME, PARTNER_PHONE from T_PARTNER where PARTNER_ID = :PROVIDER_PARTNER_ID"));
        // With qDataSet as master, :PROVIDER_PARTNER_ID is filled from the current head, so
        // PARTNER_ID matches the head's PROVIDER_PARTNER_ID.
        qSupplier->setMasterSource(qDataSet);
        dbgSupplier = new grid::DataGrid;
        dbgSupplier->setObjectName(QStringLiteral("dbgSupplier"));
        dbgSupplier->setDataSet(qSupplier);
        dbgSupplier->setColumns({grid::ColumnDef(QStringLiteral("PARTNER_NAME"), QStringLiteral("Поставщик"), 250),
                                 grid::ColumnDef(QStringLiteral("PARTNER_PHONE"), QStringLiteral("Телефон"), 120)});
        // The returned page widget is kept so pcDetailChange can tell when the supplier page is
        // the current one.
        tsSupplier = AddDetailPage(QStringLiteral("Поставщик"), dbgSupplier);
        // Tab 0 is the order-lines page that the base builds around dbgDetail; only its caption
        // changes here.
        pcDetail->setTabText(0, QStringLiteral("Строки заявки"));
        for (QAction* a : {acRefresh, acSearch, acDetail, acClose})
            ToolBar->addAction(a);
    }
    // The base runs first and opens or closes qDetail for its own page. This part then opens
    // qSupplier only when its page is current and the pane is shown, and closes it otherwise. A
    // hidden pane or the other page therefore runs no supplier query, as
    // DetailPaneOpensOnlyTheShownPage checks.
    void pcDetailChange() override
    {
        T_fmBaseDetail::pcDetailChange();
        if (pcDetail->currentWidget() == tsSupplier && isDetailShown()) {
            // The isOpen check stops a repeated page-change signal from re-running a query that is
            // already open.
            if (!qSupplier->isOpen())
                qSupplier->open();
        } else {
            qSupplier->close();
        }
    }
    int paneHeight() const { return m_paneHeight; }

    // The supplier data set. It is owned by the window and opened only while the supplier page is
    // visible.
    db::DataSet* qSupplier = nullptr;
    grid::DataGrid* dbgSupplier = nullptr;
    // The page returned by AddDetailPage, compared against pcDetail->currentWidget().
    QWidget* tsSupplier = nullptr;
};

namespace {

// Sets up one temporary folder, test database, ini file and browse context for the whole suite.
// Each test starts with empty dialog answer queues and the SQL trace off. The context must be set
// before any window is created, since windows read the database, ini and flags from it.
class Views : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Everything the suite writes goes into this folder: the settings store, the ini file and
        // the program directory. It is all removed in TearDownTestSuite.
        dir = new QTemporaryDir;
        // Test mode points QStandardPaths at test locations, away from the user's real folders.
        QStandardPaths::setTestModeEnabled(true);
        // Native user-scope QSettings are redirected into the temporary folder, so window
        // placement written by the tests stays out of the real user settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->filePath(QStringLiteral("settings")));
        core::SetProgramDirForTests(dir->path());
        t = new test::TestDb(2000);
        // Settings such as TIMER_INTERVAL, FLAT_INTERFACE, search kinds and detail pane sizes go
        // to this file. Tests that change a MAIN_SECTION key delete it again right after creating
        // their window.
        ini = new core::IniFile(dir->filePath(QStringLiteral("Zelvo.ini")));
        Context ctx;
        ctx.database = &t->db();
        ctx.transaction = &t->tr();
        ctx.iniFile = ini;
        // The context holds a pointer to the static flag, so a test turns the SQL trace on or off
        // just by assigning debugSQL.
        ctx.debugSQL = &debugSQL;
        // CreationActionsAndMenus expects this name in the third status panel.
        ctx.databaseName = QStringLiteral("/data/zelvo.fdb");
        SetContext(ctx);
        // A few order types to work on.
        for (const char16_t* name : {u"Срочная", u"Плановая", u"Дефектура", u"Акция"})
            db::ExecSQLText(
                t->db(), t->tr(),
                QStringLiteral("insert into T_PROVIDER_ZAKAZ_TYPE (PROVIDER_ZAKAZ_TYPE_ID, "
                               "PROVIDER_ZAKAZ_TYPE_NAME) values (gen_id(GE_PROVIDER_ZAKAZ_TYPE_ID, 1), '") +
                    QString::fromUtf16(name) + QStringLiteral("')"));
        // Commit-retaining keeps the four types while leaving the transaction open for the
        // statements that follow.
        t->tr().commitRetaining();
    }
    // The context is cleared first, so nothing still points at the ini file or database while they
    // are deleted. They are then freed in reverse order of creation.
    static void TearDownTestSuite()
    {
        SetContext({});
        delete ini;
        delete t;
        delete dir;
    }
    // Queued dialog answers and recorded messages from an earlier test would otherwise be used or
    // counted here.
    void SetUp() override
    {
        dialogs::resetAnswers();
        debugSQL = false;
    }
    // Also reset on the way out, so answers a test queued but never used cannot reach the next
    // test.
    void TearDown() override { dialogs::resetAnswers(); }

    // The key code is 0 and only the text is set, so the grid sees a typed character and not a
    // named key. sendEvent delivers it synchronously, so the search has run by the time this
    // returns.
    static void typeChar(QWidget* w, QChar c)
    {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
    // The opposite of typeChar: a named key with no text, such as Return or Down.
    static void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, k, m);
        QApplication::sendEvent(w, &press);
    }
    // Reads through the suite's own transaction, so it also sees changes that are not yet
    // committed.
    static QVariant value(const QString& sql) { return db::SelectValue(t->db(), t->tr(), sql); }

    static inline QTemporaryDir* dir = nullptr;
    static inline test::TestDb* t = nullptr;
    static inline core::IniFile* ini = nullptr;
    static inline bool debugSQL = false;
};

// An action whose work needs a statement the list does not have is not offered: the record
// editor stores through the insert and modify statements, delete runs the delete statement.
TEST_F(Views, ActionsNeedingAMissingStatementAreDisabled)
{
    // Each case names the statement to blank, the setter that blanks it (through a pointer to
    // member), whether the record editor is allowed, and the expected enabled state of add, edit
    // and delete.
    struct Case {
        const char* missing;
        void (db::DataSet::*clear)(const QString&);
        bool allowEdit;
        bool add, edit, del;
    };
    const Case cases[] = {
        {"nothing", nullptr, true, true, true, true},
        {"insert", &db::DataSet::setInsertSql, true, false, true, true},
        {"modify", &db::DataSet::setModifySql, true, true, false, true},
        {"delete", &db::DataSet::setDeleteSql, true, true, true, false},
        // Without the record editor add and edit store nothing: their statements do not matter.
        {"insert and modify, no editor", nullptr, false, true, true, true},
    };
    // A fresh window per case, so a statement blanked in one case is back in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        std::unique_ptr<TfmTestTypes> w(CreateView<TfmTestTypes>(nullptr, 1, c.allowEdit, true));
        // Calling the setter with an empty string removes that one statement.
        if (c.clear)
            (w->qDataSet->*c.clear)(QString());
        // Both storing statements are removed, yet the case expects add and edit enabled: without
        // the editor they store nothing.
        if (!c.allowEdit) {
            w->qDataSet->setInsertSql(QString());
            w->qDataSet->setModifySql(QString());
        }
        // The enabled states are only recomputed here, so it must run after the statements change.
        w->ActionListUpdate();
        // A non-empty list makes sure a disabled action is due to the missing statement, since an
        // empty list disables edit and delete by itself.
        ASSERT_FALSE(w->qDataSet->isEmpty());
        EXPECT_EQ(w->acAdd->isEnabled(), c.add);
        EXPECT_EQ(w->acEdit->isEnabled(), c.edit);
        EXPECT_EQ(w->acDel->isEnabled(), c.del);
    }
}

TEST_F(Views, CreationActionsAndMenus)
{
    // The interval is read in seconds at creation, so it is written before CreateView; the timer
    // then runs at 2000 ms. The key is deleted right away so later windows get the default.
    ini->WriteInteger(QStringLiteral("MAIN_SECTION"), QStringLiteral("TIMER_INTERVAL"), 2);
    std::unique_ptr<TfmTestTypes> w(CreateView<TfmTestTypes>(nullptr, 1, true, true));
    ini->DeleteKey(QStringLiteral("MAIN_SECTION"), QStringLiteral("TIMER_INTERVAL"));

    EXPECT_EQ(w->DesignSelectSQL,
              QStringLiteral(
                  "select PROVIDER_ZAKAZ_TYPE_ID, PROVIDER_ZAKAZ_TYPE_NAME from T_PROVIDER_ZAKAZ_TYPE where (0=0)"));
    // The start-up order is by the first grid column, ascending, appended after the designed text.
    EXPECT_EQ(w->BaseSelectSQL, w->DesignSelectSQL + QStringLiteral(" ORDER BY PROVIDER_ZAKAZ_TYPE_NAME ASC "));
    EXPECT_EQ(w->qDataSet->selectSql(), w->BaseSelectSQL);
    EXPECT_EQ(w->CurrentFieldName, QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME"));
    EXPECT_EQ(w->ItemSearchKind(), iskAutomatic);
    EXPECT_EQ(w->Timer->interval(), 2000);
    // The search timer is set up but starts only when typing begins.
    EXPECT_FALSE(w->Timer->isActive());
    EXPECT_TRUE(w->qDataSet->isOpen());
    EXPECT_EQ(w->ViewMode, 1);
    EXPECT_TRUE(w->AllowDictionaryEdit);
    // Three status panels: the first shows the search text, and the third shows the context's
    // database name.
    EXPECT_EQ(w->StatusPanels.size(), 3);
    EXPECT_EQ(w->StatusPanels[2]->text(), QStringLiteral("/data/zelvo.fdb"));
    EXPECT_FALSE(w->isVisible());

    // For each standard action: its caption, status tip and shortcut. An empty shortcut means none
    // is bound.
    struct {
        QAction* action;
        const char* caption;
        const char* hint;
        QKeySequence key;
    } actions[] = {
        {w->acRefresh, "Обновить", "Обновить", QKeySequence(Qt::Key_F2)},
        {w->acSearch, "Поиск", "Поиск", QKeySequence(Qt::Key_F3)},
        {w->acAdd, "Добавить", "Добавить новую запись", QKeySequence(Qt::CTRL | Qt::Key_Insert)},
        {w->acEdit, "Правка", "Редактировать запись", QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {w->acDel, "Удалить", "Удалить запись", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {w->acFilter, "Фильтр", "Установить фильтр", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {w->acPrint, "Печать", "Просмотр и распечатка отчетов", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {w->acSelect, "Выбрать", "Выбрать", QKeySequence()},
        {w->acClose, "Закрыть", "", QKeySequence(Qt::Key_Escape)},
        {w->acColumns, "Настройка колонок", "Настройка колонок", QKeySequence()},
        {w->acSearchAutomatic, "Авто поиск", "Авто поиск", QKeySequence(Qt::CTRL | Qt::Key_F5)},
        {w->acSearchScanCode, "Поиск по штрих-коду", "", QKeySequence(Qt::CTRL | Qt::Key_F6)},
        {w->acSearchNamePartial, "Поиск по вхождению", "Поиск по вхождению", QKeySequence(Qt::CTRL | Qt::Key_F7)},
        {w->acSearchNameFromBegining, "Поиск с начала строки", "", QKeySequence(Qt::CTRL | Qt::Key_F8)},
        {w->acExcel, "Выгрузить в Excel", "", QKeySequence()},
        {w->acHelp, "Помощь", "Вызов справки", QKeySequence(Qt::Key_F1)},
    };
    for (const auto& a : actions) {
        EXPECT_EQ(a.action->text(), QString::fromUtf8(a.caption));
        EXPECT_EQ(a.action->statusTip(), QString::fromUtf8(a.hint)) << a.caption;
        EXPECT_EQ(a.action->shortcut(), a.key) << a.caption;
    }
    // With data present, filter and help stay disabled, edit is enabled, and select is hidden
    // because view mode 1 is a working window.
    w->ActionListUpdate();
    EXPECT_FALSE(w->acFilter->isEnabled());
    EXPECT_FALSE(w->acHelp->isEnabled());
    EXPECT_TRUE(w->acEdit->isEnabled());
    EXPECT_FALSE(w->acSelect->isVisible()); // working window
    EXPECT_FALSE(w->acSearchScanCode->isVisible());
    EXPECT_TRUE(w->acSearchAutomatic->isChecked());

    // The action menu is flattened to captions joined by "|", with "-" for each separator, so the
    // whole layout is checked in one string.
    QStringList menu;
    for (QAction* a : w->MainMenu->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(w->MainMenu->title(), QStringLiteral("Действия"));
    EXPECT_EQ(w->MainMenu->menuAction()->statusTip(), QStringLiteral("Работа"));
    EXPECT_EQ(menu.join(u'|'), QStringLiteral("Обновить|Поиск|-|Добавить|Правка|Удалить|-|Фильтр|-|Печать|"
                                              "Выгрузить в Excel|-|Выбрать|-|Закрыть"));
    // In the grid popup, a trailing ">" marks an entry that opens a submenu.
    QStringList popup;
    for (QAction* a : w->popGrid->actions())
        popup << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->text() + QStringLiteral(">") : a->text());
    EXPECT_EQ(popup.join(u'|'), QStringLiteral("Настройка колонок|-|Режимы поиска>|Сервис>|-"));
    QStringList modes;
    for (QAction* a : w->mnuSearchModes->actions())
        modes << a->text();
    EXPECT_EQ(modes.join(u'|'),
              QStringLiteral("Авто поиск|Поиск по штрих-коду|Поиск по вхождению|Поиск с начала строки"));

    // "Печать" opens the report links of this window's class, for its grid.
    QString reportClass;
    grid::DataGrid* reportGrid = nullptr;
    // The hook records which class and grid the print action asks for. It is reset to empty right
    // after, so later tests run without it.
    SetShowReportLinks([&](QWidget*, const QString& cls, grid::DataGrid* g) { reportClass = cls, reportGrid = g; });
    w->acPrint->trigger();
    SetShowReportLinks({});
    EXPECT_EQ(reportClass, QStringLiteral("TfmTestTypes"));
    EXPECT_EQ(reportGrid, w->dbgGrid);

    // A derived window takes an action into its own hands with a Tag.
    T_fmBase::SetActionTag(w->acEdit, 1);
    // The action is disabled by hand. With the tag set, ActionListUpdate must leave it alone even
    // though the list has records.
    w->acEdit->setEnabled(false);
    w->ActionListUpdate();
    EXPECT_FALSE(w->acEdit->isEnabled());
}

TEST_F(Views, EmptyListDisablesEditDeleteSelect)
{
    // View mode 2 is the selection mode. openNow is false, so the changed statement below is the
    // first one opened.
    std::unique_ptr<TfmTestTypes> w(CreateView<TfmTestTypes>(nullptr, 2, true, false));
    // "(1=0)" is false for every row, which gives an empty list.
    w->qDataSet->setSelectSql(w->qDataSet->selectSql().replace(QStringLiteral("(0=0)"), QStringLiteral("(1=0)")));
    w->qDataSet->open();
    w->ActionListUpdate();
    EXPECT_FALSE(w->acEdit->isEnabled());
    EXPECT_FALSE(w->acDel->isEnabled());
    // In selection mode acSelect is visible, but with nothing to pick it is disabled.
    EXPECT_TRUE(w->acSelect->isVisible());
    EXPECT_FALSE(w->acSelect->isEnabled());
    int edits = 0;
    // The hook counts calls, so the test can show that Enter and double-click open no editor on an
    // empty list.
    SetEditRecord([&](QWidget*, db::DataSet&, int, const QString&) { return ++edits, false; });
    key(w->dbgGrid, Qt::Key_Return);
    QTest::mouseDClick(w->dbgGrid->viewport(), Qt::LeftButton);
    EXPECT_EQ(edits, 0);
    // A modal result of 0 means neither key nor click picked anything.
    EXPECT_EQ(w->ModalResult, 0);
    SetEditRecord({});
}

TEST_F(Views, DoubleClickAndEnterByViewMode)
{
    std::vector<std::pair<int, QString>> edits;
    // The hook records the mode and title of each editor call and checks that the data set is open
    // when it is called. Returning true reports the edit as accepted.
    SetEditRecord([&](QWidget*, db::DataSet& ds, int mode, const QString& title) {
        edits.push_back({mode, title});
        EXPECT_TRUE(ds.isOpen());
        return true;
    });
    {
        std::unique_ptr<TfmTestTypes> w(CreateView<TfmTestTypes>(nullptr, 1, true, true));
        // Enter, a double-click inside the first row, and add give three editor calls. The first
        // and third are checked, for edit and insert, both with the same title.
        key(w->dbgGrid, Qt::Key_Return);
        QTest::mouseDClick(w->dbgGrid->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        w->acAdd->trigger();
        ASSERT_EQ(edits.size(), 3u);
        EXPECT_EQ(edits[0], std::make_pair(int(ermEdit), QStringLiteral("Введите данные")));
        EXPECT_EQ(edits[2], std::make_pair(int(ermInsert), QStringLiteral("Введите данные")));
    }
    {
        // Without AllowDictionaryEdit the editor never opens.
        std::unique_ptr<TfmTestTypes> w(CreateView<TfmTestTypes>(nullptr, 1, false, true));
        w->acEdit->trigger();
        w->acAdd->trigger();
        // The count stays at three: neither action reached the editor.
        EXPECT_EQ(edits.size(), 3u);
    }
    SetEditRecord({});
}

TEST_F(Views, FailedFirstOpenFreesTheWindow)
{
    // Breaks the select statement after the base FormCreate, so the window's first open fails on a
    // column that does not exist.
    class TfmBroken : public TfmTestTypes {
    public:
        using TfmTestTypes::TfmTestTypes;
        void FormCreate() override
        {
            TfmTestTypes::FormCreate();
            qDataSet->setSelectSql(QStringLiteral("select NO_SUCH from T_PROVIDER_ZAKAZ_TYPE"));
        }
    };
    // With an MDI area in the context, window style 1 makes the window an MDI sub-window, so a
    // failed open could leave an empty sub-window behind.
    QMdiArea area;
    Context ctx = CurrentContext();
    ctx.mdiArea = &area;
    SetContext(ctx);
    // CreateView lets the database error through as an exception.
    EXPECT_THROW(CreateView<TfmBroken>(nullptr, 1, false, true, 1), std::exception);
    // The context is restored before the checks, because the area lives on this test's stack.
    ctx.mdiArea = nullptr;
    SetContext(ctx);
    // No sub-window stays behind after the failure, and the wait cursor has been taken down again.
    EXPECT_TRUE(area.subWindowList().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Views, KeysReachTheActions)
{
    std::vector<int> edits;
    // Returning false means the editor cancelled, so nothing is stored while the modes are
    // recorded.
    SetEditRecord([&](QWidget*, db::DataSet&, int mode, const QString&) { return edits.push_back(mode), false; });
    grid::DataGrid* columnsOf = nullptr;
    SetShowColumnsSettings([&](QWidget*, grid::DataGrid& g) { columnsOf = &g; });
    // A QPointer, because Esc deletes the window and the pointer has to turn null rather than
    // dangle.
    QPointer<TfmTestTypes> w = CreateView<TfmTestTypes>(nullptr, 1, true, true, 3);
    w->show();
    w->activateWindow();
    // Shortcuts only fire in an active window. Platforms that cannot activate one skip the test.
    if (!QTest::qWaitForWindowActive(w))
        GTEST_SKIP() << "no active window on this platform";
    w->dbgGrid->setFocus();
    // F2 refreshes, which the spy sees as exactly one reopen of the data set.
    QSignalSpy opened(w->qDataSet, &db::DataSet::opened);
    QTest::keyClick(w->dbgGrid, Qt::Key_F2);
    EXPECT_EQ(opened.count(), 1);
    // Ctrl+Insert adds, and Ctrl+Return and plain Return both edit, giving the recorded insert,
    // edit, edit.
    QTest::keyClick(w->dbgGrid, Qt::Key_Insert, Qt::ControlModifier);
    QTest::keyClick(w->dbgGrid, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(w->dbgGrid, Qt::Key_Return);
    EXPECT_EQ(edits, (std::vector<int>{ermInsert, ermEdit, ermEdit}));
    w->acColumns->trigger();
    EXPECT_EQ(columnsOf, w->dbgGrid);
    // Ctrl+F8 switches the search mode to prefix search from the start of the name.
    QTest::keyClick(w->dbgGrid, Qt::Key_F8, Qt::ControlModifier);
    EXPECT_EQ(w->ItemSearchKind(), iskNameFromBegin);
    // Esc closes a stay-on-top window, which goes away.
    QTest::keyClick(w->dbgGrid, Qt::Key_Escape);
    // Delivering the pending deferred deletes destroys the window, so the QPointer can be checked
    // for null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    SetEditRecord({});
    SetShowColumnsSettings({});
}

TEST_F(Views, SelectionDialogOkAndCancel)
{
    {
        std::unique_ptr<TfmTestTypes> w(CreateView<TfmTestTypes>(nullptr, 2, false, true));
        w->ActionListUpdate();
        EXPECT_TRUE(w->acSelect->isVisible());
        EXPECT_TRUE(w->acSelect->isEnabled());
        // Row numbers start at 0, so this is the third type.
        w->qDataSet->setRecNo(2);
        const QVariant chosen = w->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"));
        // The single shot runs inside ShowModal's event loop and presses Enter on the grid, which
        // picks the current record.
        QTimer::singleShot(0, w.get(), [&] { key(w->dbgGrid, Qt::Key_Enter); });
        // Picking returns mrOk and hides the window, and the current record is still the one
        // picked.
        EXPECT_EQ(w->ShowModal(), core::mrOk);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID")), chosen);
    }
    {
        std::unique_ptr<TfmTestTypes> w(CreateView<TfmTestTypes>(nullptr, 2, false, true));
        // Closing through acClose instead returns mrCancel.
        QTimer::singleShot(0, w.get(), [&] { w->acClose->trigger(); });
        EXPECT_EQ(w->ShowModal(), core::mrCancel);
    }
    {
        std::unique_ptr<TfmTestTypes> w(CreateView<TfmTestTypes>(nullptr, 2, false, true));
        QTimer::singleShot(0, w.get(), [&] { w->acSelect->trigger(); });
        EXPECT_EQ(w->ShowModal(), core::mrOk);
        // A second modal use starts without the old result.
        QTimer::singleShot(0, w.get(), [&] { w->close(); });
        EXPECT_EQ(w->ShowModal(), core::mrCancel);
    }
}

TEST_F(Views, RefreshKeepsTheRecord)
{
    // By the generator field.
    std::unique_ptr<TfmTestTypes> w(CreateView<TfmTestTypes>(nullptr, 1, true, true));
    // Row 3 is the fourth type in name order.
    w->qDataSet->setRecNo(3);
    const QVariant id = w->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"));
    // A new type sorted before it moves its row number; refresh still finds it.
    db::ExecSQLText(
        t->db(), t->tr(),
        QStringLiteral("insert into T_PROVIDER_ZAKAZ_TYPE values (gen_id(GE_PROVIDER_ZAKAZ_TYPE_ID, 1), 'А-первая')"));
    QSignalSpy opened(w->qDataSet, &db::DataSet::opened);
    w->acRefresh->trigger();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID")), id);
    // Refresh found the same id, now one row further down: 3 becomes 4.
    EXPECT_EQ(w->qDataSet->recNo(), 4);
    // Gone: back on the first record.
    db::ExecSQLText(t->db(), t->tr(),
                    QStringLiteral("delete from T_PROVIDER_ZAKAZ_TYPE where PROVIDER_ZAKAZ_TYPE_ID = ") +
                        id.toString());
    w->acRefresh->trigger();
    // With the record gone, the refresh falls back to row 0.
    EXPECT_EQ(w->qDataSet->recNo(), 0);
    // Removes the extra type and commits, so later tests see the suite's original rows.
    db::ExecSQLText(t->db(), t->tr(),
                    QStringLiteral("delete from T_PROVIDER_ZAKAZ_TYPE where PROVIDER_ZAKAZ_TYPE_NAME = 'А-первая'"));
    t->tr().commitRetaining();

    // Without a generator field, by the first field.
    std::unique_ptr<TfmTestPrice> p(CreateView<TfmTestPrice>(nullptr, 1, false, true));
    // Row 700 lies well past the first rows. Nothing changed, so the first field's value leads
    // back to the same row.
    p->qDataSet->setRecNo(700);
    const QVariant priceId = p->qDataSet->fieldValue(QStringLiteral("PRICE_ID"));
    p->acRefresh->trigger();
    EXPECT_EQ(p->qDataSet->fieldValue(QStringLiteral("PRICE_ID")), priceId);
    EXPECT_EQ(p->qDataSet->recNo(), 700);
}

TEST_F(Views, DeleteAsksAndReportsErrors)
{
    // A row of its own to delete, committed so the window's query sees it.
    db::ExecSQLText(
        t->db(), t->tr(),
        QStringLiteral("insert into T_PROVIDER_ZAKAZ_TYPE values (gen_id(GE_PROVIDER_ZAKAZ_TYPE_ID, 1), 'Удаляемая')"));
    t->tr().commitRetaining();
    std::unique_ptr<TfmTestTypes> w(CreateView<TfmTestTypes>(nullptr, 1, true, true));
    // locate moves the current record to the row that will be deleted.
    ASSERT_TRUE(w->qDataSet->locate(QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME"), QStringLiteral("Удаляемая")));
    const int rows = w->qDataSet->rowCount();
    const QString count =
        QStringLiteral("select count(*) from T_PROVIDER_ZAKAZ_TYPE where PROVIDER_ZAKAZ_TYPE_NAME = 'Удаляемая'");

    // No: nothing changes.
    dialogs::setNextAnswer(core::mrNo);
    w->acDel->trigger();
    // One confirmation question with Yes and No buttons, and nothing deleted.
    ASSERT_EQ(dialogs::shownMessages().size(), 1);
    EXPECT_EQ(dialogs::shownMessages()[0].text, QStringLiteral("Удалить запись?"));
    EXPECT_EQ(dialogs::shownMessages()[0].kind, core::mkConfirmation);
    EXPECT_EQ(dialogs::shownMessages()[0].buttons, (std::vector<core::MessageButton>{core::btnYes, core::btnNo}));
    EXPECT_EQ(w->qDataSet->rowCount(), rows);
    EXPECT_EQ(value(count).toInt(), 1);

    // A failing delete: the error message, the data set open, the row still there.
    const QString good = w->qDataSet->deleteSql();
    // A delete statement on a column that does not exist, so the delete fails in the database.
    w->qDataSet->setDeleteSql(
        QStringLiteral("delete from T_PROVIDER_ZAKAZ_TYPE where NO_SUCH_COLUMN = :OLD_PROVIDER_ZAKAZ_TYPE_ID"));
    // Two answers are queued in order: Yes for the confirmation, then Ok for the error box that
    // follows.
    dialogs::setNextAnswer(core::mrYes);
    dialogs::setNextAnswer(core::mrOk);
    w->acDel->trigger();
    // Recorded messages add up across the test: the first confirmation, the second one, and then
    // the error.
    ASSERT_EQ(dialogs::shownMessages().size(), 3);
    EXPECT_EQ(dialogs::shownMessages()[2].kind, core::mkError);
    // The error text starts with a fixed prefix and then carries the database's own message, which
    // names the bad column.
    EXPECT_TRUE(dialogs::shownMessages()[2].text.startsWith(QStringLiteral("Ошибка.\n")));
    EXPECT_TRUE(dialogs::shownMessages()[2].text.contains(QStringLiteral("NO_SUCH_COLUMN")))
        << dialogs::shownMessages()[2].text.toStdString();
    // After the failure the list stays open with the same rows, still on the record that was to be
    // deleted.
    EXPECT_TRUE(w->qDataSet->isOpen());
    EXPECT_EQ(w->qDataSet->rowCount(), rows);
    EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME")), QStringLiteral("Удаляемая"));

    // Yes: gone from the list and, committed, from the database.
    w->qDataSet->setDeleteSql(good);
    dialogs::setNextAnswer(core::mrYes);
    w->acDel->trigger();
    EXPECT_EQ(w->qDataSet->rowCount(), rows - 1);
    t->tr().rollbackRetaining(); // the delete was committed: a rollback cannot bring it back
    // The row is still gone after the rollback, which shows the window committed the delete.
    EXPECT_EQ(value(count).toInt(), 0);
}

TEST_F(Views, IncrementalSearchFromTheBeginning)
{
    std::unique_ptr<TfmTestPrice> w(CreateView<TfmTestPrice>(nullptr, 1, false, true));
    EXPECT_EQ(w->CurrentFieldName, QStringLiteral("PRODUCT_NAME"));
    // Switches to prefix search from the start of the name. The typed text then moves the current
    // row instead of asking for a search expression.
    w->acSearchNameFromBegining->trigger();
    EXPECT_EQ(w->ItemSearchKind(), iskNameFromBegin);
    db::DataSet* ds = w->qDataSet;
    // Fetches every row and returns the first one whose name starts with the prefix, ignoring
    // case, or -1 if there is none. This gives the expected row without going through the window.
    auto firstStarting = [&](const QString& prefix) {
        ds->fetchAll();
        for (int r = 0; r < ds->rowCount(); ++r)
            if (ds->value(r, QStringLiteral("PRODUCT_NAME")).toString().startsWith(prefix, Qt::CaseInsensitive))
                return r;
        return -1;
    };
    const int expectedAs = firstStarting(QStringLiteral("АС"));
    // The expected row must be past row 0, so the check shows that the search really moved.
    ASSERT_GT(expectedAs, 0);

    // The first typed character starts the timer that ends the prefix.
    typeChar(w->dbgGrid, u'а');
    EXPECT_TRUE(w->Timer->isActive());
    // SearchText keeps the typed case while the status panel shows it upper-cased. The current row
    // is now the first name starting with those two letters.
    typeChar(w->dbgGrid, u'С');
    EXPECT_EQ(w->SearchText, QStringLiteral("аС"));
    EXPECT_EQ(w->StatusPanels[0]->text(), QStringLiteral("АС"));
    EXPECT_EQ(ds->recNo(), expectedAs);

    // A character that matches nothing is dropped; position and text stay.
    typeChar(w->dbgGrid, u'ъ');
    EXPECT_EQ(w->SearchText, QStringLiteral("аС"));
    EXPECT_EQ(ds->recNo(), expectedAs);

    // The timer's end starts a new prefix.
    w->TimerTimer();
    EXPECT_FALSE(w->Timer->isActive());
    EXPECT_EQ(w->SearchText, QString());
    typeChar(w->dbgGrid, u'Д');
    EXPECT_EQ(w->SearchText, QStringLiteral("Д"));
    EXPECT_EQ(ds->recNo(), firstStarting(QStringLiteral("Д")));

    // So does an arrow key.
    key(w->dbgGrid, Qt::Key_Down);
    EXPECT_EQ(w->SearchText, QString());
    EXPECT_TRUE(w->StatusPanels[0]->text().isEmpty());
}

TEST_F(Views, PrefixSearchWithoutTimerKeepsThePrefix)
{
    // "TIMER_INTERVAL" 0 or below means no timer: the typed prefix stays between keys.
    for (const int seconds : {0, -3}) {
        SCOPED_TRACE(seconds);
        // The interval is read when the window is created, so it is written before CreateView and
        // removed right after.
        ini->WriteInteger(QStringLiteral("MAIN_SECTION"), QStringLiteral("TIMER_INTERVAL"), seconds);
        std::unique_ptr<TfmTestPrice> w(CreateView<TfmTestPrice>(nullptr, 1, false, true));
        ini->DeleteKey(QStringLiteral("MAIN_SECTION"), QStringLiteral("TIMER_INTERVAL"));
        w->acSearchNameFromBegining->trigger();
        typeChar(w->dbgGrid, u'а');
        // The short waits let events run; with no timer, nothing clears the prefix between the two
        // keys.
        QTest::qWait(20);
        typeChar(w->dbgGrid, u'с');
        QTest::qWait(20);
        EXPECT_FALSE(w->Timer->isActive());
        EXPECT_EQ(w->SearchText, QStringLiteral("ас"));
    }
}

TEST_F(Views, AToolbarHintLeavesTheStatusPanels)
{
    std::unique_ptr<TfmTestPrice> w(CreateView<TfmTestPrice>(nullptr, 1, false, true));
    w->show();
    // A status tip of the kind hovering a toolbar button produces, sent straight to the toolbar.
    QStatusTipEvent tip(QStringLiteral("Обновить данные"));
    QApplication::sendEvent(w->ToolBar, &tip);
    // The test expects the panels to stay visible and the status bar to show no temporary message,
    // so the tip is not shown over the panels.
    for (QLabel* panel : w->StatusPanels)
        EXPECT_TRUE(panel->isVisible()) << panel->objectName().toStdString();
    EXPECT_TRUE(w->StatusBar->currentMessage().isEmpty());
}

TEST_F(Views, RefusedSettingWritesAreReported)
{
    std::unique_ptr<TfmTestPrice> w(CreateView<TfmTestPrice>(nullptr, 1, false, true));
    // A configuration file the system refuses to write, whoever runs the test.
    core::IniFile refused(QStringLiteral("/proc/zelvo-refused/Zelvo.ini"));
    browse::Context ctx = browse::CurrentContext();
    ctx.iniFile = &refused;
    browse::SetContext(ctx);
    // The destructor puts the suite's ini file back into the context, even when an ASSERT ends the
    // test early. It is declared after refused, so it is destroyed first and the context stops
    // pointing at refused before refused goes away.
    struct Restore {
        browse::Context ctx;
        ~Restore() { browse::SetContext(ctx); }
    } restore{[&] {
        browse::Context c = ctx;
        c.iniFile = ini;
        return c;
    }()};
    // Ok answers the error box the failed write brings up.
    dialogs::setNextAnswer(core::mrOk);
    // Switching the search kind writes it to the ini file, which fails here and is reported in a
    // message.
    w->acSearchNameFromBegining->trigger();
    ASSERT_EQ(dialogs::shownMessages().size(), 1);
    EXPECT_TRUE(dialogs::shownMessages().first().text.startsWith(QStringLiteral("Unable to write to")))
        << dialogs::shownMessages().first().text.toStdString();
    dialogs::resetAnswers();
}

TEST_F(Views, SearchKindsTypingAndTrace)
{
    std::unique_ptr<TfmTestPrice> w(CreateView<TfmTestPrice>(nullptr, 1, false, true));
    // Search settings are stored under the class name plus "_0", the default tag. The section is
    // erased first so the ValueExists check below starts clean.
    const QString section = QStringLiteral("TfmTestPrice_0");
    ini->EraseSection(section);

    // Typing in automatic mode opens the search dialog with that character.
    dialogs::setNextInput(true, QStringLiteral("аспирин"));
    // In automatic mode a typed character opens the search dialog, prefilled with that character
    // and the caret after it.
    typeChar(w->dbgGrid, u'а');
    ASSERT_EQ(dialogs::shownInputs().size(), 1);
    EXPECT_EQ(dialogs::shownInputs()[0].value, QStringLiteral("а"));
    EXPECT_TRUE(dialogs::shownInputs()[0].caretAtEnd);
    EXPECT_EQ(w->SearchText, QStringLiteral("аспирин"));
    // The filter is a LIKE condition on the upper-cased name column with the upper-cased text
    // between wildcards. The order clause stays at the end.
    EXPECT_TRUE(w->qDataSet->selectSql().contains(QStringLiteral("( PRODUCT_NAME_UPPER like '%АСПИРИН%')")));
    EXPECT_TRUE(w->qDataSet->selectSql().endsWith(QStringLiteral(" ORDER BY PRODUCT_NAME ASC ")));
    EXPECT_TRUE(w->qDataSet->isOpen());

    // The same kind again: nothing happens, the filter stays.
    w->acSearchAutomatic->trigger();
    EXPECT_TRUE(w->qDataSet->selectSql().contains(QStringLiteral("АСПИРИН")));
    EXPECT_FALSE(ini->ValueExists(section, QStringLiteral("ItemSearchKind")));

    // Another kind: the filter and the status text go, the kind is written down.
    w->acSearchNamePartial->trigger();
    EXPECT_EQ(w->qDataSet->selectSql(), w->BaseSelectSQL);
    EXPECT_TRUE(w->StatusPanels[0]->text().isEmpty());
    EXPECT_TRUE(w->qDataSet->isOpen());
    EXPECT_EQ(ini->ReadInteger(section, QStringLiteral("ItemSearchKind"), -1), int(iskNamePartial));
    // The check marks follow the kind only after ActionListUpdate.
    w->ActionListUpdate();
    EXPECT_TRUE(w->acSearchNamePartial->isChecked());
    EXPECT_FALSE(w->acSearchAutomatic->isChecked());

    // F3 with the trace on: the statement is shown before the data set opens.
    debugSQL = true;
    // The fallback answer covers every message not queued ahead, here the trace window.
    dialogs::setFallbackAnswer(core::mrOk);
    // Two words with a double space between them become two conditions joined by "and"; the extra
    // space adds no empty term.
    dialogs::setNextInput(true, QStringLiteral("бел  бума"));
    w->acSearch->trigger();
    debugSQL = false;
    ASSERT_FALSE(dialogs::shownMessages().isEmpty());
    const auto& trace = dialogs::shownMessages().last();
    // The trace title is the data set's component name followed by " - SelectSQL.Open", and the
    // text is the exact statement opened.
    EXPECT_EQ(trace.title, QStringLiteral("qDataSet - SelectSQL.Open"));
    EXPECT_EQ(trace.text, w->qDataSet->selectSql());
    EXPECT_TRUE(trace.text.contains(
        QStringLiteral("(( PRODUCT_NAME_UPPER like '%БЕЛ%') and ( PRODUCT_NAME_UPPER like '%БУМА%'))")));
    // The wait cursor is gone once the search has opened.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Views, ExportsTheGridToXlsx)
{
    std::unique_ptr<TfmTestTypes> w(CreateView<TfmTestTypes>(nullptr, 1, false, true));
    const QString path = dir->filePath(QStringLiteral("types"));
    // The input answer supplies the file name without an extension; the export writes it with
    // ".xlsx" appended.
    dialogs::setNextInput(true, path);
    w->acExcel->trigger();
    EXPECT_TRUE(dialogs::shownMessages().isEmpty());
    QFileInfo file(path + QStringLiteral(".xlsx"));
    ASSERT_TRUE(file.exists());
    // A file over 1000 bytes shows the export wrote real content and not just an empty file.
    EXPECT_GT(file.size(), 1000);
    // Cancelled: nothing written.
    dialogs::setNextInput(false);
    w->acExcel->trigger();
}

TEST_F(Views, WorkingWindowInTheMdiArea)
{
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    auto* menuBar = main.menuBar();
    main.resize(1000, 700);
    main.show();
    Context ctx = CurrentContext();
    ctx.mdiArea = area;
    SetContext(ctx);

    // Style 1 with an MDI area in the context makes the window a sub-window of that area.
    QPointer<TfmTestTypes> w = CreateView<TfmTestTypes>(&main, 1, true, true, 1);
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isVisible());
    area->setActiveSubWindow(sub);
    // The main window finds the "Действия" menu through the child's actions interface.
    auto* child = dynamic_cast<zelvo::core::IChildActions*>(sub->widget());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->actionsMenu(), w->MainMenu);
    // The placement moved and resized here is what closing stores.
    sub->move(15, 25);
    sub->resize(520, 330);
    // Closing schedules the window's deletion; sending the deferred deletes runs it.
    w->acClose->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    // After the window is gone, the menu bar holds no null actions from the child's menu.
    EXPECT_FALSE(menuBar->actions().contains(nullptr));
    // Placement is stored in QSettings under "Form/<class>_<tag>/", with each value written as a
    // string.
    QSettings s(QStringLiteral("Brisol"), QStringLiteral("Zelvo"));
    EXPECT_EQ(s.value(QStringLiteral("Form/TfmTestTypes_0/XPosition")).toString(), QStringLiteral("15"));
    EXPECT_EQ(s.value(QStringLiteral("Form/TfmTestTypes_0/Width")).toString(), QStringLiteral("520"));

    // The next one opens where the last one was left.
    QPointer<TfmTestTypes> again = CreateView<TfmTestTypes>(&main, 1, true, true, 1);
    // The new sub-window takes the stored position and size.
    EXPECT_EQ(again->parentWidget()->geometry(), QRect(15, 25, 520, 330));
    ctx.mdiArea = nullptr;
    SetContext(ctx);
}

TEST_F(Views, WorkingWindowOpensAtItsBuiltSize)
{
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(1000, 700);
    main.show();
    Context ctx = CurrentContext();
    ctx.mdiArea = area;
    SetContext(ctx);
    // A tag of its own: never placed before, so nothing stored decides the size.
    QPointer<TfmTestTypes> w = CreateView<TfmTestTypes>(&main, 1, true, true, 1, 41);
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    // The window keeps the size it is built with, and the sub-window is centred in the area's
    // viewport.
    EXPECT_EQ(w->size(), QSize(700, 450));
    EXPECT_EQ(sub->pos(), area->viewport()->rect().center() - QPoint(sub->width() / 2, sub->height() / 2));
    // Larger than the area: it gets what there is.
    main.resize(600, 400);
    QPointer<TfmTestTypes> big = CreateView<TfmTestTypes>(&main, 1, true, true, 1, 42);
    // The sub-window is clipped to the viewport's size.
    EXPECT_EQ(big->parentWidget()->size(), area->viewport()->size());
    ctx.mdiArea = nullptr;
    SetContext(ctx);
}

TEST_F(Views, PlacementRoundTrips)
{
    // Selection-mode windows outside any MDI area, not opened, with the tag as the placement key.
    auto make = [](int tag) {
        return std::unique_ptr<TfmTestTypes>(CreateView<TfmTestTypes>(nullptr, 2, false, false, 0, tag));
    };
    // Never seen: centred on the desktop.
    auto w = make(7);
    // With nothing stored, the window is centred on the primary screen's available area.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(w->pos(), screen.center() - QPoint(w->width() / 2, w->height() / 2));
    w->move(33, 44);
    w->resize(456, 321);
    // Closing stores the position and size that the next window with tag 7 takes.
    w->close();
    auto w2 = make(7);
    EXPECT_EQ(w2->pos(), QPoint(33, 44));
    EXPECT_EQ(w2->size(), QSize(456, 321));
    // Another Tag keeps its own.
    auto other = make(8);
    // Tag 8 has nothing stored, so it does not take tag 7's position.
    EXPECT_NE(other->pos(), QPoint(33, 44));

    // Maximized comes back maximized, the stored bounds are not applied.
    {
        // The scoped QSettings is destroyed before the windows below read the values, so they see
        // what was just written.
        QSettings s(QStringLiteral("Brisol"), QStringLiteral("Zelvo"));
        s.setValue(QStringLiteral("Form/TfmTestTypes_9/XPosition"), QStringLiteral("1"));
        s.setValue(QStringLiteral("Form/TfmTestTypes_9/YPosition"), QStringLiteral("2"));
        s.setValue(QStringLiteral("Form/TfmTestTypes_9/Width"), QStringLiteral("333"));
        s.setValue(QStringLiteral("Form/TfmTestTypes_9/Height"), QStringLiteral("222"));
        s.setValue(QStringLiteral("Form/TfmTestTypes_9/Maximized"), QStringLiteral("1"));
        s.setValue(QStringLiteral("Form/TfmTestTypes_10/XPosition"), QStringLiteral("10"));
        s.setValue(QStringLiteral("Form/TfmTestTypes_10/YPosition"), QStringLiteral("20"));
        // A width that does not parse as a number.
        s.setValue(QStringLiteral("Form/TfmTestTypes_10/Width"), QStringLiteral("abc"));
        s.setValue(QStringLiteral("Form/TfmTestTypes_10/Height"), QStringLiteral("300"));
        s.setValue(QStringLiteral("Form/TfmTestTypes_10/Maximized"), QStringLiteral("0"));
    }
    auto max = make(9);
    EXPECT_TRUE(max->windowState() & Qt::WindowMaximized);
    // The stored bounds are not applied to the maximized window.
    EXPECT_NE(max->size(), QSize(333, 222));
    // Closing while maximized stores Maximized as "1" again.
    max->showMaximized();
    max->close();
    QSettings s(QStringLiteral("Brisol"), QStringLiteral("Zelvo"));
    EXPECT_EQ(s.value(QStringLiteral("Form/TfmTestTypes_9/Maximized")).toString(), QStringLiteral("1"));

    // A width that is no number leaves the designed width.
    const int designed = make(11)->width();
    auto bad = make(10);
    // Only the bad width falls back; the stored height and position still apply.
    EXPECT_EQ(bad->width(), designed);
    EXPECT_EQ(bad->height(), 300);
    EXPECT_EQ(bad->pos(), QPoint(10, 20));
}

TEST_F(Views, GridLookFlatAndCheckColumns)
{
    std::unique_ptr<TfmTestPrice> w(CreateView<TfmTestPrice>(nullptr, 1, false, true));
    // With no FLAT_INTERFACE setting the grid is flat.
    EXPECT_TRUE(w->dbgGrid->isFlat());
    const int life = w->dbgGrid->columnOfField(QStringLiteral("IS_LIFE"));
    EXPECT_EQ(w->dbgGrid->column(life).kind, grid::ColumnKind::Image);
    EXPECT_FALSE(w->dbgGrid->imageList().isEmpty());
    auto* model = w->dsDataSet();
    w->qDataSet->fetchAll();
    int ones = 0, others = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        // The image index is 0 where IS_LIFE is 1, and -1, meaning no image, for every other
        // value.
        const int image = model->index(r, life).data(grid::DataSetModel::ImageIndexRole).toInt();
        if (w->qDataSet->value(r, QStringLiteral("IS_LIFE")).toDouble() == 1.0) {
            EXPECT_EQ(image, 0);
            ++ones;
        } else {
            EXPECT_EQ(image, -1);
            ++others;
        }
    }
    // Both kinds of row have to exist, so both branches of the check have run.
    EXPECT_GT(ones, 0);
    EXPECT_GT(others, 0);

    // Written before creation and deleted right after, so only this window gets raised grids, the
    // detail grid included.
    ini->WriteBool(QStringLiteral("MAIN_SECTION"), QStringLiteral("FLAT_INTERFACE"), false);
    std::unique_ptr<TfmTestOrders> raised(CreateView<TfmTestOrders>(nullptr, 1, false, true));
    ini->DeleteKey(QStringLiteral("MAIN_SECTION"), QStringLiteral("FLAT_INTERFACE"));
    EXPECT_FALSE(raised->dbgGrid->isFlat());
    EXPECT_FALSE(raised->dbgDetail->isFlat());
}

TEST_F(Views, DetailPaneOpensOnlyTheShownPage)
{
    // The class's section holds the stored page and pane size. Erasing it keeps earlier tests from
    // deciding the start-up state.
    ini->EraseSection(QStringLiteral("TfmTestOrders"));
    std::unique_ptr<TfmTestOrders> w(CreateView<TfmTestOrders>(nullptr, 1, false, true));
    EXPECT_FALSE(w->isDetailShown());
    EXPECT_TRUE(w->pcDetail->isHidden());
    EXPECT_FALSE(w->qDetail->isOpen());
    EXPECT_EQ(w->pcDetail->currentIndex(), 0);
    EXPECT_EQ(w->acDetail->text(), QStringLiteral("Детали"));
    EXPECT_EQ(w->acDetail->statusTip(), QStringLiteral("Показать/Скрыть детали"));
    EXPECT_EQ(w->acDetail->shortcut(), QKeySequence(Qt::Key_F4));

    // Switching pages while the pane is hidden runs nothing.
    w->pcDetail->setCurrentIndex(1);
    EXPECT_FALSE(w->qDetail->isOpen());
    EXPECT_FALSE(w->qSupplier->isOpen());
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("TfmTestOrders"), QStringLiteral("pcDetail.ActivePageIndex"), -1), 1);
    w->pcDetail->setCurrentIndex(0);

    // F4: the pane and the shown page's query only.
    w->acDetail->trigger();
    EXPECT_TRUE(w->isDetailShown());
    EXPECT_FALSE(w->pcDetail->isHidden());
    EXPECT_TRUE(w->qDetail->isOpen());
    EXPECT_FALSE(w->qSupplier->isOpen());
    const QVariant head = w->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID"));
    ASSERT_FALSE(w->qDetail->isEmpty());
    w->qDetail->fetchAll();
    for (int r = 0; r < w->qDetail->rowCount(); ++r)
        EXPECT_EQ(w->qDetail->value(r, QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID")), head);
    // Moving in the main list re-runs it for the new record.
    w->qDataSet->next();
    EXPECT_EQ(w->qDetail->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID")),
              w->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID")));

    // The other page: its query instead.
    w->pcDetail->setCurrentIndex(1);
    EXPECT_FALSE(w->qDetail->isOpen());
    EXPECT_TRUE(w->qSupplier->isOpen());
    EXPECT_EQ(w->qSupplier->fieldValue(QStringLiteral("PARTNER_ID")),
              w->qDataSet->fieldValue(QStringLiteral("PROVIDER_PARTNER_ID")));

    // F4 again hides the pane and stops the query.
    w->acDetail->trigger();
    EXPECT_FALSE(w->isDetailShown());
    EXPECT_TRUE(w->pcDetail->isHidden());
    EXPECT_FALSE(w->qSupplier->isOpen());
    EXPECT_FALSE(w->qDetail->isOpen());
    w->close();

    // The class remembers the page, whatever the Tag: the next window shows page 1 when asked.
    std::unique_ptr<TfmTestOrders> next(CreateView<TfmTestOrders>(nullptr, 1, false, true, 0, 3));
    EXPECT_EQ(next->pcDetail->currentIndex(), 1);
    EXPECT_FALSE(next->qSupplier->isOpen());
    // Calling the execute handler directly shows the pane on the remembered page, so only the
    // supplier query opens.
    next->acDetailExecute();
    EXPECT_TRUE(next->qSupplier->isOpen());
    EXPECT_FALSE(next->qDetail->isOpen());
}

TEST_F(Views, DetailSortMarkersRerunTheDetailQuery)
{
    std::unique_ptr<TfmTestOrders> w(CreateView<TfmTestOrders>(nullptr, 1, false, true));
    // Page 0 is chosen before the pane is shown, so qDetail is the query that opens.
    w->pcDetail->setCurrentIndex(0);
    w->acDetailExecute();
    ASSERT_TRUE(w->qDetail->isOpen());
    const QVariant head = w->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID"));
    const int count = w->dbgDetail->columnOfField(QStringLiteral("PROVIDER_ZAKAZ_COUNT"));
    QSignalSpy opened(w->qDetail, &db::DataSet::opened);

    // A title click marks the column; the query follows with the same parameters.
    Q_EMIT w->dbgDetail->titleClicked(count, Qt::NoModifier);
    EXPECT_EQ(w->DetailCurrentFieldName, QStringLiteral("PROVIDER_ZAKAZ_COUNT"));
    // The clicked field becomes DetailCurrentFieldName, and its ascending order clause is appended
    // to the detail statement.
    EXPECT_TRUE(w->qDetail->selectSql().endsWith(QStringLiteral(" ORDER BY PROVIDER_ZAKAZ_COUNT ASC ")))
        << w->qDetail->selectSql().toStdString();
    // The statement is reopened once. The head id stays bound, and the counts come back in rising
    // order.
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(w->qDetail->isOpen());
    w->qDetail->fetchAll();
    for (int r = 0; r < w->qDetail->rowCount(); ++r) {
        EXPECT_EQ(w->qDetail->value(r, QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID")), head);
        if (r) {
            EXPECT_LE(w->qDetail->value(r - 1, QStringLiteral("PROVIDER_ZAKAZ_COUNT")).toDouble(),
                      w->qDetail->value(r, QStringLiteral("PROVIDER_ZAKAZ_COUNT")).toDouble());
        }
    }
    // A second click on the same column switches it to DESC and reopens the query again.
    Q_EMIT w->dbgDetail->titleClicked(count, Qt::NoModifier);
    EXPECT_TRUE(w->qDetail->selectSql().endsWith(QStringLiteral(" ORDER BY PROVIDER_ZAKAZ_COUNT DESC ")));
    EXPECT_EQ(opened.count(), 2);
    // The main grid's titles do not sort.
    const QString mainSql = w->qDataSet->selectSql();
    // A click on a main grid title leaves the main statement unchanged.
    Q_EMIT w->dbgGrid->titleClicked(2, Qt::NoModifier);
    EXPECT_EQ(w->qDataSet->selectSql(), mainSql);
}

TEST_F(Views, DetailPaneSizeIsRememberedPerClass)
{
    ini->EraseSection(QStringLiteral("TfmTestOrders"));
    {
        std::unique_ptr<TfmTestOrders> w(CreateView<TfmTestOrders>(nullptr, 1, false, true));
        // Resized and shown so the splitter lays out real heights before the pane is measured.
        w->resize(800, 600);
        w->show();
        w->acDetailExecute();
        QApplication::processEvents();
        // With nothing stored, the pane opens at the height the base gives it.
        EXPECT_EQ(w->pcDetail->height(), 226);
        // Moving the splitter changes the pane height that closing stores.
        w->SplitterBottom->setSizes({300, 180});
        QApplication::processEvents();
        const int h = w->pcDetail->height();
        // Closing writes the pane's height and width to the class section.
        w->close();
        EXPECT_EQ(ini->ReadInteger(QStringLiteral("TfmTestOrders"), QStringLiteral("pcDetail.Height"), -1), h);
        EXPECT_EQ(ini->ReadInteger(QStringLiteral("TfmTestOrders"), QStringLiteral("pcDetail.Width"), -1),
                  w->pcDetail->width());
    }
    const int stored = ini->ReadInteger(QStringLiteral("TfmTestOrders"), QStringLiteral("pcDetail.Height"), -1);
    // Another tag reads the same class section, so the stored height applies here too.
    std::unique_ptr<TfmTestOrders> w(CreateView<TfmTestOrders>(nullptr, 1, false, true, 0, 5));
    w->resize(800, 600);
    w->show();
    w->acDetailExecute();
    QApplication::processEvents();
    EXPECT_EQ(w->pcDetail->height(), stored);
}

TEST_F(Views, SearchExpressionDialog)
{
    TfmF3 f3;
    EXPECT_EQ(f3.windowTitle(), QStringLiteral("Введите выражение для поиска"));
    EXPECT_EQ(f3.btnOk->text(), QStringLiteral("Поиск"));
    EXPECT_TRUE(f3.btnOk->isDefault());
    EXPECT_EQ(f3.btnCancel->text(), QStringLiteral("Отмена"));
    // The search field uses a larger font than the rest of the dialog.
    EXPECT_GT(f3.edtSearch->font().pixelSize(), f3.font().pixelSize());
    f3.edtSearch->setText(QStringLiteral("бел"));
    // The text is selected before show; showing clears the selection and puts the caret after the
    // 3 characters.
    f3.edtSearch->selectAll();
    f3.show();
    EXPECT_FALSE(f3.edtSearch->hasSelectedText());
    EXPECT_EQ(f3.edtSearch->cursorPosition(), 3);
    f3.edtSearch->insert(QStringLiteral(" бума"));
    // Return accepts the dialog because the search button is the default.
    QTest::keyClick(f3.edtSearch, Qt::Key_Return);
    EXPECT_EQ(f3.result(), QDialog::Accepted);
    EXPECT_EQ(f3.edtSearch->text(), QStringLiteral("бел бума"));
    // A picture of the dialog is saved only when the environment variable names a folder.
    const QString shots = qEnvironmentVariable("ZELVO_SHOT_DIR");
    if (!shots.isEmpty()) {
        f3.show();
        QTest::qWait(20);
        f3.grab().save(shots + QStringLiteral("/f3.png"));
    }
}

// Pictures of the windows for a look by eye: written only when ZELVO_SHOT_DIR names a folder.
TEST_F(Views, Screenshots)
{
    const QString shots = qEnvironmentVariable("ZELVO_SHOT_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "ZELVO_SHOT_DIR not set";
    // Creates the picture folder if it does not exist yet.
    QDir().mkpath(shots);
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Зелво"));
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.menuBar()->addMenu(QStringLiteral("Файл"));
    main.resize(1100, 700);
    main.show();
    Context ctx = CurrentContext();
    ctx.mdiArea = area;
    SetContext(ctx);

    // The sub-windows are owned through the MDI area and are closed at the end of the test.
    auto* price = CreateView<TfmTestPrice>(&main, 1, false, true, 1);
    price->parentWidget()->setGeometry(10, 10, 900, 520);
    area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(price->parentWidget()));
    price->SetSearchText(QStringLiteral("асп"));
    // A few short waits so layout and painting finish before each grab.
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QTest::qWait(20);
    };
    settle();
    main.grab().save(shots + QStringLiteral("/list.png"));

    auto* orders = CreateView<TfmTestOrders>(&main, 1, false, true, 1);
    orders->parentWidget()->setGeometry(40, 30, 1000, 600);
    area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(orders->parentWidget()));
    orders->pcDetail->setCurrentIndex(0);
    orders->acDetailExecute();
    orders->qDataSet->setRecNo(2);
    settle();
    main.grab().save(shots + QStringLiteral("/detail.png"));

    // A selection-mode window of its own, outside the area.
    std::unique_ptr<TfmTestTypes> picker(CreateView<TfmTestTypes>(nullptr, 2, false, true));
    picker->resize(420, 300);
    picker->show();
    settle();
    picker->grab().save(shots + QStringLiteral("/picker.png"));
    // Opens the grid's popup menu to take its picture, then hides it.
    picker->popGrid->popup(QPoint(0, 0));
    QApplication::processEvents();
    picker->popGrid->grab().save(shots + QStringLiteral("/popup.png"));
    picker->popGrid->hide();

    // A trace window set up as the SQL trace would show it, with the price list's caption and
    // statement.
    core::TfmDebug trace;
    trace.setWindowTitle(core::DebugCaption(*price->qDataSet));
    trace.memDebug->setPlainText(price->qDataSet->selectSql());
    trace.show();
    settle();
    trace.grab().save(shots + QStringLiteral("/debug.png"));

    // The context is cleared before the sub-windows close, since the area is destroyed with this
    // test's main window.
    ctx.mdiArea = nullptr;
    SetContext(ctx);
    area->closeAllSubWindows();
    // Delivers the pending deletes so the closed sub-windows are freed before the main window
    // goes.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

#include "test_views.moc"
