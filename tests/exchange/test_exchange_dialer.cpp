// The dial-up window over the scripted dial-up facility: every state and
// error it can report, the busy-line redial, "CONNECT" and "ASYNC", and the
// exchange run's dial-up step.
#include "tests/exchange/ExchangeTestSupport.h"

#include "core/CustomMessage.h"
#include "exchange/TfmDialer.h"
#include "exchange/TfmExNew.h"
#include "platform/dialup/FakeDialup.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace zelvo;
using namespace zelvo::exchange;
using namespace zelvo::exchange::test;
using dialup::FakeDialup;
using dialup::FakeReport;

namespace {

void EnsureWidgets()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_exchange_window";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class DialerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureWidgets();
        dialogs::resetAnswers();
        // An error box nobody queued an answer for is answered and recorded.
        dialogs::setFallbackAnswer(core::mrOk);
        ASSERT_TRUE(dir.isValid());
        ini = std::make_unique<core::IniFile>(dir.filePath(QStringLiteral("Zelvo.ini")));
        fake.entries = {QStringLiteral("office"), QStringLiteral("home")};
    }
    void TearDown() override
    {
        window.reset();
        dialogs::resetAnswers();
    }
    TfmDialer& Open()
    {
        window = std::make_unique<TfmDialer>(fake, *ini);
        window->show();
        return *window;
    }
    // Lets the scripted reports arrive.
    void Settle()
    {
        for (int i = 0; i < 40; ++i)
            QCoreApplication::processEvents();
    }
    QStringList StatusLines() const
    {
        return window->Status->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList Boxes() const
    {
        QStringList out;
        for (const dialogs::ShownMessage& m : dialogs::shownMessages())
            out << m.title + QStringLiteral(": ") + m.text;
        return out;
    }
    bool Dialling() const
    {
        return !window->cbRasEntries->isEnabled() && window->btnDial->text() == QStringLiteral("Прервать");
    }
    bool Idle() const
    {
        return window->cbRasEntries->isEnabled() && window->btnDial->text() == QStringLiteral("Звонить");
    }

    QTemporaryDir dir;
    std::unique_ptr<core::IniFile> ini;
    FakeDialup fake;
    std::unique_ptr<TfmDialer> window;
};

QString Main()
{
    return QStringLiteral("MAIN_SECTION");
}

} // namespace

TEST_F(DialerTest, ListsThePhonebookAndSelectsTheLastEntry)
{
    ini->WriteString(Main(), QStringLiteral("CONNECT"), QStringLiteral("home"));
    TfmDialer& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Соединение с сервером"));
    EXPECT_EQ(w.size(), QSize(289, 111));
    EXPECT_EQ(w.Label1->text(), QStringLiteral("Выберите соединение"));
    ASSERT_EQ(w.cbRasEntries->count(), 2);
    EXPECT_EQ(w.cbRasEntries->currentText(), QStringLiteral("home"));
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(w.btnDial->icon().isNull());
    w.grab().save(dir.filePath(QStringLiteral("dialer.png")));
    if (qEnvironmentVariableIsSet("ZELVO_SCREENSHOTS"))
        w.grab().save(qEnvironmentVariable("ZELVO_SCREENSHOTS") + QStringLiteral("/dialer.png"));

    // An entry that is gone selects nothing, and closing then keeps "CONNECT".
    ini->WriteString(Main(), QStringLiteral("CONNECT"), QStringLiteral("gone"));
    TfmDialer& again = Open();
    EXPECT_EQ(again.cbRasEntries->currentIndex(), -1);
    again.reject();
    EXPECT_EQ(ini->ReadString(Main(), QStringLiteral("CONNECT"), QString()), QStringLiteral("gone"));

    // A chosen entry is remembered when the window closes.
    TfmDialer& third = Open();
    third.cbRasEntries->setCurrentIndex(0);
    third.reject();
    EXPECT_EQ(ini->ReadString(Main(), QStringLiteral("CONNECT"), QString()), QStringLiteral("office"));
}

// Dialling without waiting: every report becomes a line of its state's text
// (or the facility's error text), and the window's state follows the error.
TEST_F(DialerTest, ProgressAndErrorsOfAnAsynchronousDial)
{
    struct Case {
        const char* name;
        QList<FakeReport> script;
        QStringList lines;
        bool connected; // the window closed with OK
        bool stillDialling;
    };
    const QList<Case> cases = {
        {"connects",
         dialup::Progress({0, 1, 2, 3, 4, 5, 14, 18, 8192}),
         {"Открытие порта", "Порт открыт", "Дозвон", "Устройство подсоединено", "Все устройства подсоеденены",
          "Аутентификация", "Аутентификация: Успешна", "Projected", "Соединено"},
         true,
         false},
        {"wrong password",
         {{0, 0, {}}, {5, 0, {}}, {7, 691, QStringLiteral("Доступ запрещен: имя или пароль неверны")}},
         {"Открытие порта", "Аутентификация", "Доступ запрещен: имя или пароль неверны"},
         false,
         false},
        {"port disconnected",
         {{0, 0, {}}, {2, 619, QStringLiteral("Порт был отключен")}},
         {"Открытие порта", "Порт был отключен"},
         false,
         true},
        {"unknown state and long error",
         {{12345, 0, {}}, {2, 633, QString(150, QLatin1Char('x'))}},
         {"", QString(100, QLatin1Char('x'))},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.scripts[QStringLiteral("office")] = c.script;
        TfmDialer& w = Open();
        w.cbRasEntries->setCurrentIndex(0);
        QTest::mouseClick(w.btnDial, Qt::LeftButton);
        EXPECT_TRUE(w.btnDial->icon().isNull());
        Settle();
        QStringList expected;
        for (const QString& l : c.lines)
            if (!l.isEmpty())
                expected << l;
        EXPECT_EQ(StatusLines(), expected);
        EXPECT_EQ(w.result() == QDialog::Accepted, c.connected);
        if (!c.connected) {
            EXPECT_EQ(Dialling(), c.stillDialling);
            EXPECT_EQ(Idle(), !c.stillDialling);
        }
        window.reset();
        fake.HangUp();
    }
}

// A busy line is dialled again at once, until "Прервать".
TEST_F(DialerTest, BusyLineRedialsUntilInterrupted)
{
    fake.scripts[QStringLiteral("office")] = {{0, 0, {}}, {2, dialup::kErrorLineBusy, QStringLiteral("Линия занята")}};
    TfmDialer& w = Open();
    w.cbRasEntries->setCurrentIndex(0);
    w.acConnectExecute();
    Settle();
    EXPECT_GE(fake.calls.count(QStringLiteral("dial office")), 3);
    EXPECT_TRUE(StatusLines().count(QStringLiteral("Линия занята")) >= 2);
    EXPECT_TRUE(Dialling());

    QTest::mouseClick(w.btnDial, Qt::LeftButton);
    const qsizetype dials = fake.calls.count(QStringLiteral("dial office"));
    EXPECT_EQ(fake.calls.last(), QStringLiteral("hangup"));
    Settle();
    EXPECT_EQ(fake.calls.count(QStringLiteral("dial office")), dials);
    EXPECT_TRUE(Idle());
}

// The failures the error box titled "Соединение с сервером" reports.
TEST_F(DialerTest, ErrorBoxesOfThePhonebookAndTheDial)
{
    {
        fake.failListing = true;
        TfmDialer& w = Open();
        EXPECT_EQ(w.cbRasEntries->count(), 0);
        EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Соединение с сервером: Ошибка при определении соединения!")});
        fake.failListing = false;
    }
    {
        // Parameters that cannot be read are reported and dialling goes on.
        dialogs::resetAnswers();
        dialogs::setFallbackAnswer(core::mrOk);
        fake.unreadableParams = {QStringLiteral("office")};
        TfmDialer& w = Open();
        w.cbRasEntries->setCurrentIndex(0);
        w.acConnectExecute();
        Settle();
        EXPECT_EQ(Boxes(),
                  QStringList{QStringLiteral(
                      "Соединение с сервером: Ошибка определения параметров: Соединение «office» не найдено")});
        EXPECT_EQ(w.result(), QDialog::Accepted);
        fake.unreadableParams.clear();
        fake.HangUp();
    }
    {
        // Dialling that cannot start leaves the window dialling, without reports.
        dialogs::resetAnswers();
        dialogs::setFallbackAnswer(core::mrOk);
        fake.failStart = {QStringLiteral("office")};
        TfmDialer& w = Open();
        w.cbRasEntries->setCurrentIndex(0);
        w.acConnectExecute();
        Settle();
        EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Соединение с сервером: Ошибка при дозвоне: Модем не отвечает")});
        EXPECT_TRUE(StatusLines().isEmpty());
        EXPECT_TRUE(Dialling());
        fake.failStart.clear();
    }
    {
        // No entries at all: the empty name is dialled and the facility's text shows.
        dialogs::resetAnswers();
        dialogs::setFallbackAnswer(core::mrOk);
        fake.entries.clear();
        TfmDialer& w = Open();
        w.acConnectExecute();
        Settle();
        EXPECT_EQ(fake.calls.last(), QStringLiteral("dial "));
        EXPECT_EQ(StatusLines(), QStringList{QStringLiteral("Не удается найти запись телефонной книги")});
        EXPECT_TRUE(Idle());
    }
}

// "ASYNC" off: one line when dialling starts and one with the result.
TEST_F(DialerTest, DialWithWaitingReportsOnlyStartAndResult)
{
    ini->WriteString(Main(), QStringLiteral("ASYNC"), QStringLiteral("0"));
    fake.scripts[QStringLiteral("home")] = {{0, 0, {}}, {2, 680, QStringLiteral("Нет гудка")}};
    TfmDialer& w = Open();
    w.cbRasEntries->setCurrentIndex(1);
    w.acConnectExecute();
    EXPECT_EQ(StatusLines(), (QStringList{QStringLiteral("Вызов..."), QStringLiteral("Ошибка")}));
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(fake.connected());

    w.cbRasEntries->setCurrentIndex(0);
    w.acConnectExecute();
    EXPECT_EQ(StatusLines().mid(2),
              (QStringList{QStringLiteral("Вызов..."), QStringLiteral("Соединение установлено")}));
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_TRUE(fake.connected());
    // Freeing the window hangs up.
    window.reset();
    EXPECT_FALSE(fake.connected());
}

namespace {

class DialStepTest : public ExchangeFixture {
protected:
    void SetUp() override
    {
        EnsureWidgets();
        ExchangeFixture::SetUp();
        dialogs::resetAnswers();
        dialogs::setFallbackAnswer(core::mrOk);
        fake.entries = {QStringLiteral("office")};
        StartServer();
        Answer(QStringLiteral("url.txt"), "none\r\n");
        Set(QStringLiteral("DIALER"), QStringLiteral("1"));
        Set(QStringLiteral("CONNECT"), QStringLiteral("office"));
    }
    void TearDown() override
    {
        window.reset();
        dialogs::resetAnswers();
    }
    TfmExNew& OpenWindow()
    {
        const QString name = pointName;
        window = std::make_unique<TfmExNew>(ExWindowContext{t.db(), t.tr(), *ini, kOwner,
                                                            [name] {
                                                                return OwnPoint{kPoint, name};
                                                            },
                                                            prog.path(), ProgramFile(), &fake});
        return *window;
    }
    // What the user does in the dial-up window once it shows; a window that
    // never shows fails the test instead of waiting.
    void WhenDialerShows(std::function<void(TfmDialer&)> act)
    {
        QTimer::singleShot(0, window.get(), [this, act] {
            TfmDialer* d = window->Dialer();
            if (!d || !d->isVisible()) {
                ADD_FAILURE() << "the dial-up window is not shown";
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
                return;
            }
            act(*d);
        });
    }

    FakeDialup fake;
    std::unique_ptr<TfmExNew> window;
};

} // namespace

// With "DIALER" on, the run shows the dial-up window first; once connected it
// goes on, and the next run finds the connection and asks nothing.
TEST_F(DialStepTest, RunDialsFirstAndKeepsTheConnection)
{
    TfmExNew& w = OpenWindow();
    WhenDialerShows([this](TfmDialer& d) {
        EXPECT_EQ(d.cbRasEntries->currentText(), QStringLiteral("office"));
        if (qEnvironmentVariableIsSet("ZELVO_SCREENSHOTS"))
            d.grab().save(qEnvironmentVariable("ZELVO_SCREENSHOTS") + QStringLiteral("/dialer-run.png"));
        QTest::mouseClick(d.btnDial, Qt::LeftButton);
    });
    ASSERT_EQ(w.acExchangeExecute(), ExchangeRun::Outcome::Finished);
    EXPECT_TRUE(fake.connected());
    ASSERT_NE(w.Dialer(), nullptr);
    EXPECT_FALSE(w.Dialer()->isVisible());
    EXPECT_EQ(server->RequestLines().size() > 0, true);

    const qsizetype dials = fake.calls.count(QStringLiteral("dial office"));
    ASSERT_EQ(w.acExchangeExecute(), ExchangeRun::Outcome::Finished);
    EXPECT_EQ(fake.calls.count(QStringLiteral("dial office")), dials);

    // Freeing the exchange window hangs up.
    window.reset();
    EXPECT_FALSE(fake.connected());
}

// Closing the dial-up window ends the run before any pane line or request;
// a connection made outside the program means no dial-up window at all.
TEST_F(DialStepTest, ClosedDialerEndsTheRunAndAnOutsideConnectionSkipsIt)
{
    TfmExNew& w = OpenWindow();
    WhenDialerShows([](TfmDialer& d) { d.close(); });
    EXPECT_EQ(w.acExchangeExecute(), ExchangeRun::Outcome::DialCancelled);
    EXPECT_EQ(w.Dialer(), nullptr);
    EXPECT_TRUE(w.RE->toPlainText().isEmpty());
    EXPECT_TRUE(server->RequestLines().isEmpty());

    fake.outsideConnections = 1;
    EXPECT_EQ(w.acExchangeExecute(), ExchangeRun::Outcome::Finished);
    EXPECT_EQ(w.Dialer(), nullptr);
    EXPECT_FALSE(fake.calls.contains(QStringLiteral("dial office")));
}
