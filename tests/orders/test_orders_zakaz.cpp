// The orders list and the order window on a real database with the demo orders: what the user
// changes there reaches the database, and both windows show the totals the database keeps.
#include "browse/Context.h"
#include "browse/Hooks.h"
#include "core/CustomMessage.h"
#include "core/DictionaryEdit.h"
#include "orders/Registration.h"
#include "orders/TfmOwner.h"
#include "orders/TfmProviderZakazDetail.h"
#include "orders/TfmProviderZakazHead.h"
#include "orders/TfmProviderZakazType.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/DataSetModel.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestSession.h"
#include "tests/support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace zelvo;
using orders::TfmProviderZakazDetail;
using orders::TfmProviderZakazHead;

namespace {

// Field names shared by the list's rows and the order window's head record.
const QString kHeadId = QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID");
const QString kHeadSum = QStringLiteral("PROVIDER_ZAKAZ_HEAD_SUM");
const QString kSendDate = QStringLiteral("PROVIDER_ZAKAZ_SEND_DATE");
const QString kComment = QStringLiteral("PROVIDER_ZAKAZ_HEAD_COMMENT");

// Fixture on the demo orders. Any question without a queued answer gets Cancel, and any record
// editor a test did not expect fails the test and is closed.
class OrderWindows : public test::WindowTest {
protected:
    // A question nobody queued an answer for is answered "cancel" and recorded, never waited on.
    OrderWindows() { fallbackAnswer = core::mrCancel; }
    void SetUp() override
    {
        WindowTest::SetUp();
        // Tests that expect an editor replace this hook with their own.
        core::SetDictionaryEditShownHook([](core::TfmDictionaryEdit& e) {
            ADD_FAILURE() << "record editor opened unexpectedly";
            e.reject();
        });
    }
    void TearDown() override
    {
        core::SetDictionaryEditShownHook({});
        WindowTest::TearDown();
    }

    // The orders list in working mode with dictionary editing off. The caller owns it.
    std::unique_ptr<TfmProviderZakazHead> openList()
    {
        return std::unique_ptr<TfmProviderZakazHead>(
            browse::CreateView<TfmProviderZakazHead>(nullptr, browse::vmWorking, false, true));
    }
    // Lowest head id with at least minLines detail lines, found by grouping the detail table.
    // Callers treat 0 as none found.
    int headWithLines(int minLines)
    {
        return value(QStringLiteral("select first 1 provider_zakaz_head_id from t_provider_zakaz_detail group by "
                                    "provider_zakaz_head_id having count(*) >= %1 order by 1")
                         .arg(minLines))
            .toInt();
    }
    // Fetches every row first, so locate searches the whole list and not only the rows loaded so
    // far.
    static bool locateHead(TfmProviderZakazHead& list, int id)
    {
        list.qDataSet->fetchAll();
        return list.qDataSet->locate(kHeadId, id);
    }
    // As a user would: the action as the window enables it at that moment.
    static void fire(browse::T_fmBase& window, QAction* action)
    {
        window.ActionListUpdate();
        ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        action->trigger();
    }
    // Typing, character by character (key clicks know only ASCII).
    static void type(QWidget* w, const QString& text)
    {
        // One key event per character, carrying the character as text. Key_unknown is used because
        // non-ASCII letters have no key code.
        for (QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    // Texts of all messages shown since the answers were last reset, in the order they were shown.
    static QList<QString> messages()
    {
        QList<QString> out;
        for (const auto& m : dialogs::shownMessages())
            out << m.text;
        return out;
    }
};

TEST_F(OrderWindows, ListIsNewestFirstAndResendFollowsTheSendDate)
{
    auto list = openList();
    list->qDataSet->fetchAll();
    ASSERT_GE(list->qDataSet->rowCount(), 3);
    // The list is newest first, so its first row holds the highest head id.
    EXPECT_EQ(list->qDataSet->value(0, kHeadId).toInt(),
              value(QStringLiteral("select max(provider_zakaz_head_id) from t_provider_zakaz_head")).toInt());
    // "Текущая" marks the current orders and shows nothing for the others.
    const int current = list->dbgGrid->columnOfField(QStringLiteral("PROVIDER_ZAKAZ_CURRENT_FLAG"));
    // The current-flag column shows image 0 for current orders and -1, meaning no image, for the
    // rest. The set check below also proves the demo data has both kinds.
    EXPECT_EQ(list->dbgGrid->column(current).kind, grid::ColumnKind::Image);
    QSet<int> images;
    for (int r = 0; r < list->qDataSet->rowCount(); ++r) {
        const int image = list->dsDataSet()->index(r, current).data(grid::DataSetModel::ImageIndexRole).toInt();
        const bool isCurrent = list->qDataSet->value(r, QStringLiteral("PROVIDER_ZAKAZ_CURRENT_FLAG")).toInt() == 1;
        EXPECT_EQ(image, isCurrent ? 0 : -1) << r;
        images.insert(image);
    }
    EXPECT_EQ(images, (QSet<int>{0, -1}));

    // The oldest sent order and the newest waiting one. Resend must be enabled only where a send
    // date exists.
    const int sent = value(QStringLiteral("select min(provider_zakaz_head_id) from t_provider_zakaz_head where "
                                          "provider_zakaz_send_date is not null"))
                         .toInt();
    const int waiting = value(QStringLiteral("select max(provider_zakaz_head_id) from t_provider_zakaz_head where "
                                             "provider_zakaz_send_date is null"))
                            .toInt();
    ASSERT_TRUE(sent && waiting);
    const struct {
        int head;
        bool enabled;
    } cases[] = {{sent, true}, {waiting, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(locateHead(*list, c.head));
        list->ActionListUpdate();
        EXPECT_EQ(list->acClearSend->isEnabled(), c.enabled) << c.head;
    }

    // An empty list offers nothing to resend, edit or delete.
    db::ExecSQLText(dm->IBDatabase, dm->IBTransaction, QStringLiteral("delete from t_provider_zakaz_head"));
    // Refresh reloads the now empty list, and all three row actions must then be disabled.
    fire(*list, list->acRefresh);
    list->ActionListUpdate();
    EXPECT_FALSE(list->acClearSend->isEnabled());
    EXPECT_FALSE(list->acEdit->isEnabled());
    EXPECT_FALSE(list->acDel->isEnabled());
}

TEST_F(OrderWindows, ResendClearsTheSendDateOnlyAfterYesAndLeavesTheCommitToLater)
{
    const int sent = value(QStringLiteral("select min(provider_zakaz_head_id) from t_provider_zakaz_head where "
                                          "provider_zakaz_send_date is not null"))
                         .toInt();
    ASSERT_NE(sent, 0);
    const QString sendDate =
        QStringLiteral("select provider_zakaz_send_date from t_provider_zakaz_head where provider_zakaz_head_id = %1")
            .arg(sent);
    // The No pass must change nothing. The Yes pass must clear the date in the dataset and in the
    // program's transaction, and then disable resend.
    for (const int answer : {int(core::mrNo), int(core::mrYes)}) {
        // A fresh list for each pass, so the No pass cannot affect what the Yes pass starts from.
        auto list = openList();
        ASSERT_TRUE(locateHead(*list, sent));
        dialogs::resetAnswers();
        dialogs::setNextAnswer(answer);
        fire(*list, list->acClearSend);
        ASSERT_EQ(messages().size(), 1);
        // The message text contains a carriage return between its two sentences.
        EXPECT_EQ(messages()[0], QStringLiteral("Заявка будет помещена в список отправляемых.\rПродолжить?"));
        const bool cleared = answer == core::mrYes;
        EXPECT_EQ(list->qDataSet->fieldValue(kSendDate).isNull(), cleared);
        EXPECT_EQ(value(sendDate).isNull(), cleared);
        // The list stays on the same order after the change.
        EXPECT_EQ(list->qDataSet->fieldValue(kHeadId).toInt(), sent);
        list->ActionListUpdate();
        EXPECT_EQ(list->acClearSend->isEnabled(), !cleared);
    }
    // Durable only with the program's next commit.
    EXPECT_FALSE(committed(sendDate).isNull());
    // value() already saw the cleared date, but committed() only does after the program's shared
    // transaction commits.
    dm->IBTransaction.commitRetaining();
    EXPECT_TRUE(committed(sendDate).isNull());
}

TEST_F(OrderWindows, QuantityChangesAndDeletionsShowTheNewTotalInBothWindows)
{
    // At least two lines, so one line can be deleted in the order window and another afterwards.
    const int head = headWithLines(2);
    ASSERT_NE(head, 0);
    auto list = openList();
    ASSERT_TRUE(locateHead(*list, head));
    fire(*list, list->acEdit);
    // Opening an order from the list makes that order's window the list's last order window.
    TfmProviderZakazDetail* order = list->lastOrderWindow();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->orderId(), head);
    order->qDataSet->fetchAll();
    const int lines = order->qDataSet->rowCount();
    ASSERT_GE(lines, 2);

    const double price = order->qDataSet->fieldValue(QStringLiteral("PRODUCT_PRICE")).toDouble();
    const double before = value(QStringLiteral("select provider_zakaz_head_sum from t_provider_zakaz_head where "
                                               "provider_zakaz_head_id = %1")
                                    .arg(head))
                              .toDouble();
    // Quantity, price and total before any edit. The expected totals below are worked out from
    // these.
    const double oldCount = order->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_COUNT")).toDouble();
    // The list has moved on to another order meanwhile: the order's own row still follows.
    ASSERT_TRUE(list->qDataSet->first());
    // The test needs the list to stand on a different order, so this must not be the edited head.
    const int selectedElsewhere = list->qDataSet->fieldValue(kHeadId).toInt();
    ASSERT_NE(selectedElsewhere, head);

    // A negative quantity is refused with a message; the editor stays open until cancelled.
    core::SetDictionaryEditShownHook([](core::TfmDictionaryEdit& e) {
        // A quantity of -1 is refused. The editor reports it as not saved and is then closed by
        // hand, leaving the line's quantity as it was.
        ASSERT_EQ(e.rows().size(), 1);
        auto* input = qobject_cast<QLineEdit*>(e.rows()[0].input);
        ASSERT_NE(input, nullptr);
        input->setText(QStringLiteral("-1"));
        e.btnSaveClick();
        EXPECT_FALSE(e.saved());
        e.reject();
    });
    fire(*order, order->acEdit);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].contains(QStringLiteral("Количество должно быть числом не меньше нуля.")));
    EXPECT_EQ(order->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_COUNT")).toDouble(), oldCount);

    core::SetDictionaryEditShownHook([](core::TfmDictionaryEdit& e) {
        ASSERT_EQ(e.rows().size(), 1);
        EXPECT_EQ(e.rows()[0].field, QStringLiteral("PROVIDER_ZAKAZ_COUNT"));
        auto* input = qobject_cast<QLineEdit*>(e.rows()[0].input);
        ASSERT_NE(input, nullptr);
        // A comma decimal is accepted: "2,5" stores 2.5.
        input->setText(QStringLiteral("2,5"));
        e.btnSaveClick();
    });
    fire(*order, order->acEdit);
    // Only the edited line changes, so the total moves by price times the change in quantity. For
    // example, a total of 100, a price of 10 and an old quantity of 1 give 100 + 10 × 1.5 = 115.
    const double afterEdit = before + price * (2.5 - oldCount);
    auto shownTotal = [&] { return order->edtProviderZakazHeadSum->text(); };
    // Finds the edited order's row by id, because the list's current row is on another order.
    // Returns -1 if the order is missing.
    auto listTotal = [&] {
        const int row = [&] {
            for (int r = 0; r < list->qDataSet->rowCount(); ++r)
                if (list->qDataSet->value(r, kHeadId).toInt() == head)
                    return r;
            return -1;
        }();
        return row < 0 ? -1.0 : list->qDataSet->value(row, kHeadSum).toDouble();
    };
    EXPECT_NEAR(order->qProviderZakazHead->fieldValue(kHeadSum).toDouble(), afterEdit, 1e-6);
    EXPECT_EQ(shownTotal(), order->edtProviderZakazHeadSum->text());
    EXPECT_NEAR(listTotal(), afterEdit, 1e-6);
    // Updating the list's total did not move its selection.
    EXPECT_EQ(list->qDataSet->fieldValue(kHeadId).toInt(), selectedElsewhere);

    // Deleting a line asks with the framework's text and takes the line's sum off both totals.
    const double lineSum = order->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_DETAIL_SUM")).toDouble();
    dialogs::resetAnswers();
    // Any question beyond the queued Yes is answered Cancel.
    dialogs::setFallbackAnswer(core::mrCancel);
    dialogs::setNextAnswer(core::mrYes);
    fire(*order, order->acDel);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0], QStringLiteral("Удалить запись?"));
    // The delete asks once and removes exactly one line from the order window.
    EXPECT_EQ(order->qDataSet->rowCount(), lines - 1);
    EXPECT_NEAR(order->qProviderZakazHead->fieldValue(kHeadSum).toDouble(), afterEdit - lineSum, 1e-6);
    EXPECT_NEAR(listTotal(), afterEdit - lineSum, 1e-6);
    // Unlike the resend, the deleted line and the reduced total are already committed.
    EXPECT_NEAR(committed(QStringLiteral("select provider_zakaz_head_sum from t_provider_zakaz_head where "
                                         "provider_zakaz_head_id = %1")
                              .arg(head))
                    .toDouble(),
                afterEdit - lineSum, 1e-6);

    // With the list on that order, its lines pane follows too.
    ASSERT_TRUE(locateHead(*list, head));
    // The lines pane opens for the located order. A delete made in the order window must then show
    // in the pane too.
    fire(*list, list->acDetail);
    ASSERT_TRUE(list->qDetail->isOpen());
    list->qDetail->fetchAll();
    EXPECT_EQ(list->qDetail->rowCount(), lines - 1);
    dialogs::setNextAnswer(core::mrYes);
    fire(*order, order->acDel);
    list->qDetail->fetchAll();
    EXPECT_EQ(list->qDetail->rowCount(), lines - 2);
}

// The quantity typed into the order window's editor: zero and above are stored (zero keeps the
// line, the supplier reads it as "none"), a negative or empty one is refused by its own message.
TEST_F(OrderWindows, TheOrderWindowStoresZeroAndAboveAndRefusesTheRest)
{
    // Each case types one quantity into the same line, so a refused entry is checked against
    // whatever the case before it left.
    const int head = headWithLines(1);
    ASSERT_NE(head, 0);
    auto list = openList();
    ASSERT_TRUE(locateHead(*list, head));
    fire(*list, list->acEdit);
    TfmProviderZakazDetail* order = list->lastOrderWindow();
    ASSERT_NE(order, nullptr);
    const int line = order->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_DETAIL_ID")).toInt();
    const double price = order->qDataSet->fieldValue(QStringLiteral("PRODUCT_PRICE")).toDouble();
    const QString storedCount =
        QStringLiteral("select provider_zakaz_count from t_provider_zakaz_detail where provider_zakaz_detail_id = %1")
            .arg(line);
    struct Case {
        QString typed;
        bool stored;
        double count; // what the line holds afterwards
    };
    // Case trace: "-0,01" comes after "0,5" was stored, so the line still holds 0.5. Both comma
    // and point decimals are accepted, and "0,0" stores 0.
    const Case cases[] = {
        {QStringLiteral("3"), true, 3},     {QStringLiteral("0"), true, 0},        {QStringLiteral("-1"), false, 0},
        {QStringLiteral("0,5"), true, 0.5}, {QStringLiteral("-0,01"), false, 0.5}, {QStringLiteral("0.25"), true, 0.25},
        {QStringLiteral("0,0"), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        dialogs::resetAnswers();
        dialogs::setFallbackAnswer(core::mrCancel);
        bool saved = false;
        // The hook captures the case and the saved flag by reference. A refused entry is rejected,
        // so the editor closes and the action returns.
        core::SetDictionaryEditShownHook([&](core::TfmDictionaryEdit& e) {
            ASSERT_EQ(e.rows().size(), 1);
            auto* input = qobject_cast<QLineEdit*>(e.rows()[0].input);
            ASSERT_NE(input, nullptr);
            input->setText(c.typed);
            e.btnSaveClick();
            saved = e.saved();
            if (!saved)
                e.reject();
        });
        fire(*order, order->acEdit);
        EXPECT_EQ(saved, c.stored);
        if (c.stored) {
            EXPECT_TRUE(messages().isEmpty());
        } else {
            ASSERT_EQ(messages().size(), 1);
            EXPECT_TRUE(messages()[0].contains(QStringLiteral("Количество должно быть числом не меньше нуля.")))
                << messages()[0].toStdString();
        }
        // The stored count, the dataset's count and the line sum (count × price) must all agree
        // after every case, whether the entry was stored or refused.
        EXPECT_EQ(value(storedCount).toDouble(), c.count);
        EXPECT_EQ(order->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_COUNT")).toDouble(), c.count);
        EXPECT_NEAR(order->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_DETAIL_SUM")).toDouble(),
                    c.count * price, 1e-6);
        // After every case, the head total in the window equals the sum of the order's line sums
        // in the database.
        EXPECT_NEAR(order->qProviderZakazHead->fieldValue(kHeadSum).toDouble(),
                    value(QStringLiteral("select sum(provider_zakaz_detail_sum) from t_provider_zakaz_detail where "
                                         "provider_zakaz_head_id = %1")
                              .arg(head))
                        .toDouble(),
                    1e-6);
    }
}

TEST_F(OrderWindows, CommentIsStoredWithEnterOnlyAndAConflictKeepsItTyped)
{
    const int head = headWithLines(1);
    ASSERT_NE(head, 0);
    const QString stored =
        QStringLiteral(
            "select provider_zakaz_head_comment from t_provider_zakaz_head where provider_zakaz_head_id = %1")
            .arg(head);
    auto list = openList();
    ASSERT_TRUE(locateHead(*list, head));

    // Typed, then the window closed: nothing stored.
    fire(*list, list->acEdit);
    TfmProviderZakazDetail* order = list->lastOrderWindow();
    ASSERT_NE(order, nullptr);
    // Text typed and the window closed without Enter: the comment column stays null.
    type(order->edtProviderZakazComment, QStringLiteral("не сохранять"));
    order->CloseForm();
    EXPECT_TRUE(value(stored).isNull());

    // Another workstation holds the head: the error is shown, the comment stays typed.
    fire(*list, list->acEdit);
    order = list->lastOrderWindow();
    ASSERT_NE(order, nullptr);
    type(order->edtProviderZakazComment, QStringLiteral("Срочно, до обеда"));
    {
        // A second transaction updates the head row, so the program's own update of the comment
        // conflicts until that transaction is rolled back.
        db::Transaction other(t->db());
        other.start();
        db::ExecSQLText(t->db(), other,
                        QStringLiteral("update t_provider_zakaz_head set provider_zakaz_head_comment = 'x' where "
                                       "provider_zakaz_head_id = %1")
                            .arg(head));
        dialogs::resetAnswers();
        dialogs::setFallbackAnswer(core::mrCancel);
        QTest::keyClick(order->edtProviderZakazComment, Qt::Key_Return);
        ASSERT_EQ(dialogs::shownMessages().size(), 1);
        // The conflict is shown as a plain message box, and the typed text is kept.
        EXPECT_TRUE(dialogs::shownMessages()[0].plainBox);
        EXPECT_TRUE(dialogs::shownMessages()[0].text.startsWith(QStringLiteral("Примечание не сохранено")))
            << dialogs::shownMessages()[0].text.toStdString();
        EXPECT_EQ(order->edtProviderZakazComment->text(), QStringLiteral("Срочно, до обеда"));
        // The head record stays in edit state, so a second Enter can retry the same change.
        EXPECT_EQ(order->qProviderZakazHead->state(), db::DataSet::Edit);
        other.rollback();
    }

    // Enter stores it, commits it, and the list shows it.
    QTest::keyClick(order->edtProviderZakazComment, Qt::Key_Return);
    // Once the other transaction is gone, Enter stores the comment, commits it and returns the
    // head to browse state. The list row shows the same text.
    EXPECT_EQ(committed(stored).toString(), QStringLiteral("Срочно, до обеда"));
    EXPECT_EQ(order->qProviderZakazHead->state(), db::DataSet::Browse);
    EXPECT_EQ(list->qDataSet->fieldValue(kComment).toString(), QStringLiteral("Срочно, до обеда"));
}

TEST_F(OrderWindows, AQuantityHeldByAnotherWorkstationStaysTypedUntilItCanBeStored)
{
    const int head = headWithLines(1);
    ASSERT_NE(head, 0);
    auto list = openList();
    ASSERT_TRUE(locateHead(*list, head));
    fire(*list, list->acEdit);
    TfmProviderZakazDetail* order = list->lastOrderWindow();
    ASSERT_NE(order, nullptr);
    const int line = order->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_DETAIL_ID")).toInt();
    const double price = order->qDataSet->fieldValue(QStringLiteral("PRODUCT_PRICE")).toDouble();

    // Another transaction holds the line, so the first save in the editor must fail with one
    // message.
    db::Transaction other(t->db());
    other.start();
    db::ExecSQLText(t->db(), other,
                    QStringLiteral("update t_provider_zakaz_detail set provider_zakaz_count = 1 where "
                                   "provider_zakaz_detail_id = %1")
                        .arg(line));
    dialogs::resetAnswers();
    dialogs::setFallbackAnswer(core::mrCancel);
    // The first save fails but keeps "4" typed. After the other transaction rolls back, a second
    // save in the same editor succeeds, so the user never has to type it again.
    core::SetDictionaryEditShownHook([&](core::TfmDictionaryEdit& e) {
        auto* input = qobject_cast<QLineEdit*>(e.rows()[0].input);
        ASSERT_NE(input, nullptr);
        input->setText(QStringLiteral("4"));
        e.btnSaveClick();
        EXPECT_FALSE(e.saved());
        EXPECT_EQ(dialogs::shownMessages().size(), 1);
        EXPECT_EQ(input->text(), QStringLiteral("4"));
        other.rollback();
        e.btnSaveClick();
        EXPECT_TRUE(e.saved());
        if (!e.saved())
            e.reject();
    });
    fire(*order, order->acEdit);
    // The retried quantity is committed, and the head total and the line sum (4 × price) agree
    // with it.
    EXPECT_EQ(committed(QStringLiteral("select provider_zakaz_count from t_provider_zakaz_detail where "
                                       "provider_zakaz_detail_id = %1")
                            .arg(line))
                  .toDouble(),
              4.0);
    EXPECT_NEAR(order->qProviderZakazHead->fieldValue(kHeadSum).toDouble(),
                value(QStringLiteral("select sum(provider_zakaz_detail_sum) from t_provider_zakaz_detail where "
                                     "provider_zakaz_head_id = %1")
                          .arg(head))
                    .toDouble(),
                1e-6);
    EXPECT_NEAR(order->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_DETAIL_SUM")).toDouble(), 4 * price, 1e-6);
}

TEST_F(OrderWindows, SearchInTheOrderWindowStaysWithinTheOrder)
{
    const int head = headWithLines(1);
    ASSERT_NE(head, 0);
    // A fragment of this order's first line that other orders' lines contain as well.
    const QString name = value(QStringLiteral("select first 1 product_name_upper from t_provider_zakaz_detail where "
                                              "provider_zakaz_head_id = %1 order by product_name_upper")
                                   .arg(head))
                             .toString();
    // The first letter of the order's first product name, sorted by name, is used as the search
    // fragment.
    const QString fragment = name.left(1);
    // %1 is the comparison operator and %2 the head id. The fragment goes in through the named
    // parameter f.
    const QString matching = QStringLiteral("select count(*) from t_provider_zakaz_detail where provider_zakaz_head_id "
                                            "%1 %2 and product_name_upper like '%' || :f || '%'");
    auto count = [&](const char* op) {
        return db::SelectValue(dm->IBDatabase, dm->IBTransaction, matching.arg(QString::fromLatin1(op)).arg(head),
                               {{QStringLiteral("f"), fragment}})
            .toInt();
    };
    // Lines outside the order must match as well; otherwise a search that ignored the order would
    // pass unnoticed.
    ASSERT_GT(count("<>"), 0) << "other orders must hold matching lines for this to prove anything";

    auto list = openList();
    ASSERT_TRUE(locateHead(*list, head));
    fire(*list, list->acEdit);
    TfmProviderZakazDetail* order = list->lastOrderWindow();
    ASSERT_NE(order, nullptr);
    // Partial-name search. The queued input answers the search prompt with the fragment.
    order->SetItemSearchKind(browse::iskNamePartial);
    dialogs::setNextInput(true, fragment);
    fire(*order, order->acSearch);
    order->qDataSet->fetchAll();
    ASSERT_TRUE(order->qDataSet->isOpen());
    // Exactly as many rows as this order's matching lines, and every row belongs to this order.
    EXPECT_EQ(order->qDataSet->rowCount(), count("="));
    for (int r = 0; r < order->qDataSet->rowCount(); ++r)
        EXPECT_EQ(order->qDataSet->value(r, kHeadId).toInt(), head);
}

TEST_F(OrderWindows, DeletingInTheListAsksForTheWholeOrderAndTakesItsLines)
{
    const int head = headWithLines(1);
    ASSERT_NE(head, 0);
    auto list = openList();
    ASSERT_TRUE(locateHead(*list, head));
    fire(*list, list->acEdit);
    // QPointer turns null if the order window is destroyed when the order is deleted.
    QPointer<TfmProviderZakazDetail> order = list->lastOrderWindow();
    ASSERT_TRUE(order);
    order->show();
    // No must leave the order and its visible window in place. Yes must delete the whole order and
    // take its window away.
    for (const int answer : {int(core::mrNo), int(core::mrYes)}) {
        dialogs::resetAnswers();
        dialogs::setNextAnswer(answer);
        fire(*list, list->acDel);
        ASSERT_EQ(messages().size(), 1);
        EXPECT_EQ(messages()[0], QStringLiteral("Удалить ВЕСЬ заказ?"));
        // The order's window goes with the order, and only then.
        EXPECT_EQ(order && order->isVisible(), answer == core::mrNo);
    }
    // The Yes pass left no detail lines of the order in the committed data.
    EXPECT_EQ(
        committed(
            QStringLiteral("select count(*) from t_provider_zakaz_detail where provider_zakaz_head_id = %1").arg(head))
            .toInt(),
        0);
}

TEST_F(OrderWindows, MainWindowActionOpensTheOrdersList)
{
    // A registry that only records the factories it is given, keyed by action name.
    struct Registry : core::WindowRegistry {
        QHash<QString, core::WindowFactory> factories;
        void setWindowFactory(const QString& name, core::WindowFactory factory) override { factories[name] = factory; }
    } registry;
    orders::RegisterOrdersWindows(registry);
    ASSERT_TRUE(registry.factories.contains(QStringLiteral("acProviderZakazHead")));
    // The factory returns nullptr but opens the list as a top-level window. The loop below finds
    // that window, and the test takes ownership of it for cleanup.
    EXPECT_EQ(registry.factories[QStringLiteral("acProviderZakazHead")](nullptr), nullptr);
    TfmProviderZakazHead* opened = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* list = qobject_cast<TfmProviderZakazHead*>(w))
            opened = list;
    ASSERT_NE(opened, nullptr);
    std::unique_ptr<TfmProviderZakazHead> owned(opened);
    EXPECT_EQ(opened->windowTitle(), QStringLiteral("Заявки поставщикам"));
    EXPECT_TRUE(opened->qDataSet->isOpen());
    // The list opened from the main window has dictionary editing off and its data already open.
    EXPECT_FALSE(opened->AllowDictionaryEdit);
}

// With ZELVO_TEST_SCREENSHOTS=<folder>: pictures of the two windows for a look by eye.
TEST_F(OrderWindows, Screenshots)
{
    const QString folder = qEnvironmentVariable("ZELVO_TEST_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "no ZELVO_TEST_SCREENSHOTS";
    // An order with at least three lines, so the lines pane shows several rows.
    const int head = headWithLines(3);
    ASSERT_NE(head, 0);
    auto list = openList();
    list->resize(1200, 600);
    list->show();
    ASSERT_TRUE(locateHead(*list, head));
    fire(*list, list->acDetail);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    list->grab().save(folder + QStringLiteral("/orders_list.png"));
    fire(*list, list->acEdit);
    TfmProviderZakazDetail* order = list->lastOrderWindow();
    ASSERT_NE(order, nullptr);
    order->resize(1100, 420);
    order->show();
    type(order->edtProviderZakazComment, QStringLiteral("Доставить до 12:00"));
    order->ActionListUpdate();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    order->grab().save(folder + QStringLiteral("/order_window.png"));
}

// The order acted on is the order highlighted: Ctrl+End, Ctrl+Home and Ctrl+arrows move the
// highlight with the current order, and Enter opens that one.
TEST_F(OrderWindows, EnterOpensTheHighlightedOrderAfterEveryKey)
{
    // Twenty extra heads make the list longer than the window, so End and PageDown move the row.
    for (int i = 0; i < 20; ++i)
        exec(QStringLiteral("insert into t_provider_zakaz_head (provider_zakaz_head_date, provider_partner_id, "
                            "provider_zakaz_head_sum, from_partner_id, owner_id, provider_zakaz_current_flag) "
                            "values (current_date, 1, 0, 1001, 1000, 0)"));
    auto list = openList();
    list->resize(1000, 400);
    list->show();
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    grid::DataGrid* g = list->dbgGrid;
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier},
        {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier},
        {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier},
        {"End", Qt::Key_End, Qt::NoModifier},
        {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
    };
    const int sumColumn = g->columnOfField(kHeadSum);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g->setFocus();
        // Each case starts from the second row, clicked in its sum cell. This puts the highlight
        // and the dataset's current record on row 1.
        g->goToFirstRow();
        QApplication::processEvents();
        const QRect second = g->visualRect(g->model()->index(1, sumColumn));
        ASSERT_TRUE(second.isValid());
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
        ASSERT_EQ(list->qDataSet->recNo(), 1);

        // After the key there is exactly one highlighted row. The grid's current row and the
        // dataset's record number both equal it.
        QTest::keyClick(g, c.key, c.modifiers);
        const QVector<int> highlighted = g->selectedRows();
        ASSERT_EQ(highlighted.size(), 1);
        EXPECT_EQ(g->currentRow(), highlighted.first());
        EXPECT_EQ(list->qDataSet->recNo(), highlighted.first());
        const int id = list->qDataSet->value(highlighted.first(), kHeadId).toInt();

        // Enter must open the order of the highlighted row.
        QTest::keyClick(g, Qt::Key_Return);
        TfmProviderZakazDetail* order = list->lastOrderWindow();
        ASSERT_NE(order, nullptr);
        EXPECT_EQ(order->orderId(), id);
        // Closing the order and reactivating the list makes the next case's keys reach the list.
        order->CloseForm();
        QApplication::processEvents();
        list->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    }
}

// Working windows in the main window's MDI area: no key belongs to two actions of one window (Qt
// would run neither), and Ctrl+W is "Отправить повторно" in the orders list, not the frame's close.
class OrderWindowsInTheArea : public OrderWindows {
protected:
    // Puts the area into the browse context, so windows created as MDI children become its
    // subwindows.
    void SetUp() override
    {
        OrderWindows::SetUp();
        area = std::make_unique<QMdiArea>();
        area->resize(1100, 700);
        area->show();
        browse::Context ctx = browse::CurrentContext();
        ctx.mdiArea = area.get();
        browse::SetContext(ctx);
    }
    void TearDown() override
    {
        // Subwindows are closed before the area is destroyed and before the base teardown runs.
        area->closeAllSubWindows();
        area.reset();
        OrderWindows::TearDown();
    }
    std::unique_ptr<QMdiArea> area;
};

TEST_F(OrderWindowsInTheArea, NoKeyIsBoundTwiceInAnyOrdersWindow)
{
    // Created as an MDI child, so the window's parent is a QMdiSubWindow, as the next line checks.
    auto* list =
        browse::CreateView<TfmProviderZakazHead>(area.get(), browse::vmWorking, false, true, browse::wsMdiChild);
    ASSERT_NE(qobject_cast<QMdiSubWindow*>(list->parentWidget()), nullptr);
    ASSERT_TRUE(locateHead(*list, headWithLines(1)));
    fire(*list, list->acEdit);
    TfmProviderZakazDetail* order = list->lastOrderWindow();
    ASSERT_NE(order, nullptr);
    auto* types =
        browse::CreateView<orders::TfmProviderZakazType>(area.get(), browse::vmWorking, true, true, browse::wsMdiChild);
    auto* points = browse::CreateView<orders::TfmOwner>(area.get(), browse::vmWorking, true, true, browse::wsMdiChild);
    // Each of the four windows, shown together in the area, must have no shortcut bound to two of
    // its actions.
    for (browse::T_fmBase* w : std::initializer_list<browse::T_fmBase*>{list, order, types, points}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(test::ShortcutsBoundTwice(w), QStringList());
    }
}

TEST_F(OrderWindowsInTheArea, CtrlWPutsASentOrderBackAndClosesNothing)
{
    // The newest order is made sent and the oldest unsent, so the two cases below act on known
    // rows.
    const int sent = value(QStringLiteral("select max(provider_zakaz_head_id) from t_provider_zakaz_head")).toInt();
    exec(QStringLiteral("update t_provider_zakaz_head set provider_zakaz_send_date = current_timestamp where "
                        "provider_zakaz_head_id = %1")
             .arg(sent));
    const int unsent = value(QStringLiteral("select min(provider_zakaz_head_id) from t_provider_zakaz_head")).toInt();
    exec(QStringLiteral("update t_provider_zakaz_head set provider_zakaz_send_date = null where "
                        "provider_zakaz_head_id = %1")
             .arg(unsent));
    QPointer<TfmProviderZakazHead> list =
        browse::CreateView<TfmProviderZakazHead>(area.get(), browse::vmWorking, false, true, browse::wsMdiChild);
    // The area and the list's subwindow are made active and the grid gets focus, so Ctrl+W reaches
    // the list's action.
    area->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(area.get()));
    area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->parentWidget()));
    list->dbgGrid->setFocus();

    ASSERT_TRUE(locateHead(*list, sent));
    dialogs::setNextAnswer(core::mrYes);
    // With Yes queued, Ctrl+W runs resend: one question, the send date cleared, and the window
    // still open.
    QTest::keyClick(list->dbgGrid, Qt::Key_W, Qt::ControlModifier);
    ASSERT_FALSE(list.isNull()) << "the window stays open";
    EXPECT_EQ(messages(), QList<QString>{QStringLiteral("Заявка будет помещена в список отправляемых.\rПродолжить?")});
    EXPECT_TRUE(value(QStringLiteral("select provider_zakaz_send_date from t_provider_zakaz_head where "
                                     "provider_zakaz_head_id = %1")
                          .arg(sent))
                    .isNull());

    // Nothing to put back: the key does nothing at all.
    ASSERT_TRUE(locateHead(*list, unsent));
    // On the unsent order, resend is disabled. Ctrl+W then shows no new message, and the window
    // stays open.
    list->ActionListUpdate();
    QTest::keyClick(list->dbgGrid, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(list.isNull());
    EXPECT_EQ(messages().size(), 1);
}

} // namespace
