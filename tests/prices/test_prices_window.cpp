// The consolidated price list and the per-point order dialog on real databases: what the grid
// shows, both ways of ordering, the order context, the filters and the keys.
#include "browse/Context.h"
#include "browse/Hooks.h"
#include "core/CustomMessage.h"
#include "core/IniFile.h"
#include "core/ParamStore.h"
#include "orders/TfmProviderZakazForAll.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/DisplayFormat.h"
#include "prices/TfmPartnerInfo.h"
#include "prices/TfmPriceDetail.h"
#include "prices/TfmVendor.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestSession.h"
#include "tests/support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace zelvo;
using orders::TfmProviderZakazForAll;
using prices::TfmPriceDetail;

namespace {

const QString kCount = QStringLiteral("PROVIDER_ZAKAZ_COUNT");

// A number as the grid shows it: with the display's decimal separator.
QString number(QString text)
{
    // Lets expectations be written with a point: under a display locale whose separator is a
    // comma, "89.99" becomes "89,99". The same test then holds whatever separator the grid uses.
    return text.replace(QLatin1Char('.'), grid::displayLocale().decimalSeparator);
}

class PriceWindow : public test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Lines that sort first, of known suppliers, prices and colours.
        exec(QStringLiteral("update t_partner set partner_skidka = 10 where partner_id = 1"));
        exec(QStringLiteral("update t_partner set partner_skidka = 0 where partner_id = 2"));
        line(1, QStringLiteral("0001"), QStringLiteral("0001 Красный"), 99.99, 255);
        line(2, QStringLiteral("0002"), QStringLiteral("0002 Обычный"), 10, 0);
        // commitRetaining makes the fixture's lines visible to the separate transactions some
        // tests open, while the window's transaction stays usable.
        dm->IBTransaction.commitRetaining();
    }
    // Inserts a price line for a supplier, always in group 901 with type 'Тестовые'. The first
    // test expects bitFlag, stored in bit_flag, to decide the row's background.
    void line(int partner, const QString& code, const QString& name, double price, int bitFlag)
    {
        exec(QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price, bit_flag, "
                            "product_group_id, product_type_name) values (%1, '%2', '%3', %4, %5, 901, 'Тестовые')")
                 .arg(partner)
                 .arg(code, name)
                 .arg(price)
                 .arg(bitFlag));
    }
    int priceId(const QString& code)
    {
        // Finds the line by product code, so the code must be unique in t_price for the helper to
        // return the intended id.
        return value(QStringLiteral("select price_id from t_price where product_code = '%1'").arg(code)).toInt();
    }
    void order(const QString& code, int point, double count, int type = 0)
    {
        // Places an order of count for the line at a point through pr_provider_zakaz_insert, with
        // type 0 unless given. The all-or-none test expects a second call for the same point to
        // leave the quantity at the new count rather than add to it.
        exec(QStringLiteral("execute procedure pr_provider_zakaz_insert(%1, null, %2, %3, 1000, %4)")
                 .arg(priceId(code))
                 .arg(count)
                 .arg(type)
                 .arg(point));
    }
    double ordered(const QString& code, int point)
    {
        // Sums only detail lines whose head is the point's current order (flag 1) of type 0, so
        // type-1 orders and non-current heads are left out. The cases expecting 0 rely on a sum
        // over no matching line reading as 0.
        return value(
                   QStringLiteral("select sum(d.provider_zakaz_count) from t_provider_zakaz_detail d join "
                                  "t_provider_zakaz_head h on h.provider_zakaz_head_id = d.provider_zakaz_head_id "
                                  "where d.price_id = %1 and h.from_partner_id = %2 and h.provider_zakaz_current_flag "
                                  "= 1 and h.provider_zakaz_type_id = 0")
                       .arg(priceId(code))
                       .arg(point))
            .toDouble();
    }

    std::unique_ptr<TfmPriceDetail> open()
    {
        // Opens the window as a working top-level window. The unique_ptr destroys it at the end of
        // the test, or at the end of the loop pass that opened it.
        return std::unique_ptr<TfmPriceDetail>(
            browse::CreateView<TfmPriceDetail>(nullptr, browse::vmWorking, false, false, browse::wsNormal));
    }
    static QModelIndex cell(TfmPriceDetail& w, int row, const QString& field)
    {
        // Maps a field name to its grid column, so tests never depend on column positions.
        return w.dbgGrid->model()->index(row, w.dbgGrid->columnOfField(field));
    }
    static QString text(TfmPriceDetail& w, int row, const QString& field)
    {
        // DisplayRole gives the text as the user sees it, formatting included, which is why
        // expected numbers go through number().
        return cell(w, row, field).data(Qt::DisplayRole).toString();
    }
    static int rowOf(TfmPriceDetail& w, const QString& code)
    {
        // The data set reads rows as they are needed, so everything is fetched first; otherwise a
        // line past the part already read would give -1.
        w.qDataSet->fetchAll();
        for (int r = 0; r < w.qDataSet->rowCount(); ++r)
            if (w.qDataSet->value(r, QStringLiteral("PRODUCT_CODE")).toString() == code)
                return r;
        return -1;
    }
};

} // namespace

TEST_F(PriceWindow, ShowsTheDiscountedPriceAndPaintsLinesInTheirColour)
{
    auto w = open();
    // The two lines the fixture inserted must be there, with 0001 first.
    ASSERT_GE(w->qDataSet->rowCount(), 2);
    EXPECT_EQ(w->qDataSet->value(0, QStringLiteral("PRODUCT_CODE")).toString(), QStringLiteral("0001"));
    // Partner 1's discount turns 99.99 into the 89.99 shown as discounted, while the list price
    // column keeps 99.99.
    EXPECT_EQ(text(*w, 0, QStringLiteral("PRODUCT_PRICE_SKIDKA")), number(QStringLiteral("89.99")));
    EXPECT_EQ(text(*w, 0, QStringLiteral("PRODUCT_PRICE")), number(QStringLiteral("99.99")));
    // The line stored with bit_flag 255 is expected red on both the name and the id cell; the
    // flag-0 line gets no background colour at all.
    EXPECT_EQ(cell(*w, 0, QStringLiteral("PRODUCT_NAME")).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(cell(*w, 0, QStringLiteral("PRICE_ID")).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_FALSE(cell(*w, 1, QStringLiteral("PRODUCT_NAME")).data(Qt::BackgroundRole).value<QColor>().isValid());
    // The caption names the first line's supplier and its list's date.
    EXPECT_TRUE(w->windowTitle().startsWith(w->qDataSet->value(0, QStringLiteral("PARTNER_NAME")).toString() +
                                            QStringLiteral(" от ")));
    // Without the ini setting for per-partner columns the tag is -1; the ini test expects 1 once
    // that setting is on.
    EXPECT_EQ(w->tag(), -1);
    // The name stays in sight while the grid scrolls sideways.
    EXPECT_TRUE(w->dbgGrid->isColumnFrozen(w->dbgGrid->columnOfField(QStringLiteral("PRODUCT_NAME"))));
    EXPECT_EQ(w->pcDetail->tabText(0), QStringLiteral("В текущих заявках"));
    EXPECT_EQ(w->pcDetail->tabText(1), QStringLiteral("Во всех заявках"));
}

TEST_F(PriceWindow, AllPointsShowTheSumReadOnlyAndTheDialogListsEveryPoint)
{
    // Turns on editing of the quantity column; the editable checks below depend on it.
    core::ParamWriteBool({dm->IBDatabase, dm->IBTransaction}, QStringLiteral("PROVIDER_ZAKAZ_COUNT_COLUMN_EDIT_FLAG"),
                         true);
    order(QStringLiteral("0001"), 1001, 2);
    order(QStringLiteral("0001"), 1002, 3);
    auto w = open();
    ASSERT_EQ(rowOf(*w, QStringLiteral("0001")), 0);
    // With one point the cell shows 2, that point's quantity alone; checking the all-points box
    // makes it 2 + 3 = 5.
    EXPECT_EQ(text(*w, 0, kCount), QStringLiteral("2"));
    EXPECT_TRUE(w->dbgGrid->isEditable());
    // Only the quantity column accepts typing; the name stays read-only.
    EXPECT_TRUE(cell(*w, 0, kCount).flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(cell(*w, 0, QStringLiteral("PRODUCT_NAME")).flags() & Qt::ItemIsEditable);

    // The click reopens the list with sums over all points. A sum cannot be typed into, and the
    // point field is disabled.
    w->cbxAllPartner->click();
    ASSERT_TRUE(w->qDataSet->isOpen());
    EXPECT_EQ(text(*w, 0, kCount), QStringLiteral("5"));
    EXPECT_FALSE(cell(*w, 0, kCount).flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(w->edtPartner->isEnabled());

    int listed = -1;
    // runPointsDialog replaces the dialog's modal run: the lambda gets the built dialog, records
    // how many points it lists and returns Rejected so nothing is stored.
    w->runPointsDialog = [&](QDialog& d) {
        listed = int(static_cast<TfmProviderZakazForAll&>(d).PointIds().size());
        return int(QDialog::Rejected);
    };
    w->acEdit->trigger();
    // In all-points mode the dialog lists every partner owned by 1000.
    EXPECT_EQ(listed, value(QStringLiteral("select count(*) from t_partner where owner_id = 1000")).toInt());

    // Unchecking returns to a single point, so the dialog lists one.
    w->cbxAllPartner->click();
    w->acEdit->trigger();
    EXPECT_EQ(listed, 1);
}

TEST_F(PriceWindow, QuantitiesTypedIntoTheCellBecomeOrderLines)
{
    core::ParamWriteBool({dm->IBDatabase, dm->IBTransaction}, QStringLiteral("PROVIDER_ZAKAZ_COUNT_COLUMN_EDIT_FLAG"),
                         true);
    auto w = open();
    ASSERT_EQ(rowOf(*w, QStringLiteral("0002")), 1);
    struct Case {
        QString typed;
        double stored;
        QString shown;
    };
    // Each case overwrites the one before, so stored is the value just typed, not a running total.
    // Comma and point both parse; 0 and an empty cell both take the order out, which ordered()
    // reads as 0 and the cell shows blank.
    const Case cases[] = {
        {QStringLiteral("2,5"), 2.5, number(QStringLiteral("2.5"))},
        {QStringLiteral("4.5"), 4.5, number(QStringLiteral("4.5"))},
        {QStringLiteral("0"), 0, QString()},
        {QStringLiteral("7"), 7, QStringLiteral("7")},
        {QString(), 0, QString()},
    };
    for (const Case& c : cases) {
        // setData returns false when storing fails, so a true result is required before the stored
        // value is checked.
        ASSERT_TRUE(w->dbgGrid->model()->setData(cell(*w, 1, kCount), c.typed, Qt::EditRole)) << c.typed.toStdString();
        EXPECT_EQ(ordered(QStringLiteral("0002"), 1001), c.stored) << c.typed.toStdString();
        // The grid shows the record as last read, so it is read again before its text is compared.
        w->qDataSet->refreshRecord();
        EXPECT_EQ(text(*w, 1, kCount), c.shown) << c.typed.toStdString();
    }
    // Nothing of it is committed by the list: the program commits elsewhere.
    db::Transaction other(t->db());
    EXPECT_EQ(db::SelectValue(t->db(), other,
                              QStringLiteral("select count(*) from t_provider_zakaz_detail where price_id = %1")
                                  .arg(priceId(QStringLiteral("0002"))))
                  .toInt(),
              0);
    other.commit();
}

TEST_F(PriceWindow, TheDialogOrdersPerPointAndACancelledOneStillRefreshesTheLine)
{
    // The current point becomes 1001, so the dialog, opened outside all-points mode, has a field
    // for that point.
    dm->ClientID = 1001;
    auto w = open();
    ASSERT_EQ(rowOf(*w, QStringLiteral("0002")), 1);
    w->qDataSet->setRecNo(1);
    // Ordered elsewhere meanwhile: the line shows it after a cancelled dialog, which stores nothing.
    order(QStringLiteral("0002"), 1001, 6);
    // The number of detail lines before the cancelled dialog; it must be the same afterwards.
    const int lines = value(QStringLiteral("select count(*) from t_provider_zakaz_detail")).toInt();
    QString caption;
    w->runPointsDialog = [&](QDialog& d) {
        caption = d.windowTitle();
        return int(QDialog::Rejected);
    };
    w->acEdit->trigger();
    // The caption quotes the current line's product name.
    EXPECT_EQ(caption, QStringLiteral("Заявка на - \"0002 Обычный\""));
    // The 6 was ordered after the window opened, so the cell shows it only because the cancelled
    // dialog still read the line again.
    EXPECT_EQ(text(*w, 1, kCount), QStringLiteral("6"));
    EXPECT_EQ(value(QStringLiteral("select count(*) from t_provider_zakaz_detail")).toInt(), lines);

    w->runPointsDialog = [&](QDialog& d) {
        auto& dlg = static_cast<TfmProviderZakazForAll&>(d);
        // The field starts at the stored 6, not a default. After acceptance both the cell and the
        // database hold 3, so the dialog replaces the quantity.
        EXPECT_EQ(dlg.fieldOf(1001)->text(), QStringLiteral("6"));
        dlg.fieldOf(1001)->setText(QStringLiteral("3"));
        return int(QDialog::Accepted);
    };
    w->acEdit->trigger();
    EXPECT_EQ(text(*w, 1, kCount), QStringLiteral("3"));
    // Stored for the point and committed: another workstation sees it.
    db::Transaction other(t->db());
    EXPECT_EQ(
        db::SelectValue(t->db(), other,
                        QStringLiteral("select sum(d.provider_zakaz_count) from t_provider_zakaz_detail d join "
                                       "t_provider_zakaz_head h on h.provider_zakaz_head_id = "
                                       "d.provider_zakaz_head_id where d.price_id = %1 and h.from_partner_id = 1001")
                            .arg(priceId(QStringLiteral("0002"))))
            .toDouble(),
        3.0);
    other.commit();
}

TEST_F(PriceWindow, AnotherWorkstationHoldingTheLineKeepsWhatWasTyped)
{
    core::ParamWriteBool({dm->IBDatabase, dm->IBTransaction}, QStringLiteral("PROVIDER_ZAKAZ_COUNT_COLUMN_EDIT_FLAG"),
                         true);
    // The order is committed first, so the other transaction below has a row it can update and
    // lock.
    order(QStringLiteral("0002"), 1001, 1);
    dm->IBTransaction.commitRetaining();
    auto w = open();
    const int row = rowOf(*w, QStringLiteral("0002"));
    ASSERT_EQ(row, 1);
    // A pending quantity of another line must survive the failure too.
    ASSERT_TRUE(w->dbgGrid->model()->setData(cell(*w, 0, kCount), QStringLiteral("4"), Qt::EditRole));

    // The other transaction updates 0002's order row without committing, so it holds the row's
    // lock through this part of the test.
    db::Transaction other(t->db());
    other.start();
    db::ExecSQLText(t->db(), other,
                    QStringLiteral("update t_provider_zakaz_detail set provider_zakaz_count = 9 where price_id = %1")
                        .arg(priceId(QStringLiteral("0002"))));
    // Queues OK as the answer to the coming error message, so the message box is answered instead
    // of waiting for a click.
    dialogs::setNextAnswer(core::mrOk);
    // The locked row makes the store fail. setData returns false, the message speaks of another
    // workstation, and the data set stays in Edit holding the typed 5, so the user's input is
    // kept.
    EXPECT_FALSE(w->dbgGrid->model()->setData(cell(*w, row, kCount), QStringLiteral("5"), Qt::EditRole));
    ASSERT_FALSE(dialogs::shownMessages().isEmpty());
    EXPECT_TRUE(dialogs::shownMessages().last().text.contains(QStringLiteral("другое рабочее место")))
        << dialogs::shownMessages().last().text.toStdString();
    EXPECT_EQ(w->qDataSet->state(), db::DataSet::Edit);
    EXPECT_EQ(w->qDataSet->fieldValue(kCount).toDouble(), 5.0);
    EXPECT_EQ(ordered(QStringLiteral("0001"), 1001), 4.0);

    // Through the dialog: the message, nothing half-stored.
    w->qDataSet->cancel();
    w->runPointsDialog = [](QDialog& d) {
        static_cast<TfmProviderZakazForAll&>(d).fieldOf(1001)->setText(QStringLiteral("8"));
        return int(QDialog::Accepted);
    };
    dialogs::setNextAnswer(core::mrOk);
    w->acEdit->trigger();
    // Through the dialog the message starts with "Ошибка." and a carriage return, ahead of the
    // conflict text.
    EXPECT_TRUE(dialogs::shownMessages().last().text.startsWith(QStringLiteral("Ошибка.\r")));
    EXPECT_TRUE(dialogs::shownMessages().last().text.contains(QStringLiteral("другое рабочее место")));
    // Once the lock is released the point still reads 1, untouched by both attempts.
    other.rollback();
    EXPECT_EQ(ordered(QStringLiteral("0002"), 1001), 1.0);
}

// With "По всем" the dialog stores one line per point in one piece: when a later point fails,
// the points before it are not stored either, and what each point had stays as it was.
TEST_F(PriceWindow, TheDialogStoresEveryPointOrNone)
{
    const QString code = QStringLiteral("0002");
    auto w = open();
    ASSERT_EQ(rowOf(*w, code), 1);
    // In all-points mode the dialog stores one line per point, which is what this test needs.
    w->cbxAllPartner->click();
    QList<int> ids;
    {
        // A dialog built on its own and loaded for the line with filter 0 lists every point; the
        // ids of the first two are the ones the cases use.
        TfmProviderZakazForAll d;
        d.LoadPoints(priceId(code), 0, 0);
        ids = d.PointIds();
    }
    ASSERT_GE(ids.size(), 2);
    const int first = ids[0], second = ids[1];
    struct Case {
        const char* what;
        QString first, second;
        bool secondHeld; // another workstation holds the second point's line
        double storedFirst, storedSecond;
        QString message; // a part of the error shown; empty: none
    };
    // Worked: "decimal comma" stores 1.5 and 2. In "second cleared" the second field fails, so the
    // first, typed as 5, stays at the 1 the pass started with; nothing of the pass is stored.
    const Case cases[] = {
        {"decimal comma", QStringLiteral("1,5"), QStringLiteral("2"), false, 1.5, 2, {}},
        {"decimal point and blanks", QStringLiteral(" 2.25 "), QStringLiteral("3"), false, 2.25, 3, {}},
        {"zero takes the point's line out", QStringLiteral("0"), QStringLiteral("4"), false, 0, 4, {}},
        {"second cleared", QStringLiteral("5"), QString(), false, 1, 1, QStringLiteral("не является числом")},
        {"second not a number", QStringLiteral("5"), QStringLiteral("два"), false, 1, 1,
         QStringLiteral("не является числом")},
        {"second held elsewhere", QStringLiteral("5"), QStringLiteral("6"), true, 1, 1,
         QStringLiteral("другое рабочее место")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass sets both points to 1 and commits, so a failing case can expect exactly 1
        // whatever an earlier pass left.
        order(code, first, 1);
        order(code, second, 1);
        dm->IBTransaction.commitRetaining();
        // The size-1 check below relies on this clearing the answers and messages of earlier
        // passes, so each pass counts only its own.
        dialogs::resetAnswers();
        db::Transaction other(t->db());
        // In the held case the other transaction updates only the second point's order row and
        // leaves it uncommitted, so the row stays locked while the dialog stores.
        if (c.secondHeld) {
            other.start();
            db::ExecSQLText(t->db(), other,
                            QStringLiteral("update t_provider_zakaz_detail d set d.provider_zakaz_count = 9 where "
                                           "d.price_id = %1 and exists (select 1 from t_provider_zakaz_head h where "
                                           "h.provider_zakaz_head_id = d.provider_zakaz_head_id and "
                                           "h.from_partner_id = %2)")
                                .arg(priceId(code))
                                .arg(second));
        }
        // Only the failing cases show a message, and that message needs an answer to be dismissed.
        if (!c.message.isEmpty())
            dialogs::setNextAnswer(core::mrOk);
        // The row is looked up again each pass, because the previous pass's store may have read
        // the list again.
        const int row = rowOf(*w, code);
        ASSERT_GE(row, 0);
        w->qDataSet->setRecNo(row);
        bool shown = false;
        w->runPointsDialog = [&](QDialog& d) {
            auto& dlg = static_cast<TfmProviderZakazForAll&>(d);
            shown = true;
            dlg.fieldOf(first)->setText(c.first);
            dlg.fieldOf(second)->setText(c.second);
            return int(QDialog::Accepted);
        };
        w->acEdit->trigger();
        // The dialog must have run; otherwise the checks below would pass on untouched data.
        ASSERT_TRUE(shown);
        // The lock is released before reading, so neither ordered() nor the committed read waits
        // on it.
        if (c.secondHeld)
            other.rollback();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs::shownMessages().isEmpty());
        } else {
            ASSERT_EQ(dialogs::shownMessages().size(), 1);
            EXPECT_TRUE(dialogs::shownMessages()[0].text.startsWith(QStringLiteral("Ошибка.\r")));
            EXPECT_TRUE(dialogs::shownMessages()[0].text.contains(c.message))
                << dialogs::shownMessages()[0].text.toStdString();
        }
        EXPECT_EQ(ordered(code, first), c.storedFirst);
        EXPECT_EQ(ordered(code, second), c.storedSecond);
        // What another workstation sees agrees: nothing half-stored was committed.
        EXPECT_EQ(committed(QStringLiteral("select coalesce(sum(d.provider_zakaz_count), 0) from "
                                           "t_provider_zakaz_detail d join t_provider_zakaz_head h on "
                                           "h.provider_zakaz_head_id = d.provider_zakaz_head_id where d.price_id = "
                                           "%1 and h.from_partner_id = %2")
                                .arg(priceId(code))
                                .arg(first))
                      .toDouble(),
                  c.storedFirst);
    }
}

// Only a lock conflict becomes the "another workstation" message; any other refusal of the
// database reaches the user with its own text, through the cell and through the dialog alike.
TEST_F(PriceWindow, ADatabaseErrorOtherThanALockConflictKeepsItsOwnMessage)
{
    core::ParamWriteBool({dm->IBDatabase, dm->IBTransaction}, QStringLiteral("PROVIDER_ZAKAZ_COUNT_COLUMN_EDIT_FLAG"),
                         true);
    const QString code = QStringLiteral("0002");
    struct Case {
        const char* what;
        bool throughDialog;
        bool lineGone; // else another workstation holds the line
        QString message;
    };
    const Case cases[] = {
        {"cell, held", false, false, QStringLiteral("другое рабочее место")},
        {"cell, price line gone", false, true, QStringLiteral("Строка прайс-листа не найдена")},
        {"dialog, held", true, false, QStringLiteral("другое рабочее место")},
        {"dialog, price line gone", true, true, QStringLiteral("Строка прайс-листа не найдена")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh line each time: a gone one does not come back.
        exec(QStringLiteral("delete from t_provider_zakaz_detail"));
        exec(QStringLiteral("delete from t_price where product_code = '%1'").arg(code));
        line(2, code, QStringLiteral("0002 Обычный"), 10, 0);
        order(code, 1001, 1);
        dm->IBTransaction.commitRetaining();
        // Taken after the insert, because each pass's line gets a new id.
        const int id = priceId(code);
        auto w = open();
        const int row = rowOf(*w, code);
        ASSERT_GE(row, 0);
        w->qDataSet->setRecNo(row);
        dialogs::resetAnswers();
        dialogs::setNextAnswer(core::mrOk);
        db::Transaction other(t->db());
        other.start();
        // With lineGone the other transaction deletes the price line and commits at once;
        // otherwise it updates the order row and keeps it locked. Both make the store fail, for
        // different reasons.
        db::ExecSQLText(t->db(), other,
                        c.lineGone ? QStringLiteral("delete from t_price where price_id = %1").arg(id)
                                   : QStringLiteral("update t_provider_zakaz_detail set provider_zakaz_count = 9 "
                                                    "where price_id = %1")
                                         .arg(id));
        if (c.lineGone)
            other.commit();
        if (c.throughDialog) {
            w->runPointsDialog = [](QDialog& d) {
                static_cast<TfmProviderZakazForAll&>(d).fieldOf(1001)->setText(QStringLiteral("5"));
                return int(QDialog::Accepted);
            };
            w->acEdit->trigger();
        } else {
            // On the cell path the failure must show as setData returning false.
            EXPECT_FALSE(w->dbgGrid->model()->setData(cell(*w, row, kCount), QStringLiteral("5"), Qt::EditRole));
        }
        // Only the held case still has an open transaction here; rolling it back releases the
        // lock.
        if (other.isActive())
            other.rollback();
        // Exactly one message per pass, dismissed by the answer queued above.
        ASSERT_EQ(dialogs::shownMessages().size(), 1);
        const QString shown = dialogs::shownMessages()[0].text;
        EXPECT_TRUE(shown.contains(c.message)) << shown.toStdString();
        if (c.lineGone) {
            // A deleted price line must not be reported as a lock conflict.
            EXPECT_FALSE(shown.contains(QStringLiteral("другое рабочее место"))) << shown.toStdString();
        }
        // Neither path committed anything: the committed quantity is still the 1 ordered at the
        // start of the pass.
        EXPECT_EQ(committed(QStringLiteral("select sum(provider_zakaz_count) from t_provider_zakaz_detail where "
                                           "price_id = %1")
                                .arg(id))
                      .toDouble(),
                  1.0);
        // A failed cell edit leaves the data set in Edit, so it is cancelled before the window is
        // destroyed at the end of the pass.
        if (w->qDataSet->state() != db::DataSet::Browse)
            w->qDataSet->cancel();
    }
}

TEST_F(PriceWindow, ChangingTheOrderTypeShowsItsSumsFromTheFirstLine)
{
    // The same line and point get 2 in order type 0 and 7 in type 1, so the quantity shown tells
    // which type is active.
    order(QStringLiteral("0001"), 1001, 2, 0);
    order(QStringLiteral("0001"), 1001, 7, 1);
    auto w = open();
    // Starting on the second line checks that a type change moves back to the first.
    w->qDataSet->setRecNo(1);
    // pickZakazType replaces the type picker: it fills the id and name and returns true, as a
    // user's choice would.
    w->pickZakazType = [](int& id, QString& name) {
        id = 1;
        name = QStringLiteral("Срочная");
        return true;
    };
    w->edtProviderZakazTypeEditButtons0Click();
    EXPECT_EQ(w->edtProviderZakazType->text(), QStringLiteral("Срочная"));
    EXPECT_EQ(w->qDataSet->recNo(), 0);
    EXPECT_EQ(text(*w, 0, kCount), QStringLiteral("7"));
    // A cancelled picker changes nothing.
    w->pickZakazType = [](int&, QString&) { return false; };
    w->edtProviderZakazTypeEditButtons0Click();
    EXPECT_EQ(text(*w, 0, kCount), QStringLiteral("7"));
}

TEST_F(PriceWindow, EscapeGoesToTheGroupListThenCloses)
{
    auto w = open();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->acProductGroup->trigger();
    ASSERT_TRUE(w->dbgProductGroup->isVisible());
    // The pane opened on the current line's group: only its lines are listed.
    EXPECT_EQ(w->qProductGroup->fieldValue(QStringLiteral("PRODUCT_GROUP_ID")).toInt(), 901);
    w->qDataSet->fetchAll();
    // Only the two lines the fixture put in group 901 remain listed.
    EXPECT_EQ(w->qDataSet->rowCount(), 2);
    w->dbgGrid->setFocus();
    // An edit in progress is what Esc cancels first.
    w->qDataSet->edit();
    QTest::keyClick(w->dbgGrid, Qt::Key_Escape);
    // The first Esc cancels the edit and leaves focus on the grid.
    EXPECT_EQ(w->qDataSet->state(), db::DataSet::Browse);
    EXPECT_TRUE(w->dbgGrid->hasFocus());
    // With no edit left, Esc moves focus from the grid to the group list and the window stays
    // open.
    QTest::keyClick(w->dbgGrid, Qt::Key_Escape);
    EXPECT_TRUE(w->dbgProductGroup->hasFocus());
    EXPECT_TRUE(w->isVisible());
    // Esc in the group list closes the window.
    QTest::keyClick(w->dbgProductGroup, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(PriceWindow, AnEmptyListHasABareCaptionAndNothingToOrder)
{
    // Order lines are deleted before the price lines they refer to.
    exec(QStringLiteral("delete from t_provider_zakaz_detail"));
    exec(QStringLiteral("delete from t_price"));
    auto w = open();
    // With no line the caption has neither a supplier name nor a date, only the separator " от ".
    EXPECT_EQ(w->windowTitle(), QStringLiteral(" от "));
    // Action states are set by ActionListUpdate, called directly here so the checks do not depend
    // on when it would otherwise run.
    w->ActionListUpdate();
    EXPECT_FALSE(w->acEdit->isEnabled());
    EXPECT_FALSE(w->acProviderInfo->isEnabled());
}

TEST_F(PriceWindow, SearchGroupAndTypeFiltersCombineAsDesigned)
{
    // "Бумага белая" and "Белизна бумажная" both hold words beginning "бел" and "бума", in
    // opposite order. 0004 is moved to type 'Другие' so the type filter can tell the two apart.
    line(3, QStringLiteral("0003"), QStringLiteral("Бумага белая"), 5, 0);
    line(4, QStringLiteral("0004"), QStringLiteral("Белизна бумажная"), 5, 0);
    exec(QStringLiteral("update t_price set product_type_name = 'Другие' where product_code = '0004'"));
    auto w = open();
    // Reads every code of the list under its current filters, fetching all rows first.
    auto codes = [&] {
        QStringList out;
        w->qDataSet->fetchAll();
        for (int r = 0; r < w->qDataSet->rowCount(); ++r)
            out << w->qDataSet->value(r, QStringLiteral("PRODUCT_CODE")).toString();
        return out;
    };
    // setNextInput answers the search prompt with s as if OK were pressed; acSearch then runs the
    // search.
    auto search = [&](const QString& s) {
        dialogs::setNextInput(true, s);
        w->acSearch->trigger();
    };
    // pickProductType replaces the type picker and always chooses s.
    auto type = [&](const QString& s) {
        w->pickProductType = [s](QString& name) {
            name = s;
            return true;
        };
        w->acProductGroupTree->trigger();
    };
    // The count before any filter; "every line" below means this many.
    const int all = int(codes().size());
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList expected; // empty: every line
    };
    // The steps run in order, each on the filters the previous one left. Белизна sorts before
    // Бумага, so 0004 comes before 0003. "-" marks an expected empty result, because an empty list
    // already means every line.
    const Step steps[] = {
        {"two words in any order",
         [&] { search(QStringLiteral("бел бума")); },
         {QStringLiteral("0004"), QStringLiteral("0003")}},
        {"search, then type: both", [&] { type(QStringLiteral("Тестовые")); }, {QStringLiteral("0003")}},
        {"clearing the type keeps the search",
         [&] { w->acClearFilter->trigger(); },
         {QStringLiteral("0004"), QStringLiteral("0003")}},
        {"type, then search: the search alone",
         [&] {
             type(QStringLiteral("Другие"));
             search(QStringLiteral("бел бума"));
         },
         {QStringLiteral("0004"), QStringLiteral("0003")}},
        {"an empty search shows everything", [&] { search(QString()); }, {}},
        {"an apostrophe is text", [&] { search(QStringLiteral("бел'")); }, {QStringLiteral("-")}},
    };
    for (const Step& s : steps) {
        s.act();
        const QStringList got = codes();
        if (s.expected.isEmpty())
            EXPECT_EQ(got.size(), all) << s.what;
        else if (s.expected == QStringList{QStringLiteral("-")})
            EXPECT_TRUE(got.isEmpty()) << s.what;
        else
            EXPECT_EQ(got, s.expected) << s.what;
    }
}

TEST_F(PriceWindow, TheGroupListJumpsByTheTypedBeginningAndOwnColumnSettingsSwitchTheTag)
{
    const QString iniPath = dir->filePath(QStringLiteral("Zelvo.ini"));
    {
        // Written in its own scope, so this object is gone before another is opened on the same
        // path for the context.
        core::IniFile ini(iniPath);
        ini.WriteString(QStringLiteral("MAIN_SECTION"), QStringLiteral("PARTNER_HAS_OWN_COLUMNS_SETTINGS"),
                        QStringLiteral("1"));
    }
    core::IniFile ini(iniPath);
    // The window reads its settings through the context's ini file, so the context is changed
    // before opening.
    browse::Context ctx = browse::CurrentContext();
    ctx.iniFile = &ini;
    browse::SetContext(ctx);
    auto w = open();
    // With per-partner column settings on, the tag is 1 instead of the -1 seen without them.
    EXPECT_EQ(w->tag(), 1);
    w->acProductGroup->trigger();
    ASSERT_TRUE(w->qProductGroup->isOpen());
    // The first type name starting with 'Д', taken from the database, so the test does not depend
    // on which names the demo data holds.
    const QString name = value(QStringLiteral("select first 1 product_type_name from t_price where product_type_name "
                                              "starting with 'Д' order by product_type_name"))
                             .toString();
    ASSERT_FALSE(name.isEmpty());
    // Sending the first two characters as key presses jumps the group list to the first name
    // beginning with them.
    for (const QChar ch : name.left(2)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w->dbgProductGroup, &press);
    }
    EXPECT_EQ(w->qProductGroup->fieldValue(QStringLiteral("PRODUCT_GROUP_NAME")).toString(), name);
    // A key that begins no name leaves the group where it was.
    QTest::keyClick(w->dbgProductGroup, Qt::Key_Q); // matches nothing: ignored
    EXPECT_EQ(w->qProductGroup->fieldValue(QStringLiteral("PRODUCT_GROUP_NAME")).toString(), name);
    // The price list follows the group.
    w->qDataSet->fetchAll();
    ASSERT_GT(w->qDataSet->rowCount(), 0);
    for (int r = 0; r < w->qDataSet->rowCount(); ++r)
        ASSERT_EQ(w->qDataSet->value(r, QStringLiteral("PRODUCT_TYPE_NAME")).toString(), name);
    // Hiding the pane shows every line again.
    w->acProductGroup->trigger();
    w->qDataSet->fetchAll();
    EXPECT_EQ(w->qDataSet->rowCount(), value(QStringLiteral("select count(*) from t_price")).toInt());

    // "All points" is remembered for the next window; the default quantity is read as text.
    w->cbxAllPartner->click();
    EXPECT_EQ(ini.ReadString(QStringLiteral("TfmPriceDetail"), QStringLiteral("cbxAllPartner"), QString()),
              QStringLiteral("1"));
    // Each window opened after this starts in all-points mode. COUNT_DEF "3" gives a default
    // quantity of 3, and "три", not a number, gives 0.
    for (const auto& [text, count] : {std::pair{QStringLiteral("3"), 3}, std::pair{QStringLiteral("три"), 0}}) {
        ini.WriteString(QStringLiteral("MAIN_SECTION"), QStringLiteral("COUNT_DEF"), text);
        auto next = open();
        EXPECT_TRUE(next->cbxAllPartner->isChecked());
        EXPECT_FALSE(next->edtPartner->isEnabled());
        EXPECT_EQ(next->DefaultOrderCount, count) << text.toStdString();
    }
    // The context is emptied, so later tests do not reach this test's ini object, which is about
    // to go out of scope.
    browse::SetContext({});
}

TEST_F(PriceWindow, TypingPositionsByTheNameAndACharacterMatchingNothingFetchesNothing)
{
    // A name beginning "яяя" sorts late, so typing "ЯЯ" must reach far down the list.
    line(5, QStringLiteral("0005"), QStringLiteral("яяя последняя"), 1, 0);
    auto w = open();
    ASSERT_EQ(w->ItemSearchKind(), browse::iskNameFromBegin);
    // With the current cell in the name column, typed characters go to the search.
    w->dbgGrid->setCurrentIndex(cell(*w, 0, QStringLiteral("PRODUCT_NAME")));
    auto type = [&](const QString& s) {
        for (const QChar ch : s) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w->dbgGrid, &press);
        }
    };
    // 0002's name begins with "0002", so typing the code finds it by name.
    type(QStringLiteral("0002"));
    EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PRODUCT_CODE")).toString(), QStringLiteral("0002"));
    EXPECT_EQ(w->SearchText, QStringLiteral("0002"));
    // "Ъ" extends no name: it is dropped from the search text, the position stays, and no extra
    // rows are fetched for it.
    type(QStringLiteral("Ъ"));
    EXPECT_EQ(w->SearchText, QStringLiteral("0002"));
    EXPECT_FALSE(w->qDataSet->allFetched());
    // After TimerTimer the next letters start a new search instead of extending "0002".
    w->TimerTimer();
    // Capitals find the lower-case name, so the search ignores case.
    type(QStringLiteral("ЯЯ"));
    EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PRODUCT_CODE")).toString(), QStringLiteral("0005"));
}

TEST_F(PriceWindow, TypingFarDownOpensTheListAtTheNameAndEveryLineAboveFollowsInOrder)
{
    // Names that begin alike in different case sort apart (capitals first); two suppliers with
    // the same discount give two lines equal in name and price.
    exec(QStringLiteral("update t_partner set partner_skidka = 5 where partner_id in (3, 4)"));
    // Z4 and Z5 come from partners 3 and 4, both with discount 5, so they are equal in name and
    // discounted price. Z2 is written in capitals and sorts ahead of the others.
    line(2, QStringLiteral("Z1"), QStringLiteral("Щзх тест"), 20, 0);
    line(3, QStringLiteral("Z2"), QStringLiteral("ЩЗХ тест"), 20, 0);
    line(4, QStringLiteral("Z3"), QStringLiteral("щзх тест 2"), 20, 0);
    line(3, QStringLiteral("Z4"), QStringLiteral("Щзх тест"), 20, 0);
    line(4, QStringLiteral("Z5"), QStringLiteral("Щзх тест"), 20, 0);
    dm->IBTransaction.commitRetaining();
    auto w = open();
    QList<int> whole; // the list as a plain read gives it
    {
        // A second data set on the same SQL, read whole from the start, gives the order the window
        // must reproduce.
        db::DataSet all(dm->IBDatabase, dm->IBTransaction);
        all.setSelectSql(w->qDataSet->selectSql());
        all.open();
        all.fetchAll();
        for (int r = 0; r < all.rowCount(); ++r)
            whole << all.value(r, QStringLiteral("PRICE_ID")).toInt();
    }
    // More than 300 lines make the name lie far past what opening at it reads, which the check
    // below keeps under 100.
    ASSERT_GT(whole.size(), 300);
    w->dbgGrid->setCurrentIndex(cell(*w, 0, QStringLiteral("PRODUCT_NAME")));
    auto type = [&](const QString& s) {
        for (const QChar ch : s) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w->dbgGrid, &press);
        }
    };
    auto code = [&] { return w->qDataSet->fieldValue(QStringLiteral("PRODUCT_CODE")).toString(); };

    // Lower-case "щзх" lands on Z2, "ЩЗХ тест", the first of the names beginning alike, because
    // capitals sort first.
    type(QStringLiteral("щзх"));
    EXPECT_EQ(code(), QStringLiteral("Z2"));
    EXPECT_EQ(w->SearchText, QStringLiteral("щзх"));
    // hasRowsBefore means the list was opened at the name and the rows above it are still unread.
    EXPECT_TRUE(w->qDataSet->hasRowsBefore()); // nothing before the name was needed
    EXPECT_LT(w->qDataSet->rowCount(), 100);
    // The grid's current row and the data set's record must agree.
    EXPECT_EQ(w->dbgGrid->currentIndex().row(), w->qDataSet->recNo());

    // Further letters find the line among those read, without opening the list again.
    QSignalSpy reopened(w->qDataSet, &db::DataSet::opened);
    type(QStringLiteral(" тест 2"));
    EXPECT_EQ(code(), QStringLiteral("Z3"));
    EXPECT_EQ(reopened.count(), 0);

    // Up from the first row read brings the line above it; then the whole list, read up and down
    // from here, is the plain read's list line for line.
    w->dbgGrid->setCurrentIndex(cell(*w, 0, QStringLiteral("PRODUCT_NAME")));
    // This row is the first one read, just after the unread part; Up must bring the line before it
    // in the plain read.
    const int firstRead = w->qDataSet->fieldValue(QStringLiteral("PRICE_ID")).toInt();
    QTest::keyClick(w->dbgGrid, Qt::Key_Up);
    // QList::value gives 0 for an index out of range, so a first row that is not in the list
    // cannot pass.
    EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PRICE_ID")).toInt(), whole.value(whole.indexOf(firstRead) - 1));
    EXPECT_EQ(w->dbgGrid->currentIndex().row(), w->qDataSet->recNo());
    // growAtTop reads more rows above and returns how many it added; the loop runs until nothing
    // is left above.
    while (w->dbgGrid->growAtTop() > 0) {
    }
    w->qDataSet->fetchAll();
    EXPECT_EQ(w->dbgGrid->model()->rowCount(), whole.size());
    QList<int> shown;
    for (int r = 0; r < w->qDataSet->rowCount(); ++r)
        shown << w->qDataSet->value(r, QStringLiteral("PRICE_ID")).toInt();
    // Read partly up and partly down, the list matches the plain read line for line, with nothing
    // lost or repeated where the two directions meet.
    EXPECT_EQ(shown, whole);

    // F2 keeps the very line, also one of two equal in name and price.
    w->TimerTimer();
    type(QStringLiteral("Щзх"));
    // locate stands on Z5 among the lines equal in name and price; the refresh must return to Z5,
    // not to Z4 with the same name.
    ASSERT_TRUE(w->qDataSet->locate(QStringLiteral("PRODUCT_CODE"), QStringLiteral("Z5")));
    w->acRefresh->trigger();
    EXPECT_EQ(code(), QStringLiteral("Z5"));

    // Ctrl+Home is the list's own first line.
    QTest::keyClick(w->dbgGrid, Qt::Key_Home, Qt::ControlModifier);
    // After Ctrl+Home nothing is left above: the list was read from its start.
    EXPECT_FALSE(w->qDataSet->hasRowsBefore());
    EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PRICE_ID")).toInt(), whole.first());
    EXPECT_EQ(w->dbgGrid->currentIndex().row(), 0);

    // Opened just after the equal lines, which are then read backwards: still in the same order.
    w->PositionOnName(QStringLiteral("щзх тест 2"));
    ASSERT_TRUE(w->qDataSet->hasRowsBefore());
    EXPECT_EQ(code(), QStringLiteral("Z3"));
    // An export is the whole list, also what is above the line; the line stays current.
    EXPECT_EQ(w->dbgGrid->exportSource(true).rowCount, whole.size());
    EXPECT_EQ(code(), QStringLiteral("Z3"));
    shown.clear();
    for (int r = 0; r < w->qDataSet->rowCount(); ++r)
        shown << w->qDataSet->value(r, QStringLiteral("PRICE_ID")).toInt();
    // After the export the data set holds the whole list in the plain read's order.
    EXPECT_EQ(shown, whole);
}

namespace {

// Long enough that a search for one letter has more hits than are named by id.
class LongPriceWindow : public PriceWindow {
protected:
    // gtest builds the fixture before it calls SetUp, so demoLines is already 3000 when SetUp
    // runs.
    LongPriceWindow() { demoLines = 3000; }
};

} // namespace

TEST_F(LongPriceWindow, TypingUnderASearchGoesToTheFirstMatchingLineOfTheFilteredList)
{
    auto w = open();
    w->dbgGrid->setCurrentIndex(cell(*w, 0, QStringLiteral("PRODUCT_NAME")));
    auto type = [&](const QString& s) {
        for (const QChar ch : s) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w->dbgGrid, &press);
        }
    };
    struct Case {
        const char* what;
        QString search;
        bool narrowedToIds;
    };
    // "а" hits too many lines to list by id, so the SQL has no "price_id in ("; the longer search
    // hits few, which are named by id and read whole, leaving no rows before.
    for (const Case& c : {Case{"many hits: the list is entered at the name", QStringLiteral("а"), false},
                          Case{"few hits: the list is read whole", QStringLiteral("амп 5мл №5"), true}}) {
        SCOPED_TRACE(c.what);
        dialogs::setNextInput(true, c.search);
        w->acSearch->trigger();
        ASSERT_EQ(w->qDataSet->selectSql().contains(QStringLiteral("price_id in (")), c.narrowedToIds);
        // The expected line: the first of the filtered list, read plainly, whose name begins with
        // the last name's first letters (a name far down).
        db::DataSet plain(dm->IBDatabase, dm->IBTransaction);
        plain.setSelectSql(w->qDataSet->selectSql());
        plain.open();
        plain.fetchAll();
        ASSERT_GT(plain.rowCount(), 10);
        // The prefix is the first five letters of the name third from the end of the filtered
        // list, a name far down. The expected line is the first one, in list order, starting with
        // those letters, case ignored.
        const QString prefix = plain.value(plain.rowCount() - 3, QStringLiteral("PRODUCT_NAME")).toString().left(5);
        int expected = -1;
        for (int r = 0; r < plain.rowCount() && expected < 0; ++r)
            if (plain.value(r, QStringLiteral("PRODUCT_NAME")).toString().startsWith(prefix, Qt::CaseInsensitive))
                expected = plain.value(r, QStringLiteral("PRICE_ID")).toInt();
        // TimerTimer ends the typed search of the previous pass before typing.
        w->TimerTimer();
        type(prefix.toLower());
        EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PRICE_ID")).toInt(), expected);
        EXPECT_EQ(w->qDataSet->hasRowsBefore(), !c.narrowedToIds);
    }

    // Sorted the other way by the user: the first line in that order, the greatest name.
    QString sql = w->qDataSet->selectSql();
    // The SQL is cut at its last ORDER BY and sorted by name descending, as a user sorting the
    // column the other way would do.
    sql = sql.left(sql.lastIndexOf(QStringLiteral("ORDER BY"))) + QStringLiteral("ORDER BY pr.PRODUCT_NAME desc");
    w->qDataSet->setSelectSql(sql);
    w->TimerTimer();
    // The "амп 5мл №5" search from the loop's last pass still applies, so typing "а" must reach
    // the first line of the new order: the greatest matching name beginning with А.
    type(QStringLiteral("а"));
    // The three LIKE conditions repeat that search on the upper-case name; the result must not be
    // null for the check to mean anything.
    const QVariant greatest = value(QStringLiteral("select max(pr.product_name) from t_price pr where "
                                                   "pr.product_name_upper starting with 'А' and pr.product_name_upper "
                                                   "like '%АМП%' and pr.product_name_upper like '%5МЛ%' and "
                                                   "pr.product_name_upper like '%№5%'"));
    ASSERT_FALSE(greatest.isNull());
    EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("PRODUCT_NAME")), greatest);
}

TEST_F(PriceWindow, TheAllOrdersPageFollowsTheLineAndSearchesByTyping)
{
    order(QStringLiteral("0001"), 1001, 2);
    order(QStringLiteral("0001"), 1002, 1);
    order(QStringLiteral("0002"), 1001, 5);
    auto w = open();
    // acDetail shows the detail pages; the current-orders page opens qDetail for the current line.
    w->acDetail->trigger();
    w->pcDetail->setCurrentWidget(w->tsDetail);
    ASSERT_TRUE(w->qDetail->isOpen());
    w->qDetail->fetchAll();
    EXPECT_EQ(w->qDetail->rowCount(), 2);
    // Switching to the all-orders page opens its data set and closes the other one, so only the
    // page in view stays open.
    w->pcDetail->setCurrentWidget(w->tsProviderZakaz);
    ASSERT_TRUE(w->qProviderZakaz->isOpen());
    EXPECT_FALSE(w->qDetail->isOpen());
    w->qProviderZakaz->fetchAll();
    EXPECT_EQ(w->qProviderZakaz->rowCount(), 2);
    w->qDataSet->setRecNo(1);
    w->qProviderZakaz->fetchAll();
    ASSERT_EQ(w->qProviderZakaz->rowCount(), 1);
    EXPECT_EQ(w->qProviderZakaz->value(0, kCount).toDouble(), 5.0);

    // Typing searches order lines by name, of any product, until the line changes.
    dialogs::setNextInput(true, QStringLiteral("000"));
    // The answer "000" matches all three order lines, since both product names begin with it.
    QTest::keyClick(w->dbgProviderZakaz, Qt::Key_0);
    w->qProviderZakaz->fetchAll();
    EXPECT_EQ(w->qProviderZakaz->rowCount(), 3);
    // Moving to another line ends the search: the page again shows that line's own two orders.
    w->qDataSet->setRecNo(0);
    w->qProviderZakaz->fetchAll();
    EXPECT_EQ(w->qProviderZakaz->rowCount(), 2);
}

TEST_F(PriceWindow, AnOrderShowsOnBothDetailPagesAtOnce)
{
    core::ParamWriteBool({dm->IBDatabase, dm->IBTransaction}, QStringLiteral("PROVIDER_ZAKAZ_COUNT_COLUMN_EDIT_FLAG"),
                         true);
    dm->ClientID = 1001;
    auto w = open();
    ASSERT_EQ(rowOf(*w, QStringLiteral("0002")), 1);
    w->qDataSet->setRecNo(1);
    w->acDetail->trigger();
    // Shows the page and returns the quantity when it has exactly one row, otherwise minus the row
    // count. An empty page gives -0, which no real quantity equals.
    const auto shownCount = [&](QWidget* page, db::DataSet& ds) {
        w->pcDetail->setCurrentWidget(page);
        EXPECT_TRUE(ds.isOpen());
        ds.fetchAll();
        return ds.rowCount() == 1 ? ds.value(0, kCount).toDouble() : -double(ds.rowCount());
    };
    struct Case {
        QWidget* page;
        db::DataSet* dataSet;
    };
    // Worked: on the current-orders page nothing is ordered yet, so before is -0, the dialog
    // enters 3 and the page shows 3; the cell then sets 8. On the all-orders page before is 8, the
    // dialog enters 9, then the cell sets 8 again.
    for (const Case& c : {Case{w->tsDetail, w->qDetail}, Case{w->tsProviderZakaz, w->qProviderZakaz}}) {
        const double before = shownCount(c.page, *c.dataSet);
        w->runPointsDialog = [&](QDialog& d) {
            auto& dlg = static_cast<TfmProviderZakazForAll&>(d);
            dlg.fieldOf(1001)->setText(QString::number(before <= 0 ? 3 : before + 1));
            return int(QDialog::Accepted);
        };
        w->acEdit->trigger();
        EXPECT_EQ(shownCount(c.page, *c.dataSet), before <= 0 ? 3.0 : before + 1);
        ASSERT_TRUE(w->dbgGrid->model()->setData(cell(*w, 1, kCount), QStringLiteral("8"), Qt::EditRole));
        EXPECT_EQ(shownCount(c.page, *c.dataSet), 8.0);
    }
}

// --- the per-point dialog ---------------------------------------------------------------------

TEST_F(PriceWindow, TheDialogListsPointsWithTheirQuantityOrTheDefault)
{
    // Point 1002 has a stored 4; the other points have none and take the default.
    order(QStringLiteral("0001"), 1002, 4);
    const int points = value(QStringLiteral("select count(*) from t_partner where owner_id = 1000")).toInt();
    struct Case {
        int filter;
        int rows;
    };
    // Filter 0 lists every point owned by 1000, filter 1002 only that point, and 4242 no point.
    for (const Case& c : {Case{0, points}, Case{1002, 1}, Case{4242, 0}}) {
        TfmProviderZakazForAll d;
        // The designed height is taken before loading, to check that an empty list leaves it
        // unchanged.
        const int designed = d.height();
        d.DefaultCount = 2;
        d.LoadPoints(priceId(QStringLiteral("0001")), 0, c.filter);
        ASSERT_EQ(d.PointIds().size(), c.rows) << c.filter;
        if (c.rows == 0) {
            EXPECT_EQ(d.height(), designed);
            continue;
        }
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Заявка на - \"0001 Красный\""));
        EXPECT_EQ(d.PointQuantity(1002), 4.0);
        if (c.rows > 1) {
            // Point 1001 has no order, so it shows DefaultCount, 2.
            EXPECT_EQ(d.PointQuantity(1001), 2.0);
        }
        // A point that is not listed gives 0.
        EXPECT_EQ(d.PointQuantity(4242), 0.0);
        // Save is the default button only when there is one point, so there Enter stores at once.
        EXPECT_EQ(d.btnSave->isDefault(), c.rows == 1);
        d.fieldOf(1002)->clear();
        // An empty field is not a number: PointQuantity throws instead of returning 0.
        EXPECT_THROW(d.PointQuantity(1002), std::exception);
    }
}

TEST_F(PriceWindow, EnterWalksTheFieldsOnToSaveAndStoresAtOnceWithOnePoint)
{
    TfmProviderZakazForAll several;
    several.LoadPoints(priceId(QStringLiteral("0001")), 0, 0);
    several.show();
    several.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&several));
    const QList<int> ids = several.PointIds();
    ASSERT_GE(ids.size(), 2);
    several.fieldOf(ids[0])->setFocus();
    // Enter moves to the next point's field without closing the dialog; Up goes back to the
    // previous one.
    QTest::keyClick(several.fieldOf(ids[0]), Qt::Key_Return);
    EXPECT_TRUE(several.fieldOf(ids[1])->hasFocus());
    EXPECT_TRUE(several.isVisible());
    QTest::keyClick(several.fieldOf(ids[1]), Qt::Key_Up);
    EXPECT_TRUE(several.fieldOf(ids[0])->hasFocus());
    // From the last field Enter goes on to "Сохранить", and there it stores.
    several.fieldOf(ids.last())->setFocus();
    // From the last field Enter reaches Save, and Enter on Save accepts.
    QTest::keyClick(several.fieldOf(ids.last()), Qt::Key_Return);
    EXPECT_TRUE(several.btnSave->hasFocus());
    QTest::keyClick(several.btnSave, Qt::Key_Return);
    EXPECT_EQ(several.result(), int(QDialog::Accepted));

    TfmProviderZakazForAll one;
    one.LoadPoints(priceId(QStringLiteral("0001")), 0, 1001);
    one.show();
    one.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&one));
    one.fieldOf(1001)->setFocus();
    // With one point Save is the default, so Enter in the field accepts after 5 is typed.
    QTest::keyClicks(one.fieldOf(1001), QStringLiteral("5"));
    QTest::keyClick(one.fieldOf(1001), Qt::Key_Return);
    EXPECT_EQ(one.result(), int(QDialog::Accepted));
}

// "Заказать" orders the line the user sees highlighted, whatever key brought the highlight there.
TEST_F(PriceWindow, OrderingTakesTheHighlightedLineAfterEveryKey)
{
    auto w = open();
    w->resize(900, 500);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier}, {"Ctrl+End", Qt::Key_End, Qt::ControlModifier},
        {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier},     {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier},
        {"Down", Qt::Key_Down, Qt::NoModifier},           {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
    };
    grid::DataGrid* g = w->dbgGrid;
    const int priceColumn = g->columnOfField(QStringLiteral("PRODUCT_PRICE"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g->setFocus();
        // Each pass starts from the first row, so clicking the fourth row gives every key the same
        // start.
        g->goToFirstRow();
        QApplication::processEvents();
        // The fourth line, clicked.
        const QRect fourth = g->visualRect(g->model()->index(3, priceColumn));
        ASSERT_TRUE(fourth.isValid());
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, fourth.center());
        ASSERT_EQ(w->qDataSet->recNo(), 3);

        QTest::keyClick(g, c.key, c.modifiers);
        // After each key exactly one row is highlighted, and it is both the grid's current row and
        // the data set's record.
        const QVector<int> highlighted = g->selectedRows();
        ASSERT_EQ(highlighted.size(), 1);
        const int row = highlighted.first();
        EXPECT_EQ(g->currentRow(), row);
        EXPECT_EQ(w->qDataSet->recNo(), row);

        QString caption;
        w->runPointsDialog = [&](QDialog& d) {
            caption = d.windowTitle();
            return int(QDialog::Rejected);
        };
        // Ctrl+Return runs the order action; the dialog's caption must name the product of the
        // highlighted row.
        QTest::keyClick(g, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(caption, QStringLiteral("Заявка на - \"%1\"")
                               .arg(w->qDataSet->value(row, QStringLiteral("PRODUCT_NAME")).toString()));
    }
}

// Ctrl+End in a list just opened reads it to its end and stands on its last line, with the grid
// focused, at the first press.
TEST_F(PriceWindow, CtrlEndInAFreshListEndsOnTheLastLine)
{
    auto w = open();
    w->resize(900, 500);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // The list must be longer than the first read; otherwise Ctrl+End would show nothing about
    // fetching.
    ASSERT_FALSE(w->qDataSet->allFetched()) << "the list must be longer than what opening reads";
    QTest::keyClick(w->dbgGrid, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(w->qDataSet->allFetched());
    const int last = w->qDataSet->rowCount() - 1;
    EXPECT_EQ(w->qDataSet->recNo(), last);
    EXPECT_EQ(w->dbgGrid->currentRow(), last);
    EXPECT_EQ(w->dbgGrid->selectedRows(), QVector<int>{last});
    EXPECT_TRUE(w->dbgGrid->hasFocus());
    // The current cell's rectangle must lie inside the viewport, so the line has been scrolled
    // into sight.
    const QRect shown = w->dbgGrid->visualRect(w->dbgGrid->currentIndex());
    EXPECT_TRUE(w->dbgGrid->viewport()->rect().contains(shown)) << "the last line is in sight";
    // Scrolled away and pressed again: back in sight, still on the last line.
    w->dbgGrid->verticalScrollBar()->setValue(0);
    QTest::keyClick(w->dbgGrid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(w->qDataSet->recNo(), last);
    EXPECT_EQ(w->dbgGrid->currentRow(), last);
    EXPECT_TRUE(w->dbgGrid->viewport()->rect().contains(w->dbgGrid->visualRect(w->dbgGrid->currentIndex())));
}

// The price list deletes nothing: "Удалить" is not offered there, and Ctrl+Delete does nothing.
TEST_F(PriceWindow, DeleteIsNotOfferedWhereTheListCannotDelete)
{
    auto w = open();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // A question would be answered "no" and recorded, never waited on.
    dialogs::setFallbackAnswer(core::mrNo);
    w->ActionListUpdate();
    EXPECT_FALSE(w->acDel->isEnabled());
    const int lines = value(QStringLiteral("select count(*) from t_price")).toInt();
    // Ctrl+Delete asks nothing and deletes nothing: no message appears and the count stays the
    // same.
    QTest::keyClick(w->dbgGrid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(dialogs::shownMessages().isEmpty());
    EXPECT_EQ(value(QStringLiteral("select count(*) from t_price")).toInt(), lines);
}

// No key belongs to two actions of one window (Qt would run neither): the price list in the main
// window's area, the supplier card and the product-type picker.
TEST_F(PriceWindow, NoKeyIsBoundTwiceInThePriceWindows)
{
    // A real MDI area, so the list is built as a sub-window, the case this test checks.
    QMdiArea area;
    area.resize(1100, 700);
    area.show();
    browse::Context ctx = browse::CurrentContext();
    ctx.mdiArea = &area;
    browse::SetContext(ctx);
    auto* list = browse::CreateView<TfmPriceDetail>(&area, browse::vmWorking, false, false, browse::wsMdiChild);
    ASSERT_NE(qobject_cast<QMdiSubWindow*>(list->parentWidget()), nullptr);
    // ShortcutsBoundTwice lists the keys held by more than one action; an empty list is expected.
    EXPECT_EQ(test::ShortcutsBoundTwice(list), QStringList());
    // The card and the picker are built as ordinary windows, so the area is taken out of the
    // context first.
    ctx.mdiArea = nullptr;
    browse::SetContext(ctx);
    {
        prices::TfmPartnerInfo card(nullptr, 1);
        EXPECT_EQ(test::ShortcutsBoundTwice(&card), QStringList());
    }
    std::unique_ptr<prices::TfmVendor> picker(
        browse::CreateView<prices::TfmVendor>(nullptr, browse::vmSelect, true, true));
    EXPECT_EQ(test::ShortcutsBoundTwice(picker.get()), QStringList());
    area.closeAllSubWindows();
}

// Pictures for a person to look at: ZELVO_SHOT_DIR names the folder, ZELVO_SHOT_DB a big demo
// database to show (the test's own small one otherwise).
TEST_F(PriceWindow, Screenshots)
{
    const QString shots = qEnvironmentVariable("ZELVO_SHOT_DIR");
    // Without a folder named there is nowhere to save, so the test is skipped.
    if (shots.isEmpty())
        GTEST_SKIP() << "ZELVO_SHOT_DIR not set";
    QDir().mkpath(shots);
    std::unique_ptr<test::TestSession> big;
    // With a big database given, the context moves to a new session on it, and every window opened
    // after that reads from it.
    if (const QString path = qEnvironmentVariable("ZELVO_SHOT_DB"); !path.isEmpty()) {
        browse::SetContext({});
        big = std::make_unique<test::TestSession>(path);
        browse::Context ctx;
        ctx.database = &big->IBDatabase;
        ctx.transaction = &big->IBTransaction;
        browse::SetContext(ctx);
    }
    // Five rounds of event processing let windows lay out and paint before they are grabbed.
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    {
        auto w = open();
        w->resize(1280, 760);
        w->show();
        settle();
        // A name typed far down the list: the list opens there.
        w->dbgGrid->setCurrentIndex(cell(*w, 0, QStringLiteral("PRODUCT_NAME")));
        for (const QChar ch : QStringLiteral("фолиев")) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w->dbgGrid, &press);
        }
        settle();
        w->grab().save(shots + QStringLiteral("/price_list_typed.png"));
        QTest::keyClick(w->dbgGrid, Qt::Key_Up);
        QTest::keyClick(w->dbgGrid, Qt::Key_PageUp);
        settle();
        w->grab().save(shots + QStringLiteral("/price_list_typed_up.png"));
        QTest::keyClick(w->dbgGrid, Qt::Key_Home, Qt::ControlModifier);
        // On a line that stands in orders, so the detail pages have something to show.
        const QVariant ordered =
            db::SelectValue(*browse::CurrentContext().database, *browse::CurrentContext().transaction,
                            QStringLiteral("select first 1 d.price_id from t_provider_zakaz_detail d "
                                           "join t_price p on p.price_id = d.price_id order by "
                                           "p.product_name"));
        // In a database without orders the list stays where it is.
        if (!ordered.isNull())
            w->qDataSet->locate(QStringLiteral("PRICE_ID"), ordered);
        w->acDetail->trigger();
        settle();
        w->grab().save(shots + QStringLiteral("/price_list_current_orders.png"));
        w->pcDetail->setCurrentIndex(1);
        settle();
        w->grab().save(shots + QStringLiteral("/price_list_all_orders.png"));
        w->acProductGroup->trigger();
        settle();
        w->grab().save(shots + QStringLiteral("/price_list_groups.png"));
        // The dialog is shown and grabbed inside the hook, then rejected so nothing is stored.
        w->runPointsDialog = [&](QDialog& d) {
            d.show();
            settle();
            d.grab().save(shots + QStringLiteral("/per_point_dialog.png"));
            return int(QDialog::Rejected);
        };
        w->acEdit->trigger();
        // The group pane is hidden again and the all-points box checked, so the next picture shows
        // the dialog listing every point.
        w->acProductGroup->trigger();
        w->cbxAllPartner->click();
        w->runPointsDialog = [&](QDialog& d) {
            d.show();
            settle();
            d.grab().save(shots + QStringLiteral("/per_point_dialog_all.png"));
            return int(QDialog::Rejected);
        };
        w->acEdit->trigger();
        w->cbxAllPartner->click();
        // What the open window holds with every line fetched (a figure to read, not a limit).
        w->qDataSet->fetchAll();
        settle();
        // /proc/self/status exists only on Linux; elsewhere the file does not open and nothing is
        // printed. Its VmRSS line gives the process's resident memory.
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& l : status.readAll().split('\n'))
                if (l.startsWith("VmRSS:"))
                    std::printf("window with %d lines fetched: %s\n", w->qDataSet->rowCount(), l.constData());
    }
    // The context is emptied before the session is destroyed, because it points at that session's
    // database and transaction.
    browse::SetContext({});
    big.reset();
}
