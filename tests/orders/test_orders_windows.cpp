// The order types and own points windows: what they list, what their actions store, and how
// they move the program's current order type and current point.
#include "browse/Context.h"
#include "browse/Hooks.h"
#include "core/Columns.h"
#include "core/CustomMessage.h"
#include "core/DictionaryEdit.h"
#include "core/StationId.h"
#include "orders/Registration.h"
#include "orders/TfmOwner.h"
#include "orders/TfmProviderZakazType.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestSession.h"
#include "tests/support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace zelvo;
using orders::TfmOwner;
using orders::TfmProviderZakazType;

namespace {

// Fixture for the order types and own points windows. It fixes the station id, so the owner
// window's GUID field has a known text.
class Orders : public test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        core::SetStationIdOverride(QStringLiteral("4D3C2B1A"));
    }
    void TearDown() override
    {
        // Cleared before the base teardown, so an editor hook set by one test can never fire in a
        // later one.
        core::SetDictionaryEditShownHook({});
        core::SetStationIdOverride(QString());
        WindowTest::TearDown();
    }

    template <class View>
    std::unique_ptr<View> create(int viewMode, bool allowEdit)
    {
        // The unique_ptr owns the window, so each test's windows are destroyed when the test ends.
        return std::unique_ptr<View>(browse::CreateView<View>(nullptr, viewMode, allowEdit, true));
    }

    // Shows a selection dialog modally; `pick` runs inside its loop.
    template <class View>
    int runModal(View& view, const std::function<void()>& pick)
    {
        // A zero-delay timer fires only once ShowModal's event loop is running, so pick acts on
        // the dialog while it is shown. Each pick in this file ends by choosing a row, and
        // ShowModal's return value is then checked.
        QTimer::singleShot(0, &view, pick);
        return view.ShowModal();
    }

    // Reads the model's FontRole for the row's first column. An unset font counts as not bold.
    static bool bold(TfmOwner& w, int row)
    {
        const QVariant f = w.dbgGrid->model()->index(row, 0).data(Qt::FontRole);
        return f.isValid() && f.value<QFont>().bold();
    }
};

// --- order types ----------------------------------------------------------------------------

TEST_F(Orders, OrderTypesAddRenameDeleteThroughTheEditor)
{
    // Working mode with editing allowed. The data holds two order types, and ids 0 and 1 are both
    // used in the next test, so the checks below expect the new type to get id 2.
    auto w = create<TfmProviderZakazType>(browse::vmWorking, true);
    w->qDataSet->fetchAll();
    ASSERT_EQ(w->qDataSet->rowCount(), 2);
    EXPECT_EQ(w->dbgGrid->columns()[0].fieldName, QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME"));
    EXPECT_EQ(w->dbgGrid->columns()[0].width, 348);
    EXPECT_EQ(w->dbgGrid->columns()[1].width, 87);

    // Stands in for the user: the one-row editor gets the new name and is saved at once.
    core::SetDictionaryEditShownHook([](core::TfmDictionaryEdit& e) {
        ASSERT_EQ(e.rows().size(), 1);
        EXPECT_EQ(e.rows()[0].caption->text(), QStringLiteral("Тип заявки"));
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Введите данные"));
        qobject_cast<QLineEdit*>(e.rows()[0].input)->setText(QStringLiteral("Акция"));
        e.btnSaveClick();
    });
    w->acAdd->trigger();
    // The generator numbered it; it is committed.
    EXPECT_EQ(
        committed(QStringLiteral("select count(*) from t_provider_zakaz_type where provider_zakaz_type_name = 'Акция' "
                                 "and provider_zakaz_type_id = 2"))
            .toInt(),
        1);
    // After the add, the window's dataset sits on the new row.
    EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME")).toString(), QStringLiteral("Акция"));

    core::SetDictionaryEditShownHook([](core::TfmDictionaryEdit& e) {
        qobject_cast<QLineEdit*>(e.rows()[0].input)->setText(QStringLiteral("Акция весенняя"));
        e.btnSaveClick();
    });
    w->acEdit->trigger();
    EXPECT_EQ(
        committed(QStringLiteral(
                      "select provider_zakaz_type_name from t_provider_zakaz_type where provider_zakaz_type_id = 2"))
            .toString(),
        QStringLiteral("Акция весенняя"));

    // Queues Yes for the delete confirmation, so the row goes without a real dialog. The
    // committed() check then shows the delete is already durable.
    dialogs::setNextAnswer(core::mrYes);
    w->acDel->trigger();
    EXPECT_EQ(committed(QStringLiteral("select count(*) from t_provider_zakaz_type where provider_zakaz_type_id = 2"))
                  .toInt(),
              0);
}

TEST_F(Orders, ChoosingAnOrderTypeMakesItTheCurrentOne)
{
    // The current type is set to 1 first. The select window must open on it, and choosing type 0
    // with Enter must replace both the current id and the current name.
    dm->ZakazTypeID = 1;
    auto w = create<TfmProviderZakazType>(browse::vmSelect, true);
    int startRow = -1;
    const int result = runModal(*w, [&] {
        startRow = w->qDataSet->recNo();
        EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID")).toInt(),
                  1); // starts on the current one
        EXPECT_TRUE(w->acSelect->isVisible());
        w->qDataSet->locate(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"), 0);
        QTest::keyClick(w->dbgGrid, Qt::Key_Return);
    });
    // A value of 0 or more proves that pick ran inside the modal loop.
    EXPECT_GE(startRow, 0);
    EXPECT_EQ(result, core::mrOk);
    EXPECT_EQ(dm->ZakazTypeID, 0);
    EXPECT_EQ(dm->ZakazTypeName, QStringLiteral("Основная"));
}

// --- own points -----------------------------------------------------------------------------

TEST_F(Orders, OwnPointsListWithoutTheOwnerAndTheDefaultInBold)
{
    // The owner window lists the points of owner 1000 without the owner itself. Point 1001 comes
    // first and is the one shown in bold.
    auto w = create<TfmOwner>(browse::vmWorking, true);
    w->qDataSet->fetchAll();
    ASSERT_EQ(w->qDataSet->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_NE(w->qDataSet->value(r, QStringLiteral("PARTNER_ID")).toInt(), 1000);
    EXPECT_EQ(w->qDataSet->value(0, QStringLiteral("PARTNER_ID")).toInt(), 1001);
    EXPECT_TRUE(bold(*w, 0));
    EXPECT_FALSE(bold(*w, 1));
    // The owner id and the station id set in SetUp are shown in read-only fields.
    EXPECT_EQ(w->edtProviderID->text(), QStringLiteral("1000"));
    EXPECT_EQ(w->edtGUID->text(), QStringLiteral("4D3C2B1A"));
    const char* fields[] = {"PARTNER_ID", "PARTNER_NAME", "PARTNER_ADDRESS", "PARTNER_PHONE", "PARTNER_EMAIL"};
    const int widths[] = {80, 216, 155, 137, 115};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w->dbgGrid->columns()[i].fieldName, QString::fromLatin1(fields[i]));
        EXPECT_EQ(w->dbgGrid->columns()[i].width, widths[i]);
    }
    // In working mode, add and default are offered and select is hidden.
    EXPECT_TRUE(w->acAdd->isVisible() && w->acAdd->isEnabled());
    EXPECT_TRUE(w->acDefault->isEnabled());
    EXPECT_FALSE(w->acSelect->isVisible());
}

TEST_F(Orders, DefaultMovesTheFlagTheBoldMarkAndTheCurrentPoint)
{
    auto w = create<TfmOwner>(browse::vmWorking, true);
    ASSERT_TRUE(w->qDataSet->locate(QStringLiteral("PARTNER_ID"), 1003));
    // Default moves bit_flag to the located point. The count check proves that exactly one point
    // of owner 1000 still has the flag.
    w->acDefault->trigger();
    EXPECT_EQ(value(QStringLiteral("select count(*) from t_partner where bit_flag = 1 and owner_id = 1000")).toInt(),
              1);
    EXPECT_EQ(value(QStringLiteral("select partner_id from t_partner where bit_flag = 1 and owner_id = 1000")).toInt(),
              1003);
    // All rows are fetched first, so the bold check covers every row and not only the first batch.
    w->qDataSet->fetchAll();
    for (int r = 0; r < w->qDataSet->rowCount(); ++r)
        EXPECT_EQ(bold(*w, r), w->qDataSet->value(r, QStringLiteral("PARTNER_ID")).toInt() == 1003) << r;
    EXPECT_EQ(dm->ClientID, 1003);
    // Row 2 is point 1003 in the list ordered 1001, 1002, 1003, so the current point's name comes
    // from that row.
    EXPECT_EQ(dm->ClientName, w->qDataSet->value(2, QStringLiteral("PARTNER_NAME")).toString());
    // Not committed by itself; the next commit of the shared transaction makes it the start point.
    EXPECT_EQ(
        committed(QStringLiteral("select partner_id from t_partner where bit_flag = 1 and owner_id = 1000")).toInt(),
        1001);
    // The shared transaction's commit makes the new flag durable. The start-point query, which
    // orders by bit_flag descending, then picks 1003.
    dm->IBTransaction.commitRetaining();
    EXPECT_EQ(committed(QStringLiteral("select first 1 partner_id from t_partner par where par.owner_id = 1000 and "
                                       "par.partner_id != 1000 order by bit_flag desc"))
                  .toInt(),
              1003);
}

TEST_F(Orders, ADefaultThatFailsHalfwayChangesNoFlag)
{
    auto w = create<TfmOwner>(browse::vmWorking, true);
    const QString flags =
        QStringLiteral("select list(partner_id) from t_partner where bit_flag = 1 and owner_id = 1000");
    // The list of flagged ids before the attempt, to compare after the failure.
    const QString before = value(flags).toString();
    // Another workstation is editing the last point, so its flag cannot be cleared now.
    db::Transaction other(t->db());
    other.start();
    db::ExecSQLText(t->db(), other, QStringLiteral("update t_partner set partner_phone = '1' where partner_id = 1003"));
    // Something else of this workstation waits uncommitted and must survive.
    db::ExecSQLText(dm->IBDatabase, dm->IBTransaction,
                    QStringLiteral("update t_partner set partner_phone = '2' where partner_id = 1002"));

    // The program's own uncommitted change to 1002 was made before this point. If the failure
    // rolled back the whole shared transaction, the phone check below would lose it.
    ASSERT_TRUE(w->qDataSet->locate(QStringLiteral("PARTNER_ID"), 1002));
    // Answers the single conflict message the failed action is expected to show.
    dialogs::setNextAnswer(core::mrOk);
    w->acDefault->trigger();
    ASSERT_EQ(dialogs::shownMessages().size(), 1);
    EXPECT_TRUE(dialogs::shownMessages().first().text.startsWith(QStringLiteral("Эти данные сейчас изменяет")))
        << dialogs::shownMessages().first().text.toStdString();
    // No flag moved and the current point is still 1001: the failed action left no partial change
    // behind.
    EXPECT_EQ(value(flags).toString(), before);
    EXPECT_EQ(value(QStringLiteral("select partner_phone from t_partner where partner_id = 1002")).toString(),
              QStringLiteral("2"));
    EXPECT_EQ(dm->ClientID, 1001);
    // Releasing the other transaction's lock on 1003 lets the same action succeed below, leaving
    // 1002 as the only flagged point.
    other.rollback();

    // Once the other workstation is done, the same action goes through.
    w->acDefault->trigger();
    EXPECT_EQ(value(flags).toString(), QStringLiteral("1002"));
}

TEST_F(Orders, SelectingAPointChangesTheCurrentPointButNotTheDefault)
{
    // The selection window is opened with editing off. Add, edit and delete are hidden, but
    // default stays enabled.
    dm->ClientID = 1002;
    auto w = create<TfmOwner>(browse::vmSelect, false);
    EXPECT_FALSE(w->acAdd->isVisible() || w->acEdit->isVisible() || w->acDel->isVisible());
    EXPECT_FALSE(w->acEdit->isEnabled());
    EXPECT_TRUE(w->acDefault->isEnabled());
    const int result = runModal(*w, [&] {
        EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PARTNER_ID")).toInt(), 1002); // starts on the current one
        w->qDataSet->locate(QStringLiteral("PARTNER_ID"), 1003);
        w->acSelect->trigger();
    });
    EXPECT_EQ(result, core::mrOk);
    EXPECT_EQ(dm->ClientID, 1003);
    EXPECT_EQ(dm->ClientName, w->qDataSet->fieldValue(QStringLiteral("PARTNER_NAME")).toString());
    // Selecting changes only the program's current point. The stored default flag stays on 1001.
    EXPECT_EQ(value(QStringLiteral("select partner_id from t_partner where bit_flag = 1 and owner_id = 1000")).toInt(),
              1001);
}

TEST_F(Orders, PointsAreEditedAndAddedThroughTheEditor)
{
    auto w = create<TfmOwner>(browse::vmWorking, true);
    ASSERT_TRUE(w->qDataSet->locate(QStringLiteral("PARTNER_ID"), 1002));
    // The point editor shows the five fields in this order. A height below 343 shows it shrank to
    // fit its rows.
    core::SetDictionaryEditShownHook([](core::TfmDictionaryEdit& e) {
        const QStringList captions = {QStringLiteral("Код клиента"), QStringLiteral("Наименование"),
                                      QStringLiteral("Адрес"), QStringLiteral("Телефон"),
                                      QStringLiteral("Адрес электронной почты")};
        ASSERT_EQ(e.rows().size(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(e.rows()[i].caption->text(), captions[i]);
        EXPECT_LT(e.height(), 343); // shrunk to its five rows
        qobject_cast<QLineEdit*>(e.inputFor(QStringLiteral("PARTNER_PHONE")))
            ->setText(QStringLiteral("+375 29 000-00-00"));
        e.btnSaveClick();
    });
    // In a working window Enter opens the editor on the current row, so the phone typed in the
    // hook is saved and committed.
    QTest::keyClick(w->dbgGrid, Qt::Key_Return); // Enter edits in a working window
    EXPECT_EQ(committed(QStringLiteral("select partner_phone from t_partner where partner_id = 1002")).toString(),
              QStringLiteral("+375 29 000-00-00"));

    // A point added here gets owner_id 1000, the window's owner, although the editor never shows
    // that field.
    core::SetDictionaryEditShownHook([](core::TfmDictionaryEdit& e) {
        qobject_cast<QLineEdit*>(e.inputFor(QStringLiteral("PARTNER_ID")))->setText(QStringLiteral("1010"));
        qobject_cast<QLineEdit*>(e.inputFor(QStringLiteral("PARTNER_NAME")))->setText(QStringLiteral("Аптека №10"));
        e.btnSaveClick();
    });
    w->acAdd->trigger();
    EXPECT_EQ(committed(QStringLiteral("select owner_id from t_partner where partner_id = 1010")).toInt(), 1000);
    EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PARTNER_NAME")).toString(), QStringLiteral("Аптека №10"));
}

// Pictures for a look by eye: ZELVO_SHOT_DIR=<folder> runs it.
TEST_F(Orders, Screenshots)
{
    // Runs only when the variable names a folder; otherwise the test is skipped.
    const QString shots = qEnvironmentVariable("ZELVO_SHOT_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "ZELVO_SHOT_DIR not set";
    QDir().mkpath(shots);
    // Several rounds of event processing let layout and painting finish before each grab.
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    auto w = create<TfmOwner>(browse::vmWorking, true);
    w->resize(780, 300);
    w->show();
    ASSERT_TRUE(w->qDataSet->locate(QStringLiteral("PARTNER_ID"), 1002));
    settle();
    w->grab().save(shots + QStringLiteral("/owner.png"));

    // Each hook grabs its dialog and rejects it, so nothing is saved while the pictures are taken.
    core::SetDictionaryEditShownHook([&](core::TfmDictionaryEdit& e) {
        settle();
        e.grab().save(shots + QStringLiteral("/editor.png"));
        e.reject();
    });
    w->acEdit->trigger();

    core::TfmColumns::SetShownHook([&](core::TfmColumns& c) {
        settle();
        c.grab().save(shots + QStringLiteral("/columns.png"));
        c.reject();
    });
    core::ShowColumnsWindow(w.get(), *w->dbgGrid, core::ColumnsFilePath(w.get(), *w->dbgGrid));
    // Cleared here because TearDown resets only the dictionary-edit hook.
    core::TfmColumns::SetShownHook({});

    auto types = create<TfmProviderZakazType>(browse::vmSelect, true);
    types->resize(480, 260);
    types->show();
    settle();
    types->grab().save(shots + QStringLiteral("/order_types.png"));
}

} // namespace
