// The receiving windows on a real database with the demo data: the invoice list and the lines
// window following its selection, pricing through the dialog, the hand-over to the warehouse
// double, and the refusals list.
#include "browse/Context.h"
#include "browse/Hooks.h"
#include "core/CustomMessage.h"
#include "core/DictionaryEdit.h"
#include "core/IniFile.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Cp1251.h"
#include "platform/warehouse/WarehouseDouble.h"
#include "receiving/HandOver.h"
#include "receiving/Registration.h"
#include "receiving/TfmIncome.h"
#include "receiving/TfmIncomeHead.h"
#include "receiving/TfmOtkazHead.h"
#include "receiving/TfmRascenkaIncome.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestSession.h"
#include "tests/support/WindowTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace zelvo;
using namespace zelvo::receiving;

namespace {

// Builds a QString from a UTF-16 literal, so every Cyrillic caption and message the tests compare
// with comes from a u"" literal.
QString S(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// Fixture for the receiving windows: each test gets the data module with a provider name, an ini
// file in the fixture's directory that the program-wide context also points to, and a pricing
// formula file holding two formulas.
class Receiving : public test::WindowTest {
protected:
    // A message nobody expected is answered and recorded instead of waiting for a click.
    Receiving() { fallbackAnswer = core::mrOk; }
    void SetUp() override
    {
        WindowTest::SetUp();
        dm->ProviderName = S(u"Аптечная сеть");
        dm->IniFile = std::make_unique<core::IniFile>(dir->filePath(QStringLiteral("Zelvo.ini")));
        // CurrentContext returns a copy, so the ini pointer only takes effect once the copy is
        // handed back through SetContext; the context holds a raw pointer into dm, which is only
        // good while dm->IniFile lives.
        browse::Context ctx = browse::CurrentContext();
        ctx.iniFile = dm->IniFile.get();
        browse::SetContext(ctx);
        // Each formula line is "caption^expression", and lines are separated by CRLF. The second
        // formula takes the percent typed in the dialog: an income price of 100 with :PROCENT 10
        // gives 100*(100+10)/100 = 110.
        writeFormulas(
            S(u"Розница 25%^income_price_w_nds*1.25\r\nПо проценту^income_price_w_nds*(100+:PROCENT)/100\r\n"));
    }
    // Both hooks are cleared because test lambdas capture locals by reference, and those locals
    // are gone once the test ends.
    void TearDown() override
    {
        SetRascenkaShownHook({});
        TfmIncomeHead::SetConnectionFactory({});
        WindowTest::TearDown();
    }

    // The formula file is written in CP1251. An ASSERT inside this helper only returns from the
    // helper, so a failed open leaves the test running without the file.
    void writeFormulas(const QString& text)
    {
        QFile f(dir->filePath(QStringLiteral("ZelvoPrice.Ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cp1251::encode(text));
    }

    // Reads one value through the data module's own database and transaction, with parameters
    // bound by name.
    QVariant value(const QString& sql, const QVariantMap& params = {})
    {
        return db::SelectValue(dm->IBDatabase, dm->IBTransaction, sql, params);
    }

    // The caller owns the window through the returned pointer, so resetting it closes the window.
    std::unique_ptr<TfmIncomeHead> openList()
    {
        return std::unique_ptr<TfmIncomeHead>(
            browse::CreateView<TfmIncomeHead>(nullptr, browse::vmWorking, false, true));
    }
    std::unique_ptr<TfmIncome> openLines()
    {
        return std::unique_ptr<TfmIncome>(browse::CreateView<TfmIncome>(nullptr, browse::vmWorking, true, true));
    }

    // The ids of the lines the window shows (sorted: names may repeat).
    static QList<int> shownLines(db::DataSet& ds)
    {
        // Fetches every row first so that rowCount covers the whole result before the ids are
        // read.
        ds.fetchAll();
        QList<int> ids;
        for (int r = 0; r < ds.rowCount(); ++r)
            ids << ds.value(r, ds.fieldIndex(QStringLiteral("INCOME_DETAIL_ID"))).toInt();
        // linesOf orders its rows by product name, but names may repeat, so both lists are sorted
        // by id before they are compared.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Reads the lines straight from the table; this is the expectation each window is checked
    // against.
    QList<int> linesOf(int head)
    {
        QList<int> ids;
        db::Query q(dm->IBDatabase, dm->IBTransaction);
        q.setSql(QStringLiteral("select INCOME_DETAIL_ID from t_income_detail where income_head_id = :h order by "
                                "product_name"));
        q.setParam(QStringLiteral("h"), head);
        for (q.open(); !q.eof(); q.next())
            ids << q.value(0).toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(Receiving, TheLinesWindowFollowsTheProgramWideInvoiceList)
{
    auto list = openList();
    ASSERT_TRUE(list);
    EXPECT_EQ(IncomeHeadWindow(), list.get());
    list->qDataSet->fetchAll();
    ASSERT_EQ(list->qDataSet->rowCount(), 3);
    // Right after opening, the list's selection is on the invoice the test calls the newest, and
    // the lines window opened next follows that selection.
    const int newest = list->SelectedIncomeHeadId();
    ASSERT_NE(newest, 0);

    auto lines = openLines();
    ASSERT_TRUE(lines);
    EXPECT_EQ(shownLines(*lines->qDataSet), linesOf(newest));

    // Another invoice selected in the list, then F2 in the lines window.
    ASSERT_TRUE(list->qDataSet->next());
    const int second = list->SelectedIncomeHeadId();
    ASSERT_NE(second, newest);
    lines->acRefresh->trigger();
    EXPECT_EQ(lines->IncomeHeadId(), second);
    EXPECT_EQ(shownLines(*lines->qDataSet), linesOf(second));

    // With the list closed the lines window keeps its invoice.
    list.reset();
    EXPECT_EQ(IncomeHeadWindow(), nullptr);
    lines->acRefresh->trigger();
    EXPECT_EQ(shownLines(*lines->qDataSet), linesOf(second));

    // "Расценка" opens the lines of the selected invoice.
    list = openList();
    // The old lines window is destroyed first, so the search below can only find the window that
    // acPrice opens.
    lines.reset();
    list->acPrice->trigger();
    TfmIncome* opened = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<TfmIncome*>(w))
            opened = l;
    ASSERT_NE(opened, nullptr);
    // Nothing else owns the window that acPrice opened, so the test takes it over here and it is
    // destroyed when the test ends.
    lines.reset(opened);
    EXPECT_EQ(lines->IncomeHeadId(), newest);
    EXPECT_TRUE(lines->AllowDictionaryEdit);

    // Deleting an invoice takes its lines with it.
    dialogs::setNextAnswer(core::mrYes);
    list->acDel->trigger();
    for (const char* table : {"t_income_head", "t_income_detail"})
        EXPECT_EQ(value(QStringLiteral("select count(*) from %1 where income_head_id = :h").arg(QLatin1String(table)),
                        {{QStringLiteral("h"), newest}})
                      .toInt(),
                  0)
            << table;

    // The lines window it opened outlives the list.
    QPointer<TfmIncome> alive(lines.get());
    list.reset();
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(alive->IncomeHeadId(), newest);
}

TEST_F(Receiving, PricingDialogPricesTheInvoiceAndTheLinesAreReadAgain)
{
    auto list = openList();
    auto lines = openLines();
    ASSERT_TRUE(list && lines);
    const int head = lines->IncomeHeadId();
    const QVariantMap byHead{{QStringLiteral("h"), head}};
    const QString pricedCount =
        QStringLiteral("select count(*) from t_income_detail where income_head_id = :h and outcome_price is not null");
    const int lineCount = int(linesOf(head).size());
    ASSERT_GT(lineCount, 0);

    // One pricing attempt: the text typed as the percent, which formula is checked (or the
    // supplier-percent button), which rounding is checked, and what is expected afterwards.
    struct Step {
        const char* percent;
        int formula;   // -1: by supplier percent
        int rounding;  // -1: none
        bool accepted; // the dialog closed with OK
        bool reported; // a message was shown
    };
    // The first two steps have to be refused with a message, and the percent text containing SQL
    // must not change the line count. They come before any accepted step, so no price has been
    // written yet when the unpriced-line count is checked. The "abc" step takes the
    // supplier-percent path, which succeeds without a message.
    const Step steps[] = {
        {"1); delete from t_income_detail where (1=1", 1, -1, false, true},
        {"", 1, -1, false, true},
        {"10", 1, 3, true, false},
        {"abc", -1, 2, true, false},
    };
    for (const Step& step : steps) {
        // Clears the queued answers and the recorded messages, so each step is judged only on what
        // it raised itself.
        dialogs::resetAnswers();
        bool shown = false, accepted = false;
        // Runs while the dialog is shown. It first checks the starting state (the first formula
        // checked, no rounding, the percent from DEF_PROC or 10), then plays the step. An ASSERT
        // in here only leaves the lambda.
        SetRascenkaShownHook([&](TfmRascenkaIncome& d) {
            shown = true;
            EXPECT_EQ(d.IncomeHeadID, head);
            ASSERT_EQ(d.LB.size(), 2);
            EXPECT_EQ(d.RGButtons->button(0)->text(), S(u"Розница 25%"));
            EXPECT_EQ(d.formulaIndex(), 0);
            EXPECT_EQ(d.roundingIndex(), -1);
            EXPECT_EQ(d.Eproc->text(), dm->IniFile->ReadString(QStringLiteral("MAIN_SECTION"),
                                                               QStringLiteral("DEF_PROC"), QStringLiteral("10")));
            d.Eproc->setText(QString::fromLatin1(step.percent));
            if (step.rounding >= 0)
                d.RGRoundButtons->button(step.rounding)->setChecked(true);
            // Any message raised by the click is answered OK instead of waiting.
            dialogs::setFallbackAnswer(core::mrOk);
            if (step.formula >= 0) {
                d.RGButtons->button(step.formula)->setChecked(true);
                d.BitBtn1Click();
            } else {
                d.BitBtn3Click();
            }
            // The result is read inside the hook, while the dialog still exists.
            accepted = d.result() == QDialog::Accepted;
        });
        lines->acPriceAll->trigger();
        ASSERT_TRUE(shown) << step.percent;
        EXPECT_EQ(accepted, step.accepted) << step.percent;
        EXPECT_EQ(!dialogs::shownMessages().isEmpty(), step.reported) << step.percent;
        // The number of lines must stay the same after every step, including the refused ones.
        EXPECT_EQ(
            value(QStringLiteral("select count(*) from t_income_detail where income_head_id = :h"), byHead).toInt(),
            lineCount);
        // A refused step prices no line and leaves DEF_PROC unwritten. An accepted step prices
        // every line and stores the typed text as DEF_PROC, even "abc".
        if (!step.accepted) {
            EXPECT_EQ(value(pricedCount, byHead).toInt(), 0) << step.percent;
            EXPECT_FALSE(dm->IniFile->ValueExists(QStringLiteral("MAIN_SECTION"), QStringLiteral("DEF_PROC")));
        } else {
            EXPECT_EQ(value(pricedCount, byHead).toInt(), lineCount) << step.percent;
            EXPECT_EQ(dm->IniFile->ReadString(QStringLiteral("MAIN_SECTION"), QStringLiteral("DEF_PROC"), {}),
                      QString::fromLatin1(step.percent));
        }
    }
    // Without the formula file the dialog does not open; the user reads why.
    QFile::remove(dir->filePath(QStringLiteral("ZelvoPrice.Ini")));
    dialogs::resetAnswers();
    dialogs::setFallbackAnswer(core::mrOk);
    bool shown = false;
    SetRascenkaShownHook([&](TfmRascenkaIncome&) { shown = true; });
    lines->acPriceAll->trigger();
    EXPECT_FALSE(shown);
    ASSERT_EQ(dialogs::shownMessages().size(), 1);
    EXPECT_TRUE(dialogs::shownMessages()[0].text.contains(QStringLiteral("Не удается открыть файл")));
    EXPECT_TRUE(dialogs::shownMessages()[0].text.contains(QStringLiteral("ZelvoPrice.Ini")));

    // The last pricing rounded to whole rubles; the window shows the new prices at once.
    lines->qDataSet->fetchAll();
    for (int r = 0; r < lines->qDataSet->rowCount(); ++r) {
        const QVariant price = lines->qDataSet->value(r, lines->qDataSet->fieldIndex(QStringLiteral("OUTCOME_PRICE")));
        ASSERT_FALSE(price.isNull());
        EXPECT_EQ(std::fmod(price.toDouble(), 1.0), 0.0) << price.toDouble();
    }
}

TEST_F(Receiving, TheRecordEditorChangesTheSalePriceOnly)
{
    auto list = openList();
    auto lines = openLines();
    ASSERT_TRUE(list && lines);
    ASSERT_FALSE(lines->qDataSet->isEmpty());
    const QVariant line = lines->qDataSet->fieldValue(QStringLiteral("INCOME_DETAIL_ID"));
    const QVariant name = lines->qDataSet->fieldValue(QStringLiteral("PRODUCT_NAME"));
    // The record editor must offer exactly one field, the sale price. A comma typed as the decimal
    // separator has to be stored as 12.34.
    bool shown = false;
    core::SetDictionaryEditShownHook([&](core::TfmDictionaryEdit& e) {
        shown = true;
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Введите данные"));
        ASSERT_EQ(e.rows().size(), 1);
        EXPECT_EQ(e.rows()[0].caption->text(), QStringLiteral("Цена продажи"));
        auto* input = qobject_cast<QLineEdit*>(e.inputFor(QStringLiteral("OUTCOME_PRICE")));
        ASSERT_NE(input, nullptr);
        input->setText(QStringLiteral("12,34"));
        e.btnSaveClick();
    });
    lines->acEdit->trigger();
    core::SetDictionaryEditShownHook({});
    EXPECT_TRUE(shown);
    // Casting to varchar compares the stored decimal as text, not as a floating-point number.
    EXPECT_EQ(value(QStringLiteral("select cast(outcome_price as varchar(20)) from t_income_detail where "
                                   "income_detail_id = :id"),
                    {{QStringLiteral("id"), line}})
                  .toString(),
              QStringLiteral("12.34"));
    // The product name must stay as it was, so the editor writes the price and nothing else.
    EXPECT_EQ(value(QStringLiteral("select product_name from t_income_detail where income_detail_id = :id"),
                    {{QStringLiteral("id"), line}}),
              name);
}

TEST_F(Receiving, TheHandOverSendsTheInvoiceTheUserChose)
{
    warehouse::WarehouseDouble* wh = nullptr;
    // Each connection the list asks for is a warehouse double. The raw pointer lets the test read
    // what was sent while the connection object lives elsewhere.
    TfmIncomeHead::SetConnectionFactory([&wh] {
        auto d = std::make_unique<warehouse::WarehouseDouble>();
        wh = d.get();
        return d;
    });
    // The list builds the connection from these [DATABASE] keys; the double records them so they
    // can be checked below.
    dm->IniFile->WriteString(QStringLiteral("DATABASE"), QStringLiteral("ORACONNECT"), QStringLiteral("SKLAD"));
    dm->IniFile->WriteString(QStringLiteral("DATABASE"), QStringLiteral("USER"), QStringLiteral("nakl"));
    dm->IniFile->WriteString(QStringLiteral("DATABASE"), QStringLiteral("PSW"), QStringLiteral("secret"));

    auto list = openList();
    ASSERT_TRUE(list);
    // The second invoice is chosen, so the test shows that the hand-over sends the selected
    // invoice and not the first row.
    ASSERT_TRUE(list->qDataSet->next());
    const int chosen = list->SelectedIncomeHeadId();
    const QString number = list->qDataSet->fieldValue(QStringLiteral("INCOME_HEAD_NUMBER")).toString();

    // Answers the message that reports the hand-over done.
    dialogs::setNextAnswer(core::mrOk);
    list->acToSklad->trigger();
    ASSERT_NE(wh, nullptr);
    EXPECT_EQ(wh->server, QStringLiteral("SKLAD"));
    EXPECT_EQ(wh->user, QStringLiteral("nakl"));
    EXPECT_EQ(wh->password, QStringLiteral("secret"));
    ASSERT_EQ(wh->heads.size(), 1);
    EXPECT_EQ(wh->heads[0].value(QStringLiteral("EXT_HEAD_NUMBER")).toString(), number);
    EXPECT_EQ(wh->heads[0].value(QStringLiteral("PARTNER_NAME")).toString(), S(u"Аптечная сеть"));
    EXPECT_EQ(int(wh->lines.size()), int(linesOf(chosen).size()));
    EXPECT_EQ(list->SelectedIncomeHeadId(), chosen);
    ASSERT_EQ(dialogs::shownMessages().size(), 1);
    EXPECT_EQ(dialogs::shownMessages()[0].text, kHandOverDone);

    // Sent already: the user is asked first, and "Нет" sends nothing.
    dialogs::resetAnswers();
    const qsizetype callsBefore = wh->calls.size();
    dialogs::setNextAnswer(core::mrNo);
    list->acToSklad->trigger();
    ASSERT_EQ(dialogs::shownMessages().size(), 1);
    EXPECT_EQ(dialogs::shownMessages()[0].kind, core::mkConfirmation);
    EXPECT_TRUE(dialogs::shownMessages()[0].text.contains(S(u"уже передавалась на склад")))
        << dialogs::shownMessages()[0].text.toStdString();
    EXPECT_TRUE(dialogs::shownMessages()[0].text.contains(S(u"целиком")));
    EXPECT_EQ(wh->calls.size(), callsBefore);

    // "Да": the same connection again; this time the warehouse refuses the third line.
    dialogs::resetAnswers();
    // The count starts from the calls made so far and adds 3 before the lines, 2 for each of the
    // first two lines, and 1 more, which lands on the third line. If 20 calls had been made,
    // failAtCall would be 28.
    wh->failAtCall = int(wh->calls.size()) + 3 + 2 * 2 + 1;
    // Answers are used in order: Yes to the re-send question, then OK to the failure message. The
    // failure message reports the warehouse's text and that 2 of the lines went through.
    dialogs::setNextAnswer(core::mrYes);
    dialogs::setNextAnswer(core::mrOk);
    list->acToSklad->trigger();
    ASSERT_EQ(dialogs::shownMessages().size(), 2);
    EXPECT_TRUE(dialogs::shownMessages()[1].text.contains(wh->failText));
    EXPECT_TRUE(dialogs::shownMessages()[1].text.contains(QStringLiteral("2 из %1 строк").arg(linesOf(chosen).size())))
        << dialogs::shownMessages()[1].text.toStdString();
    // Both hand-overs are remembered; the next question lists them.
    EXPECT_EQ(PastHandOvers(dm->IBDatabase, dm->IBTransaction, chosen).size(), 2);
}

// No warehouse set up on this computer, through the real ODBC driver manager: the user reads
// which keys of the configuration file to set, and the driver manager's own words below.
TEST_F(Receiving, WithNoWarehouseSetUpTheMessageSaysWhatToSet)
{
    // Points both ODBC configuration variables at an empty temporary directory, so the driver
    // manager finds no data source at all. No connection factory is set in this test.
    QTemporaryDir odbc;
    ASSERT_TRUE(odbc.isValid());
    const QByteArray sysIni = qgetenv("ODBCSYSINI"), userIni = qgetenv("ODBCINI");
    qputenv("ODBCSYSINI", odbc.path().toLocal8Bit());
    qputenv("ODBCINI", odbc.filePath(QStringLiteral("odbc.ini")).toLocal8Bit());
    // Puts the variables back when the test ends, even after a failed ASSERT. qgetenv gives a null
    // array for a variable that was not set, so such a variable is unset again, not set to empty.
    struct Restore {
        QByteArray sys, user;
        ~Restore()
        {
            if (sys.isNull())
                qunsetenv("ODBCSYSINI");
            else
                qputenv("ODBCSYSINI", sys);
            if (user.isNull())
                qunsetenv("ODBCINI");
            else
                qputenv("ODBCINI", user);
        }
    } restore{sysIni, userIni};

    auto list = openList();
    ASSERT_TRUE(list);
    const int chosen = list->SelectedIncomeHeadId();
    // An empty data source name and a name the driver manager does not know must both lead to the
    // same advice on the ini keys, followed by the driver manager's own text.
    for (const QString& dsn : {QString(), QStringLiteral("SKLAD")}) {
        SCOPED_TRACE(dsn.toStdString());
        dialogs::resetAnswers();
        dm->IniFile->WriteString(QStringLiteral("DATABASE"), QStringLiteral("ORACONNECT"), dsn);
        dialogs::setNextAnswer(core::mrOk);
        list->acToSklad->trigger();
        ASSERT_EQ(dialogs::shownMessages().size(), 1);
        const QString said = dialogs::shownMessages()[0].text;
        EXPECT_TRUE(said.startsWith(S(u"База склада не настроена: в файле настроек, в разделе [DATABASE], укажите "
                                      u"в ключе ORACONNECT")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("Data source name not found"))) << said.toStdString();
        EXPECT_TRUE(said.contains(S(u"В базу склада ничего не записано.")));
    }
    // A hand-over that never connected is not recorded.
    EXPECT_TRUE(PastHandOvers(dm->IBDatabase, dm->IBTransaction, chosen).isEmpty());
}

// A warehouse that stops answering: after a second a progress window offers "Отмена", which
// ends the wait; in a transaction nothing stays in the warehouse, and the user is told so.
TEST_F(Receiving, AStalledWarehouseCanBeGivenUp)
{
    warehouse::WarehouseDouble* wh = nullptr;
    TfmIncomeHead::SetConnectionFactory([&wh] {
        auto d = std::make_unique<warehouse::WarehouseDouble>();
        // The double works in transactions and stops answering at its fourth call.
        d->transactions = true;
        d->stallAtCall = 4; // the first line
        wh = d.get();
        return d;
    });
    dm->IniFile->WriteString(QStringLiteral("DATABASE"), QStringLiteral("ORACONNECT"), QStringLiteral("SKLAD"));
    auto list = openList();
    ASSERT_TRUE(list);
    const int chosen = list->SelectedIncomeHeadId();
    ASSERT_GT(linesOf(chosen).size(), 0);

    QString progressText;
    // Every 50 ms, clicks "Отмена" on any visible progress dialog. The timer can only fire while
    // the hand-over keeps the event loop running during its wait.
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, &presser, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            if (!progress || !progress->isVisible())
                continue;
            progressText = progress->labelText();
            for (QPushButton* b : progress->findChildren<QPushButton*>())
                if (b->text() == S(u"Отмена"))
                    b->click();
        }
    });
    presser.start(50);
    dialogs::setNextAnswer(core::mrOk);
    list->acToSklad->trigger();
    presser.stop();

    ASSERT_NE(wh, nullptr);
    EXPECT_EQ(progressText, S(u"Передача накладной на склад…"));
    EXPECT_TRUE(wh->heads.isEmpty());
    EXPECT_TRUE(wh->lines.isEmpty());
    // Cancelling rolls the transaction back once, so no head and no line stays in the warehouse,
    // and no hand-over is recorded.
    EXPECT_EQ(wh->rollbacks, 1);
    ASSERT_EQ(dialogs::shownMessages().size(), 1);
    const QString said = dialogs::shownMessages()[0].text;
    EXPECT_TRUE(said.contains(S(u"прервано"))) << said.toStdString();
    EXPECT_TRUE(said.contains(S(u"ничего не записано"))) << said.toStdString();
    EXPECT_TRUE(PastHandOvers(dm->IBDatabase, dm->IBTransaction, chosen).isEmpty());
    // Nothing of the progress window stays behind.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible());
}

TEST_F(Receiving, RefusalsAreListedOnlyWithBothPartners)
{
    // Adds a third refusal head, numbered LOST, which the list must leave out; the rows loop below
    // checks that this number does not appear.
    db::ExecSQLText(dm->IBDatabase, dm->IBTransaction,
                    QStringLiteral("insert into t_otkaz_head (otkaz_head_number, otkaz_head_date, provider_partner_id, "
                                   "for_partner_id) values ('LOST', current_date, 999999, 1001)"));
    const int heads = value(QStringLiteral("select count(*) from t_otkaz_head")).toInt();
    ASSERT_EQ(heads, 3);

    std::unique_ptr<TfmOtkazHead> w(browse::CreateView<TfmOtkazHead>(nullptr, browse::vmWorking, false, true));
    ASSERT_TRUE(w);
    w->qDataSet->fetchAll();
    ASSERT_EQ(w->qDataSet->rowCount(), 2);
    for (int r = 0; r < 2; ++r) {
        EXPECT_NE(w->qDataSet->value(r, w->qDataSet->fieldIndex(QStringLiteral("OTKAZ_HEAD_NUMBER"))).toString(),
                  QStringLiteral("LOST"));
        EXPECT_FALSE(
            w->qDataSet->value(r, w->qDataSet->fieldIndex(QStringLiteral("PROVIDER_NAME"))).toString().isEmpty());
    }
    // The first row is current, so the detail shown after acDetail must match that head's rows in
    // t_otkaz_detail.
    const int first = w->qDataSet->fieldValue(QStringLiteral("OTKAZ_HEAD_ID")).toInt();
    w->acDetail->trigger();
    w->qDetail->fetchAll();
    EXPECT_EQ(w->qDetail->rowCount(),
              value(QStringLiteral("select count(*) from t_otkaz_detail where otkaz_head_id = :h"),
                    {{QStringLiteral("h"), first}})
                  .toInt());

    // Answers Yes to the delete confirmation; the head and its detail rows must both be gone.
    dialogs::setNextAnswer(core::mrYes);
    w->acDel->trigger();
    for (const char* table : {"t_otkaz_head", "t_otkaz_detail"})
        EXPECT_EQ(value(QStringLiteral("select count(*) from %1 where otkaz_head_id = :h").arg(QLatin1String(table)),
                        {{QStringLiteral("h"), first}})
                      .toInt(),
                  0)
            << table;
}

TEST(ReceivingRegistration, BothActionsGetTheirWindows)
{
    // A registry stub that records only the names given a factory. The expected list fixes both
    // the two names and their order.
    struct Registry : core::WindowRegistry {
        QStringList names;
        void setWindowFactory(const QString& name, core::WindowFactory f) override
        {
            if (f)
                names << name;
        }
    } registry;
    RegisterReceivingWindows(registry);
    EXPECT_EQ(registry.names, QStringList({QStringLiteral("acIncome"), QStringLiteral("acOtkazHead")}));
}

// Pictures for a look by eye: ZELVO_SHOT_DIR=<folder> runs it.
TEST_F(Receiving, Screenshots)
{
    const QString shots = qEnvironmentVariable("ZELVO_SHOT_DIR");
    // Runs only when the variable names a folder; otherwise the test is skipped.
    if (shots.isEmpty())
        GTEST_SKIP() << "ZELVO_SHOT_DIR not set";
    QDir().mkpath(shots);
    // Processes events several times so the windows are laid out and painted before they are
    // grabbed.
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    auto list = openList();
    ASSERT_TRUE(list);
    list->resize(1100, 600);
    list->show();
    list->acDetail->trigger();
    settle();
    list->grab().save(shots + QStringLiteral("/income_head.png"));

    auto lines = openLines();
    ASSERT_TRUE(lines);
    lines->resize(1100, 360);
    lines->show();
    settle();
    lines->grab().save(shots + QStringLiteral("/income_before.png"));
    // The first pricing uses the checked formula and the kDown10 rounding; the second, set up
    // below, uses the supplier percent and kDown5.
    SetRascenkaShownHook([&](TfmRascenkaIncome& d) {
        d.show();
        settle();
        d.grab().save(shots + QStringLiteral("/rascenka.png"));
        d.RGRoundButtons->button(kDown10)->setChecked(true);
        d.BitBtn1Click();
    });
    lines->acPriceAll->trigger();
    settle();
    lines->grab().save(shots + QStringLiteral("/income_after_formula.png"));
    SetRascenkaShownHook([&](TfmRascenkaIncome& d) {
        d.RGRoundButtons->button(kDown5)->setChecked(true);
        d.BitBtn3Click();
    });
    lines->acPriceAll->trigger();
    settle();
    lines->grab().save(shots + QStringLiteral("/income_after_percent.png"));

    std::unique_ptr<TfmOtkazHead> refusals(browse::CreateView<TfmOtkazHead>(nullptr, browse::vmWorking, false, true));
    ASSERT_TRUE(refusals);
    refusals->resize(1100, 500);
    refusals->show();
    refusals->acDetail->trigger();
    settle();
    refusals->grab().save(shots + QStringLiteral("/otkaz_head.png"));
}

} // namespace
