// The main window: caption and titles, toolbar and menu, window factories,
// the child's "Действия" menu, the close question and what follows it.
#include "tests/app/AppTestSupport.h"

#include "app/About.h"
#include "app/DataModule.h"
#include "app/MainWindow.h"
#include "core/CustomMessage.h"
#include "core/IniFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

using namespace zelvo;
using zelvo::test::AppTest;

namespace {

// A list window stand-in: records its closing, may refuse it, may bring a menu.
class ChildWindow : public QWidget, public core::IChildActions {
public:
    // `closed` may be null, and then closing is not recorded; `withMenu` decides whether
    // actionsMenu returns a menu or null.
    ChildWindow(const QString& title, QStringList* closed, bool withMenu) : m_closed(closed)
    {
        setWindowTitle(title);
        if (withMenu) {
            m_menu = std::make_unique<QMenu>(QStringLiteral("Действия"));
            m_menu->addAction(QStringLiteral("Обновить"));
        }
    }
    // Returns null when the window was built without a menu; the menu test below shows the main
    // window then puts its placeholder back.
    QMenu* actionsMenu() override { return m_menu.get(); }
    bool refuse = false;

protected:
    // The title is recorded before deciding, so a refused close is recorded too; ignoring the
    // event keeps the window open.
    void closeEvent(QCloseEvent* event) override
    {
        if (m_closed)
            m_closed->append(windowTitle());
        if (refuse)
            event->ignore();
        else
            QWidget::closeEvent(event);
    }

private:
    // Not owned: in each test that passes one, the list outlives the window.
    QStringList* m_closed;
    // Owned by the child, so the menu lives exactly as long as the window.
    std::unique_ptr<QMenu> m_menu;
};

class MainWindowTest : public AppTest {
protected:
    // Every test starts with a configuration whose CAPTION is set, held by the data module the
    // main window is built from.
    void SetUp() override
    {
        AppTest::SetUp();
        ini = writeIni(QStringLiteral("test_app_shell.ini"), iniText);
        dm.IniFile = std::make_unique<core::IniFile>(ini);
    }

    // Texts of the top-level menu bar entries, in their order.
    QStringList topMenuTexts(app::TfmMain& main)
    {
        QStringList texts;
        for (QAction* a : main.menuBar()->actions())
            texts << a->text();
        return texts;
    }

    QString iniText = QStringLiteral("[MAIN_SECTION]\nCAPTION=Аптека 1\n");
    QString ini;
    app::TDM dm;
};

} // namespace

// The CAPTION value plus the fixed station identifier from AppTest::SetUp forms the window title.
// Building the window also replaces the application title, so later messages carry it before their
// kind.
TEST_F(MainWindowTest, CaptionBecomesTheTitleOfLaterMessages)
{
    EXPECT_EQ(core::ApplicationTitle(), QStringLiteral("Зелво"));
    app::TfmMain main(dm);
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Аптека 1, GUID - 0A1B2C3D"));
    EXPECT_EQ(core::ApplicationTitle(), QStringLiteral("Аптека 1, GUID - 0A1B2C3D"));

    // An answer is queued so the message returns at once instead of waiting.
    dialogs::setNextAnswer(core::mrOk);
    core::ShowCustomMessage(QStringLiteral("x"), {}, core::mkWarning);
    EXPECT_EQ(dialogs::shownMessages().last().title, QStringLiteral("Аптека 1, GUID - 0A1B2C3D - Предупреждение"));

    // The about window shows the same identifier and the built-in version.
    app::TfmAbout about(&main);
    EXPECT_EQ(about.edtGUID->text(), QStringLiteral("0A1B2C3D"));
    EXPECT_EQ(about.laVersion->text(), QStringLiteral("Версия ") + QStringLiteral(ZELVO_VERSION));
}

// An empty configuration file gives the built-in caption; the expected text keeps the blank before
// the comma.
TEST_F(MainWindowTest, DefaultCaptionKeepsItsTrailingBlank)
{
    dm.IniFile = std::make_unique<core::IniFile>(writeIni(QStringLiteral("empty.ini"), QString()));
    app::TfmMain main(dm);
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Брисол-ЗЕЛВО , GUID - 0A1B2C3D"));
}

TEST_F(MainWindowTest, ToolbarAndMenuLayout)
{
    app::TfmMain main(dm);
    QStringList names;
    for (QAction* a : main.ToolBar->actions()) {
        names << a->objectName();
        auto* button = qobject_cast<QToolButton*>(main.ToolBar->widgetForAction(a));
        ASSERT_NE(button, nullptr);
        // Each toolbar button has a fixed height of 44, a width of at least 65, and its text under
        // the icon.
        EXPECT_EQ(button->height(), 44);
        EXPECT_GE(button->width(), 65);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }
    EXPECT_EQ(names,
              (QStringList{"acPriceHead", "acProviderZakazHead", "acOtkazHead", "acIncome", "acExchange", "acClose"}));
    EXPECT_EQ(topMenuTexts(main), (QStringList{"Действия", "Прайс-лист", "Заявки", "Справочники", "Отчеты", "Настройки",
                                               "О программе", "Окна", "Выход"}));
    EXPECT_EQ(main.acExchange->toolTip(), QStringLiteral("Получение прайс-листов, отправка заявок"));
    EXPECT_EQ(main.acClose->toolTip(), QStringLiteral("Выход из программы"));

    // Windows of modules not linked yet: their actions wait for a factory.
    EXPECT_FALSE(main.acPriceHead->isEnabled());
    EXPECT_FALSE(main.acIncome->isEnabled());
    EXPECT_TRUE(main.acAbout->isEnabled());
    EXPECT_TRUE(main.acClose->isEnabled());
    // Registering a factory under the action's object name is what enables the action.
    main.setWindowFactory(QStringLiteral("acPriceHead"), [](QWidget*) { return new QWidget; });
    EXPECT_TRUE(main.acPriceHead->isEnabled());
}

// The factory runs on every trigger, so two triggers give two child windows rather than reusing
// one.
TEST_F(MainWindowTest, EachUseOpensAWindowAndTheChildMenuTakesThePlaceholder)
{
    app::TfmMain main(dm);
    main.show();
    int made = 0;
    main.setWindowFactory(QStringLiteral("acProviderZakazHead"), [&](QWidget*) -> QWidget* {
        ++made;
        return new ChildWindow(QStringLiteral("Заявки %1").arg(made), nullptr, true);
    });
    main.setWindowFactory(QStringLiteral("acOtkazHead"), [](QWidget*) -> QWidget* {
        return new ChildWindow(QStringLiteral("Отказы"), nullptr, false);
    });

    main.acProviderZakazHead->trigger();
    main.acProviderZakazHead->trigger();
    ASSERT_EQ(main.mdiArea()->subWindowList().size(), 2);
    EXPECT_EQ(made, 2);

    // The active child's own menu stands where the placeholder was.
    auto* second = dynamic_cast<ChildWindow*>(main.mdiArea()->currentSubWindow()->widget());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(main.currentActionsMenu(), second->actionsMenu());
    // The child's menu takes the first place of the menu bar; the count of nine shows it replaces
    // the placeholder rather than sitting beside it.
    EXPECT_EQ(main.menuBar()->actions().first(), second->actionsMenu()->menuAction());
    EXPECT_FALSE(main.menuBar()->actions().contains(main.actionsPlaceholder()->menuAction()));
    EXPECT_EQ(main.menuBar()->actions().size(), 9);

    // A child without a menu gives the place back to the placeholder.
    main.acOtkazHead->trigger();
    EXPECT_EQ(main.menuBar()->actions().first(), main.actionsPlaceholder()->menuAction());

    // One bar button per open child.
    EXPECT_EQ(main.WindowBar->actions().size(), 3);

    // Closing every child leaves the placeholder and an empty bar.
    main.mdiArea()->closeAllSubWindows();
    // Deferred deletions and queued events are run here so the closed sub-windows are really gone
    // before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.mdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(main.menuBar()->actions().first(), main.actionsPlaceholder()->menuAction());
    EXPECT_EQ(main.menuBar()->actions().size(), 9);
    EXPECT_TRUE(main.WindowBar->actions().isEmpty());
}

// A factory may place its own window in the area and return null; the bar button still appears and
// follows a title set after the window was shown.
TEST_F(MainWindowTest, BarFollowsTheTitleOfAWindowThatPlacedItself)
{
    app::TfmMain main(dm);
    main.show();
    QPointer<ChildWindow> child;
    // As list windows do: into the area by themselves, named once their data is open.
    main.setWindowFactory(QStringLiteral("acPriceHead"), [&](QWidget*) -> QWidget* {
        child = new ChildWindow(QString(), nullptr, false);
        main.mdiArea()->addSubWindow(child)->show();
        return nullptr;
    });
    main.acPriceHead->trigger();
    ASSERT_FALSE(child.isNull());
    // The child is made the active sub-window before its title changes.
    main.mdiArea()->setActiveSubWindow(main.mdiArea()->subWindowList().first());
    child->setWindowTitle(QStringLiteral("ОДО «Аптечный склад №1» от 13.12.2026"));
    ASSERT_EQ(main.WindowBar->actions().size(), 1);
    EXPECT_EQ(main.WindowBar->actions().first()->text(), QStringLiteral("ОДО «Аптечный склад №1» от 13.12.2026"));
}

// A factory returning a QDialog is given the main window as owner and is run modally instead of
// being placed in the area.
TEST_F(MainWindowTest, ModalFactoriesRunTheirDialog)
{
    app::TfmMain main(dm);
    QPointer<QDialog> shown;
    main.setWindowFactory(QStringLiteral("acExchange"), [&](QWidget* owner) -> QWidget* {
        auto* dialog = new QDialog(owner);
        // Queued on the dialog so it fires once the modal loop is running and ends it; without it,
        // trigger would not return.
        QTimer::singleShot(0, dialog, &QDialog::accept);
        shown = dialog;
        return dialog;
    });
    main.acExchange->trigger();
    EXPECT_TRUE(shown.isNull()); // freed after its modal run
    EXPECT_TRUE(main.mdiArea()->subWindowList().isEmpty());
}

// With no INCOME_EXE the factory opens a window; once the key is set, the program is started
// through the recorded starter instead.
TEST_F(MainWindowTest, IncomeStartsTheConfiguredProgramInsteadOfTheWindow)
{
    int windows = 0;
    app::TfmMain main(dm);
    main.setWindowFactory(QStringLiteral("acIncome"), [&](QWidget*) -> QWidget* {
        ++windows;
        return new QWidget;
    });
    main.acIncome->trigger();
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(started.isEmpty());

    // Read at the moment of use: a value saved meanwhile counts.
    dm.IniFile->WriteString(QStringLiteral("MAIN_SECTION"), QStringLiteral("INCOME_EXE"),
                            QStringLiteral("/opt/nakl/viewer \"a b\" -x"));
    main.acIncome->trigger();
    EXPECT_EQ(windows, 1);
    ASSERT_EQ(started.size(), 1);
    // The value is split like a command line: the first word is the program, and the quoted "a b"
    // stays one argument.
    EXPECT_EQ(started[0].program, QStringLiteral("/opt/nakl/viewer"));
    EXPECT_EQ(started[0].args, (QStringList{"a b", "-x"}));
}

// A No answer stops the close before any child is asked; nothing is started and no placement is
// saved.
TEST_F(MainWindowTest, AnsweringNoKeepsEveryWindowOpen)
{
    QStringList closed;
    app::TfmMain main(dm);
    main.show();
    main.addChild(new ChildWindow(QStringLiteral("first"), &closed, false));
    main.addChild(new ChildWindow(QStringLiteral("second"), &closed, false));

    dialogs::setNextAnswer(core::mrNo);
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(main.mdiArea()->subWindowList().size(), 2);
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(dialogs::shownMessages().size(), 1);
    const dialogs::ShownMessage& question = dialogs::shownMessages().first();
    EXPECT_EQ(question.text, QStringLiteral("Закрыть приложение?\nВы уверены?"));
    EXPECT_EQ(question.kind, core::mkConfirmation);
    EXPECT_EQ(question.buttons, (std::vector<core::MessageButton>{core::btnYes, core::btnNo}));
    // The Maximized key is absent, so placement is written only after the question is answered
    // Yes.
    EXPECT_FALSE(QSettings(QStringLiteral("Brisol"), QStringLiteral("Zelvo"))
                     .contains(app::TfmMain::placementGroup() + QStringLiteral("/Maximized")));
}

TEST_F(MainWindowTest, YesClosesChildrenFromTheLastSavesPlacementAndStartsLoader)
{
    QStringList closed;
    app::TfmMain main(dm);
    main.show();
    main.addChild(new ChildWindow(QStringLiteral("first"), &closed, false));
    auto* stubborn = new ChildWindow(QStringLiteral("second"), &closed, false);
    // This child ignores its close event, yet the main window still closes.
    stubborn->refuse = true;
    main.addChild(stubborn);
    main.addChild(new ChildWindow(QStringLiteral("third"), &closed, false));

    dialogs::setNextAnswer(core::mrYes);
    EXPECT_TRUE(main.close()); // a refusing child does not keep the program open
    // Children are asked from the last added to the first, and the refusing one is asked like the
    // others.
    EXPECT_EQ(closed, (QStringList{"third", "second", "first"}));
    ASSERT_EQ(started.size(), 1);
    // After Yes, exactly one program whose path ends in Loader is started, with no arguments.
    EXPECT_TRUE(started[0].program.endsWith(QStringLiteral("Loader")));
    EXPECT_TRUE(started[0].args.isEmpty());

    QSettings store(QStringLiteral("Brisol"), QStringLiteral("Zelvo"));
    store.beginGroup(app::TfmMain::placementGroup());
    // All five placement keys are written.
    for (const char* key : {"XPosition", "YPosition", "Width", "Height", "Maximized"})
        EXPECT_TRUE(store.contains(QLatin1String(key))) << key;
}

// Stored placement is read back: numbers set the position and height, a non-number width keeps the
// designed width, and Maximized 0 keeps the window normal.
TEST_F(MainWindowTest, PlacementComesBack)
{
    {
        QSettings store(QStringLiteral("Brisol"), QStringLiteral("Zelvo"));
        store.beginGroup(app::TfmMain::placementGroup());
        store.setValue(QStringLiteral("XPosition"), QStringLiteral("40"));
        store.setValue(QStringLiteral("YPosition"), QStringLiteral("30"));
        store.setValue(QStringLiteral("Width"), QStringLiteral("abc")); // not a number: designed width
        store.setValue(QStringLiteral("Height"), QStringLiteral("500"));
        store.setValue(QStringLiteral("Maximized"), QStringLiteral("0"));
    }
    app::TfmMain main(dm);
    EXPECT_FALSE(main.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(main.pos(), QPoint(40, 30));
    EXPECT_EQ(main.height(), 500);

    // With no stored placement, a new window opens maximized.
    QSettings(QStringLiteral("Brisol"), QStringLiteral("Zelvo")).remove(QStringLiteral("Form"));
    app::TfmMain fresh(dm);
    EXPECT_TRUE(fresh.windowState() & Qt::WindowMaximized);
}
