// The supplier card and the product-type picker on a real database with the demo suppliers:
// what the card stores, what it leaves alone, and how its settings reach the price list.
#include "browse/Context.h"
#include "browse/Hooks.h"
#include "core/CustomMessage.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/DisplayFormat.h"
#include "prices/TfmPartnerInfo.h"
#include "prices/TfmVendor.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestSession.h"
#include "tests/support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace zelvo;
using prices::TfmPartnerInfo;
using prices::TfmVendor;

namespace {

// Demo suppliers: 6 gives 10 %, 7 has a background colour no name stands for, 8 gives nothing.
constexpr int kTenPercent = 6;
// Supplier 7: its stored background colour matches no named entry, so the card shows the custom
// entry.
constexpr int kOwnColour = 7;
// Supplier 8: discount 0, show flag 1, colour -1; the tests change these and check they were or
// were not stored.
constexpr int kNoDiscount = 8;

// The price list's discounted price, as the list computes it per line.
const QString kListPrice = QStringLiteral(
    "select (select value_out from pr_round_to( (pr.product_price * (1 - provider_partner.partner_skidka/ "
    "100 )) , 2 ) ) as product_price_skidka, pr.product_price from t_price pr, t_partner "
    "provider_partner where (provider_partner.partner_id = pr.partner_id) and pr.product_code = 'T-1'");

// Fixture for the supplier windows on the test database with the demo suppliers.
class SupplierWindows : public test::WindowTest {
protected:
    // A question nobody queued an answer for is answered "cancel" and recorded, never waited on.
    SupplierWindows() { fallbackAnswer = core::mrCancel; }

    // Reads one t_partner field. value() also sees the program's uncommitted work, while
    // committed() sees only committed data, as the pending-quantity checks below show.
    QVariant partner(int id, const char* field, bool onlyCommitted = false)
    {
        const QString sql =
            QStringLiteral("select %1 from t_partner where partner_id = %2").arg(QString::fromLatin1(field)).arg(id);
        return onlyCommitted ? committed(sql) : value(sql);
    }
    // Work the program has not committed yet: a quantity typed into the price list.
    int typeQuantityElsewhere()
    {
        // Takes the lowest price line of partner 9 and adds a quantity of 3 to an order through
        // the program's connection without committing. Returns the price id for pendingQuantity.
        const int priceId = value(QStringLiteral("select min(price_id) from t_price where partner_id = 9")).toInt();
        exec(QStringLiteral("execute procedure pr_provider_zakaz_insert(%1, null, 3, 0, 1001, 1002)").arg(priceId));
        return priceId;
    }
    // Counts the order line typeQuantityElsewhere added: same price id, from partner 1002,
    // quantity 3. A result of 1 means the line exists where that query can see it.
    QString pendingQuantity(int priceId)
    {
        return QStringLiteral("select count(*) from t_provider_zakaz_detail d join t_provider_zakaz_head h on "
                              "h.provider_zakaz_head_id = d.provider_zakaz_head_id where d.price_id = %1 and "
                              "h.from_partner_id = 1002 and d.provider_zakaz_count = 3")
            .arg(priceId);
    }
    // ActionListUpdate refreshes the enabled states first. The assertion makes a disabled action
    // fail the test, since triggering a disabled QAction does nothing.
    static void fire(TfmPartnerInfo& card, QAction* action)
    {
        card.ActionListUpdate();
        ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        action->trigger();
    }
    // selectAll makes the typed text replace the old value. Each character goes in as a key event
    // with its text, so it passes through the editor as typing would.
    static void typeDiscount(TfmPartnerInfo& card, const QString& text)
    {
        card.edtSkidka->selectAll();
        for (QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, card.edtSkidka, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
    // emitted here for the card to react as to a pick.
    static void chooseColour(TfmPartnerInfo& card, const QString& name)
    {
        const int index = card.ColorBox->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        card.ColorBox->setCurrentIndex(index);
        Q_EMIT card.ColorBox->activated(index);
    }
};

// The memo shows the blob linked to the supplier. Save and Cancel stay disabled until something is
// edited.
TEST_F(SupplierWindows, OpeningTheCardShowsTheSupplierAndChangesNothing)
{
    exec(QStringLiteral("insert into t_blob (blob_id, blob_data) values (77, 'Доставка: пн, ср, пт')"));
    exec(QStringLiteral("update t_partner set blob_id = 77 where partner_id = %1").arg(kTenPercent));
    TfmPartnerInfo card(nullptr, kTenPercent);
    EXPECT_EQ(card.windowTitle(), QStringLiteral("Информация о поставщике"));
    EXPECT_EQ(card.edtPartnerName->text(), partner(kTenPercent, "partner_name").toString());
    EXPECT_EQ(card.edtEmail->text(), partner(kTenPercent, "partner_email").toString());
    EXPECT_EQ(card.DBMemo->toPlainText(), QStringLiteral("Доставка: пн, ср, пт"));
    EXPECT_TRUE(card.edtPartnerName->isReadOnly());
    EXPECT_TRUE(card.DBMemo->isReadOnly());
    EXPECT_EQ(card.edtSkidka->text(), QStringLiteral("10"));
    EXPECT_TRUE(card.cbxPriceShowFlag->isChecked());
    EXPECT_EQ(card.ColorBox->currentIndex(), -1); // no colour
    EXPECT_FALSE(card.acSave->isEnabled());
    EXPECT_FALSE(card.acCancel->isEnabled());
    EXPECT_TRUE(card.acClose->isEnabled());
    EXPECT_FALSE(card.isEditing());
}

TEST_F(SupplierWindows, ColourChoicesAndTheirStoredNumbers)
{
    // Red is the low byte; numbers no name stands for are the custom entry's.
    EXPECT_EQ(TfmPartnerInfo::ColorFromNumber(255), QColor(Qt::red));
    EXPECT_EQ(TfmPartnerInfo::ColorFromNumber(0xFF0000), QColor(Qt::blue));
    EXPECT_EQ(TfmPartnerInfo::NumberFromColor(QColor(Qt::red)), 255);
    // An invalid colour stands for "no colour", stored as -1.
    EXPECT_FALSE(TfmPartnerInfo::ColorFromNumber(-1).isValid());
    {
        TfmPartnerInfo card(nullptr, kOwnColour);
        ASSERT_GE(card.ColorBox->currentIndex(), 0);
        EXPECT_EQ(card.ColorBox->currentText(), QStringLiteral("Custom..."));
    }

    // Each case gives the name chosen, the number expected in price_bg_color, and the combo index
    // shown after reopening the card.
    const struct {
        const char* choice;
        int stored;
        int shownIndexAfterReopen; // -1: nothing selected
    } cases[] = {{"Red", 255, 1 + 9}, {"Sky Blue", 0xF0CAA6, 1 + 17}, {"Default", -1, -1}};
    for (const auto& c : cases) {
        {
            // The card lives in its own scope and is destroyed after saving, before the stored
            // value is checked and the card reopened.
            TfmPartnerInfo card(nullptr, kOwnColour);
            chooseColour(card, QString::fromLatin1(c.choice));
            EXPECT_TRUE(card.isEditing()) << c.choice;
            fire(card, card.acSave);
            EXPECT_FALSE(card.isEditing()) << c.choice;
        }
        EXPECT_EQ(partner(kOwnColour, "price_bg_color", true).toInt(), c.stored) << c.choice;
        TfmPartnerInfo again(nullptr, kOwnColour);
        EXPECT_EQ(again.ColorBox->currentIndex(), c.shownIndexAfterReopen) << c.choice;
    }
}

// Each ending leaves the stored discount, flag and colour unchanged. The quantity typed elsewhere
// stays pending, visible to the program but uncommitted.
TEST_F(SupplierWindows, CancelAndCloseDropOnlyTheCardsChangesAndSaveCommitsEverything)
{
    const int priceId = typeQuantityElsewhere();
    enum Ending { Cancel, Close, Escape };
    for (Ending ending : {Cancel, Close, Escape}) {
        TfmPartnerInfo card(nullptr, kNoDiscount);
        typeDiscount(card, QStringLiteral("15"));
        card.cbxPriceShowFlag->click();
        chooseColour(card, QStringLiteral("Red"));
        ASSERT_TRUE(card.isEditing());
        if (ending == Cancel) {
            fire(card, card.acCancel);
            EXPECT_FALSE(card.isEditing());
            // Cancel puts the card's fields back to the stored values: 0, checked, no colour.
            EXPECT_EQ(card.edtSkidka->text(), QStringLiteral("0"));
            EXPECT_TRUE(card.cbxPriceShowFlag->isChecked());
            EXPECT_EQ(card.ColorBox->currentIndex(), -1);
        } else if (ending == Close) {
            fire(card, card.acClose);
        } else {
            // The card must be shown to receive the Escape key, which hides it.
            card.show();
            QTest::keyClick(&card, Qt::Key_Escape);
            EXPECT_FALSE(card.isVisible());
        }
        EXPECT_EQ(partner(kNoDiscount, "partner_skidka").toDouble(), 0.0) << ending;
        EXPECT_EQ(partner(kNoDiscount, "price_show_flag").toInt(), 1) << ending;
        EXPECT_EQ(partner(kNoDiscount, "price_bg_color").toInt(), -1) << ending;
        // The quantity typed elsewhere is still pending, neither rolled back nor committed.
        EXPECT_EQ(value(pendingQuantity(priceId)).toInt(), 1) << ending;
        EXPECT_EQ(committed(pendingQuantity(priceId)).toInt(), 0) << ending;
    }

    TfmPartnerInfo card(nullptr, kNoDiscount);
    card.cbxPriceShowFlag->click();
    fire(card, card.acSave);
    EXPECT_EQ(partner(kNoDiscount, "price_show_flag", true).toInt(), 0);
    // Saving commits the program's one transaction: the pending quantity with it.
    EXPECT_EQ(committed(pendingQuantity(priceId)).toInt(), 1);
}

namespace {
// The progress windows shown while it lives, by their text.
struct ProgressWindowsSeen : QObject {
    // Installs an application-wide filter for its lifetime and records the label of each
    // QProgressDialog when it is shown. eventFilter returns false, so every event still reaches
    // its target.
    ProgressWindowsSeen() { qApp->installEventFilter(this); }
    ~ProgressWindowsSeen() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* progress = qobject_cast<QProgressDialog*>(watched))
                texts << progress->labelText();
        return false;
    }
    QStringList texts;
};
} // namespace

TEST_F(SupplierWindows, DiscountReachesThePriceListWhenItIsReadAgain)
{
    exec(QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) values (%1, "
                        "'T-1', 'Тестовый товар', 99.99)")
             .arg(kNoDiscount));
    // With discount 0 the list price equals the plain price.
    EXPECT_DOUBLE_EQ(value(kListPrice).toDouble(), 99.99);
    TfmPartnerInfo card(nullptr, kNoDiscount);
    ProgressWindowsSeen seen;
    typeDiscount(card, QStringLiteral("10"));
    fire(card, card.acSave);
    // Example: 99.99 × (1 − 10 / 100) = 89.991, which the list query, rounding to 2 places,
    // returns as 89.99, checked at the end.
    EXPECT_EQ(partner(kNoDiscount, "partner_skidka", true).toDouble(), 10.0);
    // Repricing the supplier's lines is shown while it runs; a save that keeps the discount
    // reprices nothing and shows nothing.
    EXPECT_EQ(seen.texts, QStringList{QStringLiteral("Пересчет цен прайс-листа поставщика со скидкой...")});
    // No progress window may stay visible once the save has returned.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible());
    seen.texts.clear();
    // Changes only the show flag, so this save keeps the discount and must reprice nothing.
    card.cbxPriceShowFlag->click();
    fire(card, card.acSave);
    EXPECT_TRUE(seen.texts.isEmpty()) << seen.texts.join(u'|').toStdString();
    // Reads through the program's own database and transaction, so the repriced lines are seen as
    // the price list would see them.
    db::Query q(dm->IBDatabase, dm->IBTransaction);
    q.setSql(kListPrice);
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 89.99); // "Цена"
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 99.99); // "Цена без скидки"
}

TEST_F(SupplierWindows, ABadDiscountOrAnotherWorkstationKeepsTheChangesInTheCard)
{
    const int priceId = typeQuantityElsewhere();
    TfmPartnerInfo card(nullptr, kNoDiscount);
    // Letters are no discount: Save shows one error, keeps the card editing and stores nothing.
    typeDiscount(card, QStringLiteral("десять"));
    fire(card, card.acSave);
    ASSERT_EQ(dialogs::shownMessages().size(), 1);
    EXPECT_EQ(dialogs::shownMessages()[0].kind, core::mkError);
    EXPECT_TRUE(card.isEditing());
    EXPECT_EQ(partner(kNoDiscount, "partner_skidka").toDouble(), 0.0);

    typeDiscount(card, QStringLiteral("7,5"));
    {
        // Another transaction updates the same supplier row and stays open, so the card's save
        // runs into it.
        db::Transaction other(t->db());
        other.start();
        db::ExecSQLText(
            t->db(), other,
            QStringLiteral("update t_partner set partner_phone = 'x' where partner_id = %1").arg(kNoDiscount));
        // Clears earlier messages and answers, so the count below holds only this save's message
        // and any question is answered cancel.
        dialogs::resetAnswers();
        dialogs::setFallbackAnswer(core::mrCancel);
        fire(card, card.acSave);
        ASSERT_EQ(dialogs::shownMessages().size(), 1);
        EXPECT_TRUE(dialogs::shownMessages()[0].text.contains(QStringLiteral("другое рабочее место")))
            << dialogs::shownMessages()[0].text.toStdString();
        EXPECT_TRUE(card.isEditing());
        // After the conflict the card keeps the typed text, and the pending quantity elsewhere is
        // still there.
        EXPECT_EQ(card.edtSkidka->text(), QStringLiteral("7,5"));
        EXPECT_EQ(value(pendingQuantity(priceId)).toInt(), 1);
        other.rollback();
    }
    // With the other transaction rolled back, the same save succeeds and stores 7.5 from "7,5".
    fire(card, card.acSave);
    EXPECT_EQ(partner(kNoDiscount, "partner_skidka", true).toDouble(), 7.5);
    EXPECT_FALSE(card.isEditing());
    // After saving, the card shows the stored value with the display locale's decimal separator.
    EXPECT_EQ(card.edtSkidka->text(),
              QStringLiteral("7") + grid::displayLocale().decimalSeparator + QStringLiteral("5"));
    EXPECT_EQ(committed(pendingQuantity(priceId)).toInt(), 1);
}

TEST_F(SupplierWindows, ShowPartnerInfoRunsTheCardModally)
{
    bool ran = false;
    // The zero timer fires once ShowPartnerInfo's modal loop runs. It finds the card as the active
    // modal widget and closes it; ran proves the callback ran.
    QTimer::singleShot(0, [&] {
        auto* card = qobject_cast<TfmPartnerInfo*>(QApplication::activeModalWidget());
        ASSERT_NE(card, nullptr);
        ran = true;
        EXPECT_EQ(card->edtPartnerName->text(), partner(kTenPercent, "partner_name").toString());
        card->acClose->trigger();
    });
    prices::ShowPartnerInfo(nullptr, kTenPercent);
    EXPECT_TRUE(ran);
}

TEST_F(SupplierWindows, TypePickerListsEachTypeOnceAlphabeticallyAndReturnsTheChoice)
{
    // A price line with no type, so an empty entry must appear in the picker exactly once.
    exec(QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price, "
                        "product_type_name) values (5, 'T-2', 'Без типа', 1, null)"));
    std::unique_ptr<TfmVendor> picker(browse::CreateView<TfmVendor>(nullptr, browse::vmSelect, true, true));
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Производители(БРЕНД)"));
    picker->qDataSet->fetchAll();
    QStringList shown;
    for (int r = 0; r < picker->qDataSet->rowCount(); ++r)
        shown << picker->qDataSet->value(r, 0).toString();
    // Each distinct type, with a missing type counted as the empty string, must be listed once.
    const int distinct =
        value(QStringLiteral("select count(distinct coalesce(product_type_name, '')) from t_price")).toInt();
    EXPECT_EQ(shown.size(), distinct);
    EXPECT_EQ(shown.count(QString()), 1);
    QStringList named = shown;
    named.removeAll(QString());
    QStringList sorted = named;
    // The named types must be in case-insensitive order, compared upper-cased.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
    EXPECT_EQ(named, sorted);
    ASSERT_GE(named.size(), 2);

    const QString wanted = named[1];
    // Typing and F3 search in the type names.
    EXPECT_EQ(picker->CurrentFieldName.toUpper(), QStringLiteral("PRODUCT_TYPE_NAME"));
    // The first three letters of a listed type; setNextInput supplies them as the answer to the
    // search prompt that acSearch opens.
    const QString prefix = wanted.left(3);
    dialogs::setNextInput(true, prefix);
    picker->ActionListUpdate();
    picker->acSearch->trigger();
    picker->qDataSet->fetchAll();
    ASSERT_GT(picker->qDataSet->rowCount(), 0)
        << picker->qDataSet->selectSql().toStdString() << " / " << prefix.toStdString();
    // Every remaining row must contain the prefix, ignoring case.
    for (int r = 0; r < picker->qDataSet->rowCount(); ++r)
        EXPECT_TRUE(picker->qDataSet->value(r, 0).toString().toUpper().contains(prefix.toUpper()));

    // Runs inside ShowModal's loop: it moves to the wanted row and presses Return in the grid,
    // which must close the picker with mrOk.
    QTimer::singleShot(0, picker.get(), [&] {
        ASSERT_TRUE(picker->qDataSet->locate(QStringLiteral("PRODUCT_TYPE_NAME"), wanted));
        QTest::keyClick(picker->dbgGrid, Qt::Key_Return);
    });
    EXPECT_EQ(picker->ShowModal(), core::mrOk);
    EXPECT_EQ(picker->SelectedTypeName(), wanted);
    // Adding stays disabled in this picker.
    EXPECT_FALSE(picker->acAdd->isEnabled());
}

// With ZELVO_TEST_SCREENSHOTS=<folder>: a picture of the card for a look by eye.
TEST_F(SupplierWindows, Screenshot)
{
    const QString folder = qEnvironmentVariable("ZELVO_TEST_SCREENSHOTS");
    // Without the variable the test is skipped, so normal runs write no files.
    if (folder.isEmpty())
        GTEST_SKIP() << "no ZELVO_TEST_SCREENSHOTS";
    exec(QStringLiteral(
        "insert into t_blob (blob_id, blob_data) values (77, 'Доставка: пн, ср, пт до 14:00\nМинимальный "
        "заказ 300 руб.\nСкидка 10 % при оплате в течение 3 дней')"));
    exec(QStringLiteral("update t_partner set blob_id = 77 where partner_id = %1").arg(kTenPercent));
    TfmPartnerInfo card(nullptr, kTenPercent);
    chooseColour(card, QStringLiteral("Sky Blue"));
    card.show();
    QApplication::processEvents();
    card.grab().save(folder + QStringLiteral("/supplier_card.png"));
    std::unique_ptr<TfmVendor> picker(browse::CreateView<TfmVendor>(nullptr, browse::vmSelect, true, true));
    picker->show();
    picker->ActionListUpdate();
    // Several rounds of event processing let the picker's grid fill and paint before it is
    // grabbed.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    picker->grab().save(folder + QStringLiteral("/type_picker.png"));
}

} // namespace
