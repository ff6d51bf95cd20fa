// The record editor and the column settings window against a real database: what is stored,
// what is rolled back, what the user sees, and the layout files they leave behind.
#include "browse/Context.h"
#include "browse/Hooks.h"
#include "browse/T_fmBase.h"
#include "core/Columns.h"
#include "core/CustomMessage.h"
#include "core/DictionaryEdit.h"
#include "core/Paths.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/grid/DataGrid.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace zelvo;

namespace {

// A second connection sees only what was committed.
QVariant committedValue(const QString& path, const QString& sql)
{
    // Each call opens its own connection and closes it before returning, so the read never shares
    // the fixture's transaction and cannot see changes that transaction has not committed.
    db::Database other;
    other.setDatabaseName(path);
    other.setUser(QStringLiteral("SYSDBA"));
    other.setPassword(QStringLiteral("masterkey"));
    other.open();
    db::Transaction tr(other);
    // The read-only transaction is committed before the connection closes, so nothing is left open
    // between calls.
    const QVariant v = db::SelectValue(other, tr, sql);
    tr.commit();
    other.close();
    return v;
}

// Writes through an independent connection and commits at once. To the fixture's data set this is
// another user changing a row that it still holds an older copy of.
void execOther(const QString& path, const QString& sql)
{
    db::Database other;
    other.setDatabaseName(path);
    other.setUser(QStringLiteral("SYSDBA"));
    other.setPassword(QStringLiteral("masterkey"));
    other.open();
    db::Transaction tr(other);
    db::ExecSQLText(other, tr, sql);
    tr.commit();
    other.close();
}

// Partners as a supplier settings list edits them: every kind of editor input on one row.
std::unique_ptr<db::DataSet> partnerSet(test::TestDb& t)
{
    // The set uses the fixture's connection and transaction. Values it posts count as stored only
    // once that transaction commits, which committedValue checks from outside.
    auto ds = std::make_unique<db::DataSet>(t.db(), t.tr());
    ds->setSelectSql(QStringLiteral(
        "select PARTNER_ID, PARTNER_NAME, PARTNER_SKIDKA, PRICE_SHOW_FLAG, PRICE_BG_COLOR, PARTNER_PHONE "
        "from T_PARTNER order by PARTNER_ID"));
    ds->setModifySql(QStringLiteral(
        "update T_PARTNER set PARTNER_NAME = :PARTNER_NAME, PARTNER_SKIDKA = :PARTNER_SKIDKA, PRICE_SHOW_FLAG = "
        ":PRICE_SHOW_FLAG, PRICE_BG_COLOR = :PRICE_BG_COLOR, PARTNER_PHONE = :PARTNER_PHONE where PARTNER_ID = "
        ":OLD_PARTNER_ID"));
    // refreshRecord uses this query to re-read one row by its id. The null-checkbox test relies on
    // it after changing the row with plain SQL.
    ds->setRefreshSql(QStringLiteral(
        "select PARTNER_ID, PARTNER_NAME, PARTNER_SKIDKA, PRICE_SHOW_FLAG, PRICE_BG_COLOR, PARTNER_PHONE "
        "from T_PARTNER where PARTNER_ID = :PARTNER_ID"));
    // Only fields given an editor mark become rows in the editor. PARTNER_ID and PARTNER_PHONE get
    // none, so the first test finds four rows although the query selects six columns.
    core::SetFieldEditorMark(*ds, QStringLiteral("PARTNER_NAME"), core::emPlain);
    core::SetFieldEditorMark(*ds, QStringLiteral("PARTNER_SKIDKA"), core::emPlain);
    core::SetFieldEditorMark(*ds, QStringLiteral("PRICE_SHOW_FLAG"), core::emCheckBox);
    core::SetFieldEditorMark(*ds, QStringLiteral("PRICE_BG_COLOR"), core::emColor);
    // These labels become the editor's captions. For the checkbox field the label is the
    // checkbox's own text, as the first test checks.
    core::SetFieldDisplayLabel(*ds, QStringLiteral("PARTNER_NAME"), QStringLiteral("Наименование"));
    core::SetFieldDisplayLabel(*ds, QStringLiteral("PARTNER_SKIDKA"), QStringLiteral("Скидка"));
    core::SetFieldDisplayLabel(*ds, QStringLiteral("PRICE_SHOW_FLAG"), QStringLiteral("Показывать"));
    core::SetFieldDisplayLabel(*ds, QStringLiteral("PRICE_BG_COLOR"), QStringLiteral("Цвет"));
    // Opened here so the fixture can locate partner 1 before any editor runs.
    ds->open();
    return ds;
}

// Runs the editor; `act` works on the shown window and must end it.
bool runEditor(db::DataSet& ds, int mode, const std::function<void(core::TfmDictionaryEdit&)>& act)
{
    // DictionaryEdit returns only after its window is closed, so the test acts through the shown
    // hook while the window is up. `ran` records whether the hook fired at all.
    bool ran = false;
    core::SetDictionaryEditShownHook([&](core::TfmDictionaryEdit& e) {
        ran = true;
        act(e);
    });
    const bool saved = core::DictionaryEdit(nullptr, ds, mode, QStringLiteral("Введите данные"));
    // The hook is cleared at once because the lambda holds `ran` and `act` by reference. A later
    // editor would otherwise call into this finished frame.
    core::SetDictionaryEditShownHook({});
    // A window that never appeared would still return false like a cancel, so this check catches
    // that case separately.
    EXPECT_TRUE(ran);
    return saved;
}

// Yields null when the field's input is not a QLineEdit, as for the checkbox and colour fields.
// Text and number inputs both pass.
QLineEdit* lineEdit(core::TfmDictionaryEdit& e, const char* field)
{
    return qobject_cast<QLineEdit*>(e.inputFor(QString::fromLatin1(field)));
}

class Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Scripted answers are cleared, and any question nobody scripted gets OK, so every box the
        // code raises is answered without user input.
        dialogs::resetAnswers();
        dialogs::setFallbackAnswer(core::mrOk);
        // A new TestDb is built for every test.
        t = std::make_unique<test::TestDb>(300);
        ds = partnerSet(*t);
        ASSERT_TRUE(ds->locate(QStringLiteral("PARTNER_ID"), 1)); // a supplier: colour -1
    }
    void TearDown() override
    {
        // The data set goes first because it uses the connection and transaction owned by t.
        ds.reset();
        t.reset();
        dialogs::resetAnswers();
    }
    std::unique_ptr<test::TestDb> t;
    std::unique_ptr<db::DataSet> ds;
};

TEST_F(Editor, BuildsMarkedFieldsInOrderWithTheirInputsAndShrinks)
{
    runEditor(*ds, core::demEdit, [](core::TfmDictionaryEdit& e) {
        ASSERT_EQ(e.rows().size(), 4);
        const char* order[] = {"PARTNER_NAME", "PARTNER_SKIDKA", "PRICE_SHOW_FLAG", "PRICE_BG_COLOR"};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(e.rows()[i].field, QString::fromLatin1(order[i]));
        EXPECT_EQ(e.rows()[0].caption->text(), QStringLiteral("Наименование"));
        // Layout origin: the caption starts at (10,10) and the input column starts at x 170. A
        // text field gets a 300-wide input and a double gets a 150-wide number input.
        EXPECT_EQ(e.rows()[0].caption->x(), 10);
        EXPECT_EQ(e.rows()[0].caption->y(), 10);
        EXPECT_EQ(e.rows()[0].input->x(), 170);
        EXPECT_EQ(e.rows()[0].input->width(), 300); // text
        EXPECT_EQ(e.rows()[1].input->width(), 150); // double: number input
        auto* check = qobject_cast<QCheckBox*>(e.rows()[2].input);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), QStringLiteral("Показывать"));
        auto* colour = qobject_cast<core::TColorBox*>(e.rows()[3].input);
        ASSERT_NE(colour, nullptr);
        // A stored -1 shows as None. Taking Default is what turns the highlight off. The colour
        // box is left out of the Tab chain.
        EXPECT_EQ(colour->currentText(), QStringLiteral("None")); // -1
        EXPECT_EQ(colour->toolTip(), QStringLiteral("Для отмены подсветки выберите Default"));
        EXPECT_FALSE(colour->focusPolicy() & Qt::TabFocus);
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(e.rows()[i].caption->y(), e.rows()[i - 1].input->geometry().bottom() + 1 + 10);
        // The window is sized to its rows: the last caption's y, plus the save button's height,
        // plus 41. This stays under 343, and the width comes out at 511.
        EXPECT_EQ(e.height(), e.rows()[3].caption->y() + e.btnSave->height() + 41);
        EXPECT_LT(e.height(), 343);
        EXPECT_EQ(e.width(), 511);
        // reject closes without saving, which ends the editor as runEditor requires.
        e.reject();
    });
}

TEST_F(Editor, SaveStoresAndCommitsTheValues)
{
    const bool saved = runEditor(*ds, core::demEdit, [](core::TfmDictionaryEdit& e) {
        lineEdit(e, "PARTNER_NAME")->setText(QStringLiteral("Новое имя"));
        // The comma-separated "12,5" comes back from the database as 12.5, so the number input
        // takes a comma as the decimal separator.
        lineEdit(e, "PARTNER_SKIDKA")->setText(QStringLiteral("12,5"));
        qobject_cast<QCheckBox*>(e.inputFor(QStringLiteral("PRICE_SHOW_FLAG")))->setChecked(false);
        // The colour value 0x0000FF is stored as the plain integer 255.
        qobject_cast<core::TColorBox*>(e.inputFor(QStringLiteral("PRICE_BG_COLOR")))->setColorValue(0x0000FF);
        // A real mouse click, rather than btnSaveClick, also covers the button's connection to the
        // save handler.
        QTest::mouseClick(e.btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(saved);
    // After a save the set is back in Browse and the values can be seen from a second connection,
    // so the editor has committed them.
    EXPECT_EQ(ds->state(), db::DataSet::Browse);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("PARTNER_NAME")).toString(), QStringLiteral("Новое имя"));
    EXPECT_EQ(
        committedValue(t->path(), QStringLiteral("select PARTNER_NAME from T_PARTNER where PARTNER_ID = 1")).toString(),
        QStringLiteral("Новое имя"));
    EXPECT_DOUBLE_EQ(
        committedValue(t->path(), QStringLiteral("select PARTNER_SKIDKA from T_PARTNER where PARTNER_ID = 1"))
            .toDouble(),
        12.5);
    EXPECT_EQ(
        committedValue(t->path(), QStringLiteral("select PRICE_SHOW_FLAG from T_PARTNER where PARTNER_ID = 1")).toInt(),
        0);
    EXPECT_EQ(
        committedValue(t->path(), QStringLiteral("select PRICE_BG_COLOR from T_PARTNER where PARTNER_ID = 1")).toInt(),
        255);
}

TEST_F(Editor, CancelLeavesTheRowAsTheDatabaseHasIt)
{
    // Someone else changed the row meanwhile: after the editor the list shows the stored row.
    execOther(t->path(), QStringLiteral("update T_PARTNER set PARTNER_PHONE = '111' where PARTNER_ID = 1"));
    const QString before = ds->fieldValue(QStringLiteral("PARTNER_NAME")).toString();
    const bool saved = runEditor(*ds, core::demEdit, [](core::TfmDictionaryEdit& e) {
        lineEdit(e, "PARTNER_NAME")->setText(QStringLiteral("Не сохранять"));
        // Escape cancels the editor, and the typed name must go with it.
        QTest::keyClick(&e, Qt::Key_Escape);
    });
    EXPECT_FALSE(saved);
    EXPECT_EQ(ds->state(), db::DataSet::Browse);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("PARTNER_NAME")).toString(), before);
    // After the cancel the row shows the other connection's phone. So the set ends with the stored
    // row, not just its own pre-edit copy.
    EXPECT_EQ(ds->fieldValue(QStringLiteral("PARTNER_PHONE")).toString(), QStringLiteral("111"));
    EXPECT_EQ(
        committedValue(t->path(), QStringLiteral("select PARTNER_NAME from T_PARTNER where PARTNER_ID = 1")).toString(),
        before);
}

TEST_F(Editor, NullCheckBoxIsStoredAsZeroAndColourDefaultAsMinusOne)
{
    // This runs on the fixture's own transaction. commitRetaining commits it while keeping the
    // transaction usable for the data set, and refreshRecord then loads the new values into the
    // current row.
    db::ExecSQLText(
        t->db(), t->tr(),
        QStringLiteral("update T_PARTNER set PRICE_SHOW_FLAG = null, PRICE_BG_COLOR = 255 where PARTNER_ID = 1"));
    t->tr().commitRetaining();
    ds->refreshRecord();
    const bool saved = runEditor(*ds, core::demEdit, [](core::TfmDictionaryEdit& e) {
        auto* colour = qobject_cast<core::TColorBox*>(e.inputFor(QStringLiteral("PRICE_BG_COLOR")));
        // The stored 255 shows as Red, so the low byte of the colour value is the red part.
        EXPECT_EQ(colour->currentText(), QStringLiteral("Red"));
        // Picking Default is stored as -1, the same value partner 1 had before.
        colour->setCurrentIndex(colour->findText(QStringLiteral("Default")));
        // btnSaveClick runs the save handler directly, with no mouse event involved.
        e.btnSaveClick();
    });
    EXPECT_TRUE(saved);
    const QVariant flag =
        committedValue(t->path(), QStringLiteral("select PRICE_SHOW_FLAG from T_PARTNER where PARTNER_ID = 1"));
    // The checkbox was never touched, yet a null flag is saved as 0, not kept as null.
    EXPECT_FALSE(flag.isNull());
    EXPECT_EQ(flag.toInt(), 0);
    EXPECT_EQ(
        committedValue(t->path(), QStringLiteral("select PRICE_BG_COLOR from T_PARTNER where PARTNER_ID = 1")).toInt(),
        -1);
}

TEST_F(Editor, AFailedPostKeepsTheRowInEditingUntilCorrected)
{
    int attempts = 0;
    const bool saved = runEditor(*ds, core::demEdit, [&](core::TfmDictionaryEdit& e) {
        // PARTNER_NAME is NOT NULL in the table, so the post of an empty name fails in the
        // database.
        lineEdit(e, "PARTNER_NAME")->clear(); // NOT NULL
        e.btnSaveClick();
        ++attempts;
        // A failed post leaves the window open and the set in Edit with the user's values. The
        // error is shown in the plain box, not a custom message.
        EXPECT_TRUE(e.isVisible());
        EXPECT_EQ(ds->state(), db::DataSet::Edit);
        ASSERT_FALSE(dialogs::shownMessages().isEmpty());
        EXPECT_TRUE(dialogs::shownMessages().last().plainBox); // the standard error box
        lineEdit(e, "PARTNER_NAME")->setText(QStringLiteral("Исправлено"));
        // The second save, with a valid name, succeeds and closes the window. That is why the hook
        // returns and runEditor reports saved.
        e.btnSaveClick();
        ++attempts;
    });
    // Two attempts confirm that both saves ran inside one showing of the window.
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(saved);
    EXPECT_EQ(
        committedValue(t->path(), QStringLiteral("select PARTNER_NAME from T_PARTNER where PARTNER_ID = 1")).toString(),
        QStringLiteral("Исправлено"));
}

TEST_F(Editor, EnterAndArrowsWalkTheInputs)
{
    runEditor(*ds, core::demEdit, [](core::TfmDictionaryEdit& e) {
        // Key presses are sent to whatever has focus, so the window is activated and events are
        // processed before the focus widget is read.
        e.activateWindow();
        QWidget* name = e.rows()[0].input;
        name->setFocus();
        QApplication::processEvents();
        // Return and Down move focus to the next row's input, and Up moves it back one row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), e.rows()[1].input);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), e.rows()[2].input);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        EXPECT_EQ(QApplication::focusWidget(), e.rows()[1].input);
        EXPECT_TRUE(e.isVisible()); // Enter in an input never saves
        e.reject();
    });
}

// --- column settings ----------------------------------------------------------------------------

class TfmColTest : public browse::T_fmBase {
    Q_OBJECT
public:
    // A browse view with three built-in grid columns (code, name, phone). Its tag becomes part of
    // the layout file name, so views of this class with different tags keep separate files.
    TfmColTest(QWidget* owner, int tag = 0) : T_fmBase(owner, 1, true, true, browse::wsNormal)
    {
        setTag(tag);
        // select * gives the data set more fields than the three grid columns. The show-all test
        // depends on that gap.
        qDataSet->setSelectSql(QStringLiteral("select * from T_PARTNER where (0=0) order by PARTNER_ID"));
        dbgGrid->setColumns({grid::ColumnDef(QStringLiteral("PARTNER_ID"), QStringLiteral("Код"), 60),
                             grid::ColumnDef(QStringLiteral("PARTNER_NAME"), QStringLiteral("Наименование"), 200),
                             grid::ColumnDef(QStringLiteral("PARTNER_PHONE"), QStringLiteral("Телефон"), 120)});
    }
};

class Columns : public ::testing::Test {
protected:
    // Suite-wide setup: one TestDb becomes the browse context, and the browse layer's show and
    // restore hooks are sent to core's settings window and layout loader. Both use the file name
    // built from the form and its grid.
    static void SetUpTestSuite()
    {
        // Qt's test mode points QStandardPaths at test locations instead of the user's own.
        QStandardPaths::setTestModeEnabled(true);
        t = new test::TestDb(300);
        browse::Context ctx;
        ctx.database = &t->db();
        ctx.transaction = &t->tr();
        browse::SetContext(ctx);
        browse::SetShowColumnsSettings([](QWidget* form, grid::DataGrid& grid) {
            core::ShowColumnsWindow(form, grid, browse::ColumnsFileName(form, grid));
        });
        browse::SetRestoreColumnsSettings([](QWidget* form, grid::DataGrid& grid) {
            core::RestoreGridLayout(grid, browse::ColumnsFileName(form, grid));
        });
    }
    static void TearDownTestSuite()
    {
        // The context is cleared before the database it points to is deleted.
        browse::SetContext({});
        delete t;
    }
    void SetUp() override
    {
        // Settings and core's program directory point into a new temporary folder for each test,
        // so files written by one test are not seen by the next.
        dir = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->filePath(QStringLiteral("settings")));
        core::SetProgramDirForTests(dir->path());
        dialogs::resetAnswers();
    }
    void TearDown() override
    {
        // Hooks and the font chooser are reset so that no lambda from this test runs in a later
        // one.
        core::TfmColumns::SetShownHook({});
        core::TfmColumns::SetFontChooser({});
        core::SetProgramDirForTests(QString());
        dialogs::resetAnswers();
    }
    static std::unique_ptr<TfmColTest> open(int tag = 0)
    {
        // CreateView goes through the browse layer, which calls the restore hook. So opening a
        // view loads any layout file already saved for it.
        return std::unique_ptr<TfmColTest>(browse::CreateView<TfmColTest>(nullptr, tag));
    }
    // Opens the settings window on the view's grid; `act` must close it. False when it did not open.
    static bool settings(TfmColTest& view, const std::function<void(core::TfmColumns&)>& act)
    {
        // Same pattern as runEditor. `shown` stays false when the window refuses to open, as it
        // does with a damaged file.
        bool shown = false;
        core::TfmColumns::SetShownHook([&](core::TfmColumns& w) {
            shown = true;
            act(w);
        });
        core::ShowColumnsWindow(&view, *view.dbgGrid, browse::ColumnsFileName(&view, *view.dbgGrid));
        core::TfmColumns::SetShownHook({});
        return shown;
    }
    // Layout files live in ColumnsDir and are named class_tag_grid.col, for example
    // TfmColTest_0_dbgGrid.col.
    static QString file(const char* name) { return QDir(core::ColumnsDir()).filePath(QString::fromLatin1(name)); }

    static test::TestDb* t;
    std::unique_ptr<QTemporaryDir> dir;
};
test::TestDb* Columns::t = nullptr;

TEST_F(Columns, FirstOpenShowsBuiltInColumnsAndCreatesTheFolder)
{
    auto view = open();
    // A first open creates the columns folder but writes no file, and the three built-in columns
    // remain.
    EXPECT_TRUE(QFileInfo(core::ColumnsDir()).isDir());
    EXPECT_FALSE(QFileInfo::exists(file("TfmColTest_0_dbgGrid.col")));
    ASSERT_EQ(view->dbgGrid->columnCount(), 3);
    EXPECT_EQ(view->dbgGrid->columns()[1].title, QStringLiteral("Наименование"));
}

TEST_F(Columns, SavedLayoutComesBackOnTheNextOpen)
{
    {
        auto view = open();
        // These changes go straight into the grid before the window opens. The window's rows
        // follow the grid's order, so row 0 is phone, row 1 is code and row 2 is name.
        view->dbgGrid->moveColumn(2, 0);       // phone first
        view->dbgGrid->setColumnWidth(1, 150); // name narrower
        // Stands in for the font dialog: every request returns the current font at 14 points and
        // bold.
        core::TfmColumns::SetFontChooser([](QWidget*, const QFont& f) {
            QFont big(f);
            big.setPointSize(14);
            big.setBold(true);
            return std::optional<QFont>(big);
        });
        EXPECT_TRUE(settings(*view, [](core::TfmColumns& w) {
            EXPECT_EQ(w.windowTitle(), QStringLiteral("Настройка столбцов - ") +
                                           QDir::toNativeSeparators(QFileInfo(w.fileName()).absoluteFilePath()));
            ASSERT_EQ(w.rows().size(), 3);
            EXPECT_EQ(w.rows()[0].field, QStringLiteral("PARTNER_PHONE"));
            EXPECT_EQ(w.rows()[0].edtTitle->toolTip(), QStringLiteral("PARTNER_PHONE"));
            // Each row's title editor shows the field name as its tooltip and is 250 wide.
            EXPECT_EQ(w.rows()[0].edtTitle->width(), 250);
            w.rows()[0].cbxVisible->setChecked(false);               // hide the phone
            w.rows()[2].edtTitle->setText(QStringLiteral("Аптека")); // rename the name
            // 0x00FFFF turns the title editor's background yellow. This follows the same byte
            // order that showed 255 as Red.
            w.rows()[2].cbColor->setColorValue(0x00FFFF);            // yellow
            EXPECT_EQ(w.rows()[2].edtTitle->palette().color(QPalette::Base), QColor(Qt::yellow));
            // Requests a font for row 1, the code column, and gets the big bold font from the
            // chooser above.
            w.RowFontClick(1); // code: big bold
            // Save writes the file and closes the window, which is what settings requires of
            // `act`.
            w.acSave->trigger();
        }));
        EXPECT_TRUE(QFileInfo::exists(file("TfmColTest_0_dbgGrid.col")));
    }
    auto view = open();
    grid::DataGrid& g = *view->dbgGrid;
    const grid::Columns cols = g.columns();
    ASSERT_EQ(cols.size(), 3);
    EXPECT_EQ(cols[0].fieldName, QStringLiteral("PARTNER_PHONE"));
    EXPECT_FALSE(cols[0].visible);
    EXPECT_EQ(cols[1].fieldName, QStringLiteral("PARTNER_ID"));
    ASSERT_TRUE(cols[1].font.has_value());
    EXPECT_TRUE(cols[1].font->bold());
    EXPECT_EQ(cols[2].title, QStringLiteral("Аптека"));
    EXPECT_EQ(cols[2].color, QColor(Qt::yellow));
    EXPECT_EQ(cols[2].width, 150);
    // The grid's own font takes the largest column font, which here is the 14-point code column.
    EXPECT_EQ(g.font().pointSize(), 14); // the largest column font
}

TEST_F(Columns, ApplyChangesTheGridButKeepsTheWindowAndTheFile)
{
    auto view = open();
    EXPECT_TRUE(settings(*view, [](core::TfmColumns& w) {
        w.rows()[1].cbxVisible->setChecked(false);
        // Apply pushes the rows into the grid but leaves the window open. Close then ends it
        // without writing any file.
        w.acApply->trigger();
        EXPECT_TRUE(w.isVisible());
        w.acClose->trigger();
    }));
    EXPECT_FALSE(view->dbgGrid->isColumnVisible(1));
    EXPECT_FALSE(QFileInfo::exists(file("TfmColTest_0_dbgGrid.col")));
}

TEST_F(Columns, DefaultDeletesTheFileAndTheNextOpenIsBuiltIn)
{
    {
        auto view = open();
        settings(*view, [](core::TfmColumns& w) {
            w.rows()[0].cbxVisible->setChecked(false);
            w.acSave->trigger();
        });
    }
    {
        auto view = open();
        EXPECT_FALSE(view->dbgGrid->isColumnVisible(0));
        // The attention message that follows Default is answered OK.
        dialogs::setNextAnswer(core::mrOk);
        settings(*view, [](core::TfmColumns& w) { w.acDefault->trigger(); });
        ASSERT_FALSE(dialogs::shownMessages().isEmpty());
        EXPECT_EQ(dialogs::shownMessages().last().text,
                  QStringLiteral("Настройки по умолчанию вступят в силу при следующем открытии данной формы."));
        EXPECT_EQ(dialogs::shownMessages().last().kind, core::mkAttention);
        // Default deletes the file but leaves the open grid as it is, so the change appears only
        // when the view is opened again.
        EXPECT_FALSE(view->dbgGrid->isColumnVisible(0)); // until the window is opened again
    }
    EXPECT_FALSE(QFileInfo::exists(file("TfmColTest_0_dbgGrid.col")));
    auto view = open();
    EXPECT_TRUE(view->dbgGrid->isColumnVisible(0));
}

TEST_F(Columns, AColumnWithoutItsFieldIsADamagedFile)
{
    // The layout names a field that the view's query does not return.
    grid::ColumnLayout layout;
    layout.columns = {grid::ColumnDef(QStringLiteral("PARTNER_ID"), QString(), 60),
                      grid::ColumnDef(QStringLiteral("NO_SUCH_FIELD"), QStringLiteral("Нет"), 60)};
    QDir().mkpath(core::ColumnsDir());
    ASSERT_TRUE(grid::saveLayoutFile(file("TfmColTest_0_dbgGrid.col"), layout));
    auto view = open();
    dialogs::setNextAnswer(core::mrOk);
    // On such a file the window reports damage, deletes the file and never appears. The hook is
    // not called, so the reject never runs and settings returns false.
    EXPECT_FALSE(settings(*view, [](core::TfmColumns& w) { w.reject(); }));
    EXPECT_FALSE(QFileInfo::exists(file("TfmColTest_0_dbgGrid.col")));
    ASSERT_FALSE(dialogs::shownMessages().isEmpty());
    EXPECT_EQ(dialogs::shownMessages().last().text,
              QStringLiteral("Файл настроек колонок поврежден. При следующем открытии формы будут применены "
                             "настройки по умолчанию."));
    EXPECT_EQ(dialogs::shownMessages().last().kind, core::mkAttention);
}

TEST_F(Columns, AnUnreadableFileIsReportedAndTheBuiltInColumnsStay)
{
    QDir().mkpath(core::ColumnsDir());
    QFile f(file("TfmColTest_0_dbgGrid.col"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // These bytes are not a layout, so restoring it on open fails. The fallback OK answers the
    // error box, and the view keeps its built-in columns.
    f.write("not a layout");
    f.close();
    dialogs::setFallbackAnswer(core::mrOk);
    auto view = open();
    ASSERT_EQ(view->dbgGrid->columnCount(), 3);
    EXPECT_EQ(view->dbgGrid->columns()[1].fieldName, QStringLiteral("PARTNER_NAME"));
    ASSERT_FALSE(dialogs::shownMessages().isEmpty());
    EXPECT_TRUE(dialogs::shownMessages().last().plainBox);
}

TEST_F(Columns, ShowAllAddsTheRemainingFieldsOnlyAfterYes)
{
    auto view = open();
    const bool wasOpen = view->qDataSet->isOpen();
    // Answering No to the warning leaves both the rows and the grid at three columns.
    dialogs::setNextAnswer(core::mrNo);
    settings(*view, [](core::TfmColumns& w) {
        w.acShowAll->trigger();
        EXPECT_EQ(w.rows().size(), 3);
        w.reject();
    });
    EXPECT_EQ(view->dbgGrid->columnCount(), 3);
    EXPECT_EQ(dialogs::shownMessages().last().text,
              QStringLiteral("ВНИМАНИЕ!!!\nДанная операция должна выполняться только опытным пользователем.\n"
                             "Все равно продолжить?"));
    EXPECT_EQ(dialogs::shownMessages().last().kind, core::mkConfirmation);

    dialogs::setNextAnswer(core::mrYes);
    // With select *, fieldCount is the number of rows and columns that Show all should produce.
    const int fields = view->qDataSet->fieldCount();
    settings(*view, [&](core::TfmColumns& w) {
        w.acShowAll->trigger();
        EXPECT_EQ(w.rows().size(), fields);
        w.reject();
    });
    ASSERT_EQ(view->dbgGrid->columnCount(), fields);
    for (int c = 3; c < fields; ++c)
        EXPECT_LE(view->dbgGrid->columnWidth(c), 200) << c;
    EXPECT_GE(view->dbgGrid->columnOfField(QStringLiteral("PARTNER_SKIDKA")), 3);
    // Show all leaves the view's query in the open or closed state it found it in.
    EXPECT_EQ(view->qDataSet->isOpen(), wasOpen);
}

TEST_F(Columns, ShowAllOnAClosedQueryLeavesItClosed)
{
    auto view = open();
    view->qDataSet->close();
    grid::DataGrid g;
    db::DataSet never(t->db(), t->tr());
    // This set is never opened, yet Show all still finds its three fields and gives the grid three
    // columns.
    never.setSelectSql(QStringLiteral("select PARTNER_ID, PARTNER_NAME, OWNER_ID from T_PARTNER"));
    g.setObjectName(QStringLiteral("dbgNever"));
    g.setDataSet(&never);
    g.setColumns({grid::ColumnDef(QStringLiteral("PARTNER_ID"), QString(), 60)});
    dialogs::setNextAnswer(core::mrYes);
    bool shown = false;
    core::TfmColumns::SetShownHook([&](core::TfmColumns& w) {
        shown = true;
        w.acShowAll->trigger();
        w.reject();
    });
    // ColumnsFilePath builds the path from a class name, a tag and the grid's object name, so no
    // form is needed and null is passed.
    core::ShowColumnsWindow(nullptr, g, core::ColumnsFilePath(QStringLiteral("TfmNever"), 0, g.objectName()));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(never.isOpen());
    EXPECT_EQ(g.columnCount(), 3);
}

TEST_F(Columns, TwoTagsOfOneClassKeepTwoFiles)
{
    // Tag 0 hides row 0 (code) and tag 7 hides row 2 (phone). Each save goes to its own file.
    for (int tag : {0, 7}) {
        auto view = open(tag);
        settings(*view, [tag](core::TfmColumns& w) {
            w.rows()[tag == 0 ? 0 : 2].cbxVisible->setChecked(false);
            w.acSave->trigger();
        });
    }
    EXPECT_TRUE(QFileInfo::exists(file("TfmColTest_0_dbgGrid.col")));
    EXPECT_TRUE(QFileInfo::exists(file("TfmColTest_7_dbgGrid.col")));
    // Both views are open at the same time, and each restores only from its own file.
    auto zero = open(0);
    auto seven = open(7);
    EXPECT_FALSE(zero->dbgGrid->isColumnVisible(0));
    EXPECT_TRUE(zero->dbgGrid->isColumnVisible(2));
    EXPECT_TRUE(seven->dbgGrid->isColumnVisible(0));
    EXPECT_FALSE(seven->dbgGrid->isColumnVisible(2));
}

TEST_F(Columns, FrozenColumnsSurviveOnlyWithEnoughColumns)
{
    db::DataSet ds(t->db(), t->tr());
    ds.setSelectSql(QStringLiteral("select * from T_PARTNER"));
    const QString path = core::ColumnsFilePath(QStringLiteral("TfmFrozen"), 0, QStringLiteral("dbgGrid"));
    struct Case {
        int savedColumns;
        int frozenAfter;
    };
    // Each case saves a layout with that many columns, then restores it onto a three-column grid
    // with 2 frozen columns. The frozen count survives only if the file has at least 2 columns: 1
    // column gives 0 frozen, while 2 or 3 columns keep 2.
    for (const Case c : {Case{1, 0}, Case{2, 2}, Case{3, 2}}) {
        grid::ColumnLayout layout;
        for (int i = 0; i < c.savedColumns; ++i)
            layout.columns.push_back(grid::ColumnDef(i == 0   ? QStringLiteral("PARTNER_ID")
                                                     : i == 1 ? QStringLiteral("PARTNER_NAME")
                                                              : QStringLiteral("OWNER_ID"),
                                                     QString(), 60));
        // The layout file is written again for each case, so every restore reads only that case's
        // columns.
        ASSERT_TRUE(grid::saveLayoutFile(path, layout));
        grid::DataGrid g;
        g.setDataSet(&ds);
        g.setColumns({grid::ColumnDef(QStringLiteral("PARTNER_ID"), QString(), 60),
                      grid::ColumnDef(QStringLiteral("PARTNER_NAME"), QString(), 60),
                      grid::ColumnDef(QStringLiteral("PARTNER_PHONE"), QString(), 60)});
        g.setFrozenColumns(2);
        EXPECT_TRUE(core::RestoreGridLayout(g, path));
        // Restoring replaces the grid's columns with the saved ones, so the count follows the
        // file, not the grid's three.
        EXPECT_EQ(g.columnCount(), c.savedColumns);
        EXPECT_EQ(g.frozenColumns(), c.frozenAfter) << c.savedColumns;
    }
}

} // namespace

#include "test_editor_columns.moc"
