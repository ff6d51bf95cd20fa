// The exchange window over a real database, the stand-in exchange server and
// a real SMTP server: what it lists, what the user's ticks change, a whole run
// started with the button, and what it refuses while a run is in progress.
#include "tests/exchange/ExchangeTestSupport.h"

#include "core/CustomMessage.h"
#include "exchange/Registration.h"
#include "exchange/TfmExNew.h"
#include "platform/db/DataSet.h"
#include "platform/grid/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <zip.h>

#include <cstdlib>
#include <cstring>

using namespace zelvo;
using namespace zelvo::exchange;
using namespace zelvo::exchange::test;
using zelvo::net::test::ListeningProcess;

namespace {

// Fixture that builds one exchange window per test over the fixture's database, settings and
// program folder, and records every dialog shown so a test can check afterwards which boxes
// appeared.
class ExchangeWindowTest : public ExchangeFixture {
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        // Clears answers and recorded messages left by the previous test, so ErrorBoxes sees only
        // the boxes raised in this one.
        dialogs::resetAnswers();
        // Nothing here may wait for a click: an unexpected box is answered and recorded.
        dialogs::setFallbackAnswer(core::mrOk);
    }
    void TearDown() override
    {
        // Destroys the window before anything else is cleared, so it never outlives the state it
        // was built from.
        window.reset();
        dialogs::resetAnswers();
    }

    // Replaces any earlier window with a new one built from the fixture's transaction, settings,
    // owner, program folder and program file, then shows it and waits until it is exposed, so that
    // the grids' visualRect and the toolbar buttons have real geometry for the mouse clicks.
    TfmExNew& OpenWindow()
    {
        window.reset();
        // The point supplier captures a copy of the name taken now, not the fixture itself, so it
        // keeps that name for the life of the window.
        const QString name = pointName;
        window = std::make_unique<TfmExNew>(ExWindowContext{t.db(), t.tr(), *ini, kOwner,
                                                            [name] {
                                                                return OwnPoint{kPoint, name};
                                                            },
                                                            prog.path(), ProgramFile()});
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    // Null when the action has no widget on the toolbar or that widget is not a tool button; Click
    // asserts on that.
    QToolButton* Button(QAction* action) const
    {
        return qobject_cast<QToolButton*>(window->ToolBar->widgetForAction(action));
    }

    void Click(QAction* action)
    {
        QToolButton* b = Button(action);
        ASSERT_NE(b, nullptr);
        // Clicks the widget itself rather than triggering the action, so the click goes through
        // the button's enabled state as a user's would.
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The row of an order in the document grid, -1 when it is not listed.
    int RowOf(int docId) const
    {
        // Scans the window's own dataset row by row; its order is the order the grid shows.
        db::DataSet* ds = window->qDocsOut;
        for (int r = 0; r < ds->rowCount(); ++r)
            if (ds->value(r, "DOC_ID").toInt() == docId)
                return r;
        return -1;
    }

    // Ticks or unticks one order by clicking the centre of its SEND_FLAG cell; the order must be
    // listed (asserted).
    void ClickSendFlag(int docId)
    {
        grid::DataGrid* g = window->dbgDocsOut;
        const int row = RowOf(docId);
        ASSERT_GE(row, 0);
        const QModelIndex index = g->model()->index(row, g->columnOfField("SEND_FLAG"));
        // Scrolling first keeps the cell inside the viewport, otherwise its visualRect would not
        // be hit by the click.
        g->scrollTo(index);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(index).center());
    }

    // The pane's plain text split into lines, with empty ones dropped so a trailing newline adds
    // no empty last entry.
    QStringList PaneLines() const { return window->RE->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    // Texts of every message recorded since SetUp, whatever its kind; an empty list means no box
    // appeared.
    QStringList ErrorBoxes() const
    {
        QStringList out;
        for (const dialogs::ShownMessage& m : dialogs::shownMessages())
            out << m.text;
        return out;
    }

    // Orders with no send date yet, the ones the window should list.
    int Waiting() { return Count("select count(*) from t_provider_zakaz_head where provider_zakaz_send_date is null"); }

    // Owned by the fixture so TearDown can destroy it; OpenWindow replaces it.
    std::unique_ptr<TfmExNew> window;
};

} // namespace

TEST_F(ExchangeWindowTest, OpensWithTheWaitingOrdersTickedNewestFirstAndThePointRow)
{
    AddOrder(9001, {}, {{"Z1", "Аспирин", 5, 1}});
    AddOrder(9002, {}, {{"Z2", "Анальгин", 7, 2}});
    // Sent orders are not listed.
    AddOrder(9003, {}, {{"Z3", "Но-шпа", 9, 1}});
    // Marks 9003 as sent and commits it, so the window's query, run on the same transaction,
    // leaves it out.
    db::ExecSQLText(t.db(), t.tr(),
                    "update t_provider_zakaz_head set provider_zakaz_send_date = current_timestamp where "
                    "provider_zakaz_head_id = 9003");
    t.tr().commitRetaining();
    // What an earlier run left: answers and order files go, invoices waiting to be loaded stay.
    QDir(prog.path()).mkpath("in");
    QDir(prog.path()).mkpath("out");
    QDir(prog.path()).mkpath("nakl");
    WriteAll(Prog("in/INCOME.TXT"), "old");
    WriteAll(Prog("out/O_1.txt"), "old");
    WriteAll(Prog("nakl/7.txt"), "waiting");

    // Opening the window does the cleaning checked just below: in and out are emptied, nakl is
    // kept.
    TfmExNew& w = OpenWindow();
    EXPECT_EQ(w.windowTitle(), "Обмен");
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(Files("in").isEmpty());
    EXPECT_TRUE(Files("out").isEmpty());
    EXPECT_EQ(Files("nakl"), QStringList{"7.txt"});

    db::DataSet* docs = w.qDocsOut;
    // The list is every waiting order, including any the fixture added itself, hence at least two
    // rather than exactly two.
    ASSERT_EQ(docs->rowCount(), Waiting());
    ASSERT_GE(docs->rowCount(), 2);
    // Newest first: 9002, added last, sits above 9001; the loop below checks the descending order
    // and the tick on every row.
    EXPECT_EQ(docs->value(0, "DOC_ID").toInt(), 9002);
    EXPECT_EQ(docs->value(1, "DOC_ID").toInt(), 9001);
    EXPECT_EQ(RowOf(9003), -1);
    grid::DataGrid* g = w.dbgDocsOut;
    const int flagCol = g->columnOfField("SEND_FLAG");
    for (int r = 0; r < docs->rowCount(); ++r) {
        if (r > 0) {
            EXPECT_LT(docs->value(r, "DOC_ID").toInt(), docs->value(r - 1, "DOC_ID").toInt());
        }
        EXPECT_EQ(g->model()->index(r, flagCol).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    }
    EXPECT_EQ(g->model()->index(0, g->columnOfField("DOC_TYPE_NAME")).data().toString(), "Заявка поставщику");
    // Row 0 is order 9002, so its number column shows that id.
    EXPECT_EQ(g->model()->index(0, g->columnOfField("DOC_NUMBER")).data().toString(), "9002");
    // Each header title is the group caption and the column caption joined by '|'.
    EXPECT_EQ(
        g->gridHeader()->shownTitles(),
        (QStringList{"Документы подготовленные к отправке|Тип документа", "Документы подготовленные к отправке|Номер",
                     "Документы подготовленные к отправке|Дата", "Документы подготовленные к отправке|Получатель",
                     "Документы подготовленные к отправке|Отправитель",
                     "Документы подготовленные к отправке|Отправлять"}));
    // Only the tick can be changed.
    for (int c = 0; c < g->columnCount(); ++c)
        EXPECT_EQ(bool(g->model()->index(0, c).flags() & Qt::ItemIsUserCheckable), c == flagCol) << c;
    EXPECT_FALSE(g->model()->index(0, 0).flags() & Qt::ItemIsEditable);

    db::DataSet* point = w.qGetIncome;
    ASSERT_EQ(point->rowCount(), 1);
    EXPECT_EQ(point->value(0, "PARTNER_ID").toInt(), kPoint);
    EXPECT_EQ(w.dbgGetIncome->model()->index(0, 0).data().toString(), pointName);
    EXPECT_EQ(w.dbgGetIncome->gridHeader()->shownTitles(),
              (QStringList{"Получать документы для|Точка", "Получать документы для|Получать"}));

    // The point's flag is stored in the partner row (the shared transaction commits it later).
    const int before = One("select coalesce(get_income_flag, 0) from t_partner where partner_id = 1001").toInt();
    grid::DataGrid* pg = w.dbgGetIncome;
    const QModelIndex flag = pg->model()->index(0, 1);
    QTest::mouseClick(pg->viewport(), Qt::LeftButton, {}, pg->visualRect(flag).center());
    // Read through the same transaction, so the change is visible before any commit.
    EXPECT_EQ(One("select get_income_flag from t_partner where partner_id = 1001").toInt(), before == 1 ? 0 : 1);

    // The pane: its one context-menu entry, and the toolbar's two buttons.
    ASSERT_EQ(w.RE->actions().size(), 1);
    EXPECT_EQ(w.RE->actions().first()->text(), "Отправить LOG");
    EXPECT_EQ(w.RE->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(Button(w.acExchange)->height(), 44);
    EXPECT_GE(Button(w.acClose)->width(), 78);
    // The whole caption shows.
    EXPECT_GE(Button(w.acExchange)->width(), Button(w.acExchange)->sizeHint().width());
    EXPECT_EQ(Button(w.acExchange)->text(), "Начать обмен");
    EXPECT_EQ(Button(w.acClose)->text(), "Закрыть");
    EXPECT_EQ(w.acExchange->toolTip(), "Начать обмен документами");

    // The factory the main window uses for "Обмен".
    struct Registry : core::WindowRegistry {
        QStringList names;
        void setWindowFactory(const QString& name, core::WindowFactory) override { names << name; }
    } registry;
    RegisterExchangeWindows(registry);
    EXPECT_EQ(registry.names, QStringList{"acExchange"});

    // Esc closes the window.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(ExchangeWindowTest, WholeRunFromTheButtonWithAnUntickedOrderKeptBack)
{
    // The server's answers for this run: three price lines whose last carries list id 345 (the id
    // expected in t_partner below), two refusal lines for head 501, and two lines of one invoice
    // 7, which make one income head.
    StartServer();
    Set("Log_on", "1");
    Answer("price.txt", Lines({PriceLine(1, "10.50", 344), PriceLine(2, "20", 344), PriceLine(3, "30.25", 345)}));
    Answer("otkaz.txt", Lines({RefusalLine(501, "A1"), RefusalLine(501, "A2")}));
    Answer("income.txt", Lines({IncomeLine(7, "ТН-7", "C1", "2"), IncomeLine(7, "ТН-7", "C2", "3")}));
    AddOrder(9001, {}, {{"Z1", "Аспирин", 5, 1}});
    AddOrder(9002, {}, {{"Z2", "Анальгин", 7, 2}});
    // Taken before the run, so only the heads this run adds are counted.
    const int incomeBefore = Count("select count(*) from t_income_head");

    TfmExNew& w = OpenWindow();
    // Unticks 9002 before the run; the run must then send every order except this one.
    ClickSendFlag(9002);
    const int flagCol = w.dbgDocsOut->columnOfField("SEND_FLAG");
    EXPECT_EQ(w.dbgDocsOut->model()->index(RowOf(9002), flagCol).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Storing the cleared tick changes no row.
    EXPECT_FALSE(Sent(9002));
    EXPECT_EQ(One("select count(*) from t_provider_zakaz_head where provider_zakaz_head_id = 9002").toInt(), 1);
    // Kept to check that the run neither reloads nor shrinks the list.
    const int listed = w.qDocsOut->rowCount();

    // The checks that follow rely on the click returning only after the whole run has ended.
    Click(w.acExchange);

    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join("\n").toStdString();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.acExchange->isEnabled());
    // Everything went but the unticked order, which waits for the next window.
    EXPECT_TRUE(Sent(9001));
    EXPECT_FALSE(Sent(9002));
    EXPECT_EQ(Waiting(), 1);
    // One order file on the server per listed order, minus the unticked one.
    EXPECT_EQ(QDir(QDir(server->Root()).filePath("orders")).entryList({"*.txt"}, QDir::Files).size(), listed - 1);
    for (const QByteArray& l : server->RequestLines())
        EXPECT_FALSE(l.contains("V_ZAKAZ_ID=9002")) << l.constData();
    EXPECT_EQ(Count("select count(*) from t_price where partner_id = 1000"), 3);
    EXPECT_EQ(Count("select price_id from t_partner where partner_id = 1000"), 345);
    EXPECT_EQ(Count("select count(*) from t_otkaz_detail where otkaz_head_id = 501"), 2);
    EXPECT_EQ(Count("select count(*) from t_income_head") - incomeBefore, 1);
    // Invoices waiting in nakl, including any earlier ones, are loaded and removed.
    EXPECT_TRUE(Files("nakl").isEmpty());
    // The list is the window's copy: still the same rows, the tick still cleared.
    EXPECT_EQ(w.qDocsOut->rowCount(), listed);
    EXPECT_EQ(w.dbgDocsOut->model()->index(RowOf(9002), flagCol).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    const QStringList pane = PaneLines();
    ASSERT_FALSE(pane.isEmpty());
    EXPECT_TRUE(pane.first().startsWith("Начало сеанса обмена "));
    EXPECT_TRUE(pane.last().startsWith("Обработка документов завершена "));
    // Each expected prefix must start some line; escaping makes its characters match literally.
    for (const char* expected : {"Обновление не доступно ", "Прайс получен ", "Отказы получены ", "Накладные получены ",
                                 "Заказ отправлен ", "Прайсы обработаны "})
        EXPECT_FALSE(
            pane.filter(QRegularExpression("^" + QRegularExpression::escape(QString::fromUtf8(expected)))).isEmpty())
            << expected;
    // The pane's lines: black, 14 points, in the pane's bold fixed font.
    QTextCursor cursor(w.RE->document()->lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::black));
    EXPECT_EQ(cursor.charFormat().fontPointSize(), 14);
    EXPECT_TRUE(w.RE->font().bold());
    // The pane's own font is separate from the 14 points of each written line's character format.
    EXPECT_EQ(w.RE->font().pixelSize(), 19);
    EXPECT_EQ(w.RE->font().families().value(0), "Courier New");
    EXPECT_TRUE(w.RE->isReadOnly());

    // The picture of the window after a run.
    w.setWindowState(Qt::WindowNoState);
    w.resize(1180, 760);
    QTest::qWait(50);
    QDir().mkpath("/tmp/zelvo-shots");
    EXPECT_TRUE(w.grab().save("/tmp/zelvo-shots/exchange.png"));
}

TEST_F(ExchangeWindowTest, CtrlPTurnsPriceReceptionOffAndOn)
{
    StartServer();
    Answer("price.txt", Lines({PriceLine(1, "10.50", 345)}));
    TfmExNew& w = OpenWindow();
    // The shortcut reaches the window only once it is active, hence the activation and the wait.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(w.StatusPanels[1]->text(), "");
    EXPECT_EQ(w.acNoPrice->shortcut(), QKeySequence("Ctrl+P"));

    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(w.StatusPanels[1]->text(), "БЕЗ ПРИЕМА ПРАЙСА");
    // The key changes the run's setting, not only the status text; the run that follows asks the
    // server for no price.
    EXPECT_FALSE(w.Run().ReceivePrice());
    Click(w.acExchange);
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join("\n").toStdString();
    for (const QByteArray& l : server->RequestLines())
        EXPECT_FALSE(l.contains("get_price")) << l.constData();
    EXPECT_TRUE(PaneLines().last().startsWith("Обработка документов завершена "));

    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(w.StatusPanels[1]->text(), "");
    EXPECT_TRUE(w.Run().ReceivePrice());
    // The other two panels: the first stays empty, the third blinks only during transfers.
    EXPECT_EQ(w.StatusPanels[0]->text(), "");
    // All three status panels have the same fixed width.
    for (QLabel* panel : w.StatusPanels)
        EXPECT_EQ(panel->width(), 150);
}

TEST_F(ExchangeWindowTest, NoSecondStartAndNoCloseWhileARunIsInProgress)
{
    // Slows the server's answers so the run is still in progress when the pane first changes.
    StartServer({"--delay-ms", "20"});
    AddOrder(9001, {}, {{"Z1", "Аспирин", 5, 1}});
    TfmExNew& w = OpenWindow();

    // During the first run: the button and the log mailing are off, another
    // start does nothing.
    bool checked = false;
    bool secondStartRefused = false;
    bool buttonOff = false;
    bool mailOff = false;
    // The pane's first new line comes while the run is in progress; checked makes only that first
    // change count, and a second start made there must return no outcome.
    auto during = QObject::connect(w.RE, &QTextEdit::textChanged, &w, [&] {
        if (checked)
            return;
        checked = true;
        buttonOff = !w.acExchange->isEnabled() && !Button(w.acExchange)->isEnabled();
        mailOff = !w.LOG1->isEnabled();
        secondStartRefused = !w.acExchangeExecute().has_value();
    });
    Click(w.acExchange);
    // Disconnected so the handler does not fire again during the next run.
    QObject::disconnect(during);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(buttonOff);
    EXPECT_TRUE(mailOff);
    EXPECT_TRUE(secondStartRefused);
    EXPECT_TRUE(w.acExchange->isEnabled());
    EXPECT_TRUE(w.LOG1->isEnabled());
    EXPECT_TRUE(Sent(9001));
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join("\n").toStdString();
    // Exactly one run's requests: one update check.
    const QList<QByteArray> first = server->RequestLines();
    EXPECT_EQ(std::count_if(first.begin(), first.end(),
                            [](const QByteArray& l) { return l.contains("get_url_new_version"); }),
              1);

    // A close during the next run: the window stays until the run has stopped,
    // the transfer is cancelled, and then it closes without an error box.
    AddOrder(9002, {}, {{"Z2", "Анальгин", 7, 2}});
    bool closeRefused = false;
    checked = false;
    // Closes the window from inside the run; while busy it must stay visible, and the close takes
    // effect once the run has stopped.
    during = QObject::connect(w.RE, &QTextEdit::textChanged, &w, [&] {
        if (checked)
            return;
        checked = true;
        w.close();
        closeRefused = w.isVisible() && w.IsBusy();
    });
    // Called directly so its result can be seen: a cancelled run gives no outcome.
    const auto outcome = w.acExchangeExecute();
    QObject::disconnect(during);
    EXPECT_TRUE(closeRefused);
    EXPECT_FALSE(outcome.has_value());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.IsBusy());
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join("\n").toStdString();
    // Cancelled at the first request: nothing after the update check was asked for.
    const QList<QByteArray> all = server->RequestLines();
    for (const QByteArray& l : all.mid(first.size()))
        EXPECT_TRUE(l.contains("get_url_new_version")) << l.constData();
    EXPECT_FALSE(Sent(9002));
}

TEST_F(ExchangeWindowTest, AFailedRunShowsTheErrorBoxAndTheWindowStaysForAnotherTry)
{
    // The server redirects every request, so the run fails at its first request; exactly one error
    // box follows and it names the 302 status.
    StartServer({"--redirect-all"});
    TfmExNew& w = OpenWindow();
    Click(w.acExchange);
    const QList<dialogs::ShownMessage>& shown = dialogs::shownMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().plainBox);
    EXPECT_EQ(shown.first().kind, core::mkError);
    EXPECT_TRUE(shown.first().text.contains("302")) << shown.first().text.toStdString();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.acExchange->isEnabled());
    // The pane holds a single line, the run's start line.
    EXPECT_EQ(PaneLines(), QStringList{PaneLines().value(0)});
    EXPECT_TRUE(PaneLines().value(0).startsWith("Начало сеанса обмена "));
}

TEST_F(ExchangeWindowTest, ANewProgramFromTheUpdateEndsTheProgramAfterTheRun)
{
    StartServer();
    // The update check points to a zip on the same server holding a new program file.
    Answer("url.txt", "{SERVER}/files/Change.zip\r\n");
    Answer("files/Change.zip", Zip({{"Zelvo.new", "new program"}}));
    TfmExNew& w = OpenWindow();
    int quits = 0;
    bool runOverAtQuit = false;
    // Replaces the program's quit, so the test keeps running and can see when the quit happens
    // relative to the end of the run.
    w.SetQuitHandler([&] {
        ++quits;
        runOverAtQuit = !w.IsBusy();
    });
    Click(w.acExchange);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(runOverAtQuit);
    // The program file now has the zip entry's contents, and the run still went on to its last
    // line.
    EXPECT_EQ(ReadAll(ProgramFile()), "new program");
    EXPECT_TRUE(PaneLines().last().startsWith("Обработка документов завершена "));
}

TEST_F(ExchangeWindowTest, SendLogFromThePaneMenuMailsTheLogFile)
{
    QTemporaryDir mailDir;
    ASSERT_TRUE(mailDir.isValid());
    // A local SMTP server that saves each received mail under mailDir and accepts only the user
    // and password also written to the settings below.
    ListeningProcess smtp("/usr/bin/python3", QStringList{ZELVO_SMTP_SERVER_PY, "--dir", mailDir.path(), "--user",
                                                          "zakaz", "--password", "pa55"});
    Set("SERVER_MAIL", "127.0.0.1");
    Set("PORT_MAIL", QString::number(smtp.Port()));
    Set("USER_MAIL", "zakaz");
    Set("USER_PSW", "pa55");
    Set("MAIL_TO", "orders@central.test");
    Set("MAIL_FROM", "apteka@point.test");
    // A log with earlier content, so the test can check the attachment begins with it.
    WriteAll(Prog("Log.Log"), W("earlier\r\n"));
    TfmExNew& w = OpenWindow();

    // Triggered directly, without opening the context menu; the first mail saved goes to folder 1.
    w.LOG1->trigger();
    const QString saved = QDir(mailDir.path()).filePath("1/");
    EXPECT_EQ(QString::fromUtf8(ReadAll(saved + "subject.txt")), "Log от1001");
    EXPECT_TRUE(ReadAll(saved + "attachments/Log.Log").startsWith("earlier\r\n"));
    // Sending the log writes one line in the pane and enables the menu entry again.
    ASSERT_EQ(PaneLines().size(), 1);
    EXPECT_TRUE(PaneLines().first().startsWith("Log отправлен "));
    EXPECT_TRUE(w.LOG1->isEnabled());
}
