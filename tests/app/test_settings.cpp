// The settings window against a real configuration file and database:
// load, the save order and where a bad entry stops it, the trace switch.
#include "tests/app/AppTestSupport.h"

#include "core/CustomMessage.h"
#include "core/IniFile.h"
#include "core/ParamStore.h"
#include "core/Settings.h"
#include "platform/db/Query.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QStyle>
#include <QTest>

using namespace zelvo;
using zelvo::test::AppTest;
using zelvo::test::TestDb;

namespace {

// Each test gets a configuration file whose keys exercise the reading rules (mixed-case names, hex
// text, a non-number, a nonzero flag other than 1, a proxy section), plus a test database.
class SettingsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        path = writeIni(QStringLiteral("test_app_shell.ini"),
                        QStringLiteral("[main_section]\nlog_on=1\nTIMER_INTERVAL=0x0A\nShowBrak=1\n"
                                       "DIALER=yes\nSendZakazType=2\nCOUNT_DEF=5\n"
                                       "[Proxy]\nProxyServer=proxy.local\nProxyPassword=p@ss\n"));
        ini = std::make_unique<core::IniFile>(path);
    }

    // Settings windows get the test database and its open transaction as their context.
    core::DbContext ctx() { return {db.db(), db.tr()}; }

    // Reads the partner code of the row with dict_id 1, which edtOwner shows and saves; before any
    // save it is 1000.
    QString ownerRowCode()
    {
        return db::SelectValue(db.db(), db.tr(), QStringLiteral("select partner_id from t_partner where dict_id = 1"))
            .toString();
    }

    TestDb db{0};
    QString path;
    std::unique_ptr<core::IniFile> ini;
    // Passed by reference to each settings window; the Ctrl+F1 test shows the window flips it.
    bool debugSQL = false;
};

} // namespace

TEST_F(SettingsTest, LoadReadsKeysAsTheFileRulesSay)
{
    core::TfmSettings settings(*ini, ctx(), debugSQL);
    EXPECT_TRUE(settings.cbxLogOn->isChecked());                        // names compared without case
    EXPECT_EQ(settings.edtTimerInterval->text(), QStringLiteral("10")); // hex text
    EXPECT_TRUE(settings.cbxShowBrak->isChecked());
    // ShowBrak is loaded although its box is hidden; the save test shows it is written back
    // unchanged.
    EXPECT_TRUE(settings.cbxShowBrak->isHidden());
    EXPECT_FALSE(settings.cbxDialer->isChecked());       // "yes" is not a number: default
    EXPECT_TRUE(settings.cbxSendZakazType->isChecked()); // 2 is true
    EXPECT_EQ(settings.edtCountDef->text(), QStringLiteral("5"));
    // PORT_MAIL is absent from the file, so 25 is the value shown by default.
    EXPECT_EQ(settings.edtPortMail->text(), QStringLiteral("25"));
    EXPECT_EQ(settings.edtProxyServer->text(), QStringLiteral("proxy.local"));
    EXPECT_EQ(settings.edtOwner->text(), QStringLiteral("1000"));
    EXPECT_FALSE(settings.cbxCountColumnEdit->isChecked());
    // The trace box stays hidden unless debugSQL was true when the window opened.
    EXPECT_TRUE(settings.cbxDebugSQL->isHidden());
    EXPECT_EQ(settings.windowTitle(), QStringLiteral("Настройки программы"));

    // Secrets never show in clear.
    for (QLineEdit* secret : {settings.edtPsw, settings.edtUserPsw, settings.edtProxyPassword}) {
        EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
        EXPECT_EQ(secret->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, secret), int('*'));
    }
}

TEST_F(SettingsTest, SaveWritesEveryKeyAndTheOwnerCode)
{
    {
        core::TfmSettings settings(*ini, ctx(), debugSQL);
        settings.cbxCountColumnEdit->setChecked(true);
        settings.cbxPartnerOwnColumns->setChecked(true);
        settings.edtTimerInterval->setText(QStringLiteral("7"));
        settings.edtIncomeExe->setText(QStringLiteral("/opt/nakl/viewer --ro"));
        settings.edtUserName->setText(QStringLiteral("Аптека"));
        settings.edtPsw->setText(QStringLiteral("secret"));
        settings.cbxUsingProxy->setChecked(true);
        settings.edtOwner->setText(QStringLiteral("2000"));
        settings.show();
        // acSave writes the configuration file and the database, then accepts the dialog; a
        // successful save shows no message.
        settings.acSave->trigger();
        EXPECT_EQ(settings.result(), QDialog::Accepted);
        EXPECT_TRUE(dialogs::shownMessages().isEmpty());
    }
    const core::IniFile saved(path);
    const QString main = QStringLiteral("MAIN_SECTION");
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("PARTNER_HAS_OWN_COLUMNS_SETTINGS"), {}), QStringLiteral("1"));
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("TIMER_INTERVAL"), {}), QStringLiteral("7"));
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("INCOME_EXE"), {}), QStringLiteral("/opt/nakl/viewer --ro"));
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("Log_on"), {}), QStringLiteral("1"));
    // Written back unchanged although nobody can see it.
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("ShowBrak"), {}), QStringLiteral("1"));
    // DIALER held "yes", which loaded as unchecked and is therefore saved as 0.
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("DIALER"), {}), QStringLiteral("0"));
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("COUNT_DEF"), {}), QStringLiteral("5"));
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("UserName"), {}), QStringLiteral("Аптека"));
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("Psw"), {}), QStringLiteral("secret"));
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("OWNER"), {}), QStringLiteral("2000"));
    for (const char* key : {"SERVER_MAIL", "PORT_MAIL", "USER_MAIL", "USER_PSW", "MAIL_TO", "MAIL_FROM",
                            "SendZakazType", "RETURN_2_PRODUCT_GROUP_AFTER_ZAKAZ", "ServerName"})
        EXPECT_TRUE(saved.ValueExists(main, QLatin1String(key))) << key;
    EXPECT_EQ(saved.ReadString(QStringLiteral("Proxy"), QStringLiteral("UsingProxy"), {}), QStringLiteral("1"));
    // ProxyPassword was not edited and keeps its value from the file.
    EXPECT_EQ(saved.ReadString(QStringLiteral("Proxy"), QStringLiteral("ProxyPassword"), {}), QStringLiteral("p@ss"));
    EXPECT_TRUE(saved.ValueExists(QStringLiteral("Proxy"), QStringLiteral("ProxyPort")));

    // The database side is committed: another transaction sees it.
    db::Transaction other(db.db());
    EXPECT_EQ(
        db::SelectValue(db.db(), other, QStringLiteral("select partner_id from t_partner where dict_id = 1")).toInt(),
        2000);
    EXPECT_EQ(core::ParamReadInt(core::DbContext{db.db(), other}, QStringLiteral("PROVIDER_ID"), 0), 2000);
    EXPECT_TRUE(core::ParamReadBool(core::DbContext{db.db(), other},
                                    QStringLiteral("PROVIDER_ZAKAZ_COUNT_COLUMN_EDIT_FLAG"), false));
    // This transaction only read, so rolling it back loses nothing.
    other.rollback();

    // A new window shows what was saved.
    core::TfmSettings again(*ini, ctx(), debugSQL);
    EXPECT_TRUE(again.cbxCountColumnEdit->isChecked());
    EXPECT_EQ(again.edtTimerInterval->text(), QStringLiteral("7"));
    EXPECT_EQ(again.edtOwner->text(), QStringLiteral("2000"));
    EXPECT_EQ(again.edtPsw->text(), QStringLiteral("secret"));
}

// The configuration file is written before the owner code is checked: TIMER_INTERVAL and
// ServerName are saved but OWNER is not. On the database side, the count-column flag is set while
// the owner row and PROVIDER_ID stay 1000.
TEST_F(SettingsTest, NonIntegerOwnerCodeStopsAfterTheConfiguration)
{
    core::TfmSettings settings(*ini, ctx(), debugSQL);
    settings.cbxCountColumnEdit->setChecked(true);
    settings.edtTimerInterval->setText(QStringLiteral("4"));
    settings.edtOwner->setText(QStringLiteral("12a"));
    settings.show();
    // The error box is answered with OK so the save returns.
    dialogs::setNextAnswer(core::mrOk);
    settings.acSave->trigger();

    ASSERT_EQ(dialogs::shownMessages().size(), 1);
    EXPECT_EQ(dialogs::shownMessages().first().text, QStringLiteral("'12a' не является целым числом."));
    // The conversion error is shown as a plain box, not a custom message.
    EXPECT_TRUE(dialogs::shownMessages().first().plainBox);
    EXPECT_TRUE(settings.isVisible()); // the window stays open
    EXPECT_NE(settings.result(), QDialog::Accepted);

    const core::IniFile saved(path);
    EXPECT_EQ(saved.ReadString(QStringLiteral("MAIN_SECTION"), QStringLiteral("TIMER_INTERVAL"), {}),
              QStringLiteral("4"));
    EXPECT_EQ(saved.ReadString(QStringLiteral("MAIN_SECTION"), QStringLiteral("ServerName"), {}),
              settings.edtServerName->text());
    EXPECT_FALSE(saved.ValueExists(QStringLiteral("MAIN_SECTION"), QStringLiteral("OWNER")));
    EXPECT_TRUE(core::ParamReadBool(ctx(), QStringLiteral("PROVIDER_ZAKAZ_COUNT_COLUMN_EDIT_FLAG"), false));
    EXPECT_EQ(ownerRowCode(), QStringLiteral("1000"));
    EXPECT_EQ(core::ParamReadInt(ctx(), QStringLiteral("PROVIDER_ID"), 1000), 1000);
}

// An empty timer interval makes save throw. Keys written before TIMER_INTERVAL are saved,
// TIMER_INTERVAL keeps its old 0x0A, and INCOME_EXE, which comes after it, is never written.
TEST_F(SettingsTest, EmptyTimerIntervalStopsInTheMiddleOfTheConfiguration)
{
    core::TfmSettings settings(*ini, ctx(), debugSQL);
    settings.cbxPartnerOwnColumns->setChecked(true);
    settings.edtTimerInterval->clear();
    settings.edtIncomeExe->setText(QStringLiteral("/opt/never/written"));
    EXPECT_THROW(settings.save(), core::EConvertError);
    // Saved a second time only to read the message; this attempt stops at the same key.
    try {
        settings.save();
    } catch (const core::EConvertError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("'' не является целым числом."));
    }
    const core::IniFile saved(path);
    EXPECT_EQ(saved.ReadString(QStringLiteral("MAIN_SECTION"), QStringLiteral("PARTNER_HAS_OWN_COLUMNS_SETTINGS"), {}),
              QStringLiteral("1"));
    EXPECT_EQ(saved.ReadString(QStringLiteral("MAIN_SECTION"), QStringLiteral("TIMER_INTERVAL"), {}),
              QStringLiteral("0x0A"));
    EXPECT_FALSE(saved.ValueExists(QStringLiteral("MAIN_SECTION"), QStringLiteral("INCOME_EXE")));
}

TEST_F(SettingsTest, CtrlF1FlipsTheTraceSwitch)
{
    core::TfmSettings settings(*ini, ctx(), debugSQL);
    settings.show();
    settings.activateWindow();
    // Key clicks need an active window; the test stops if the window never becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));

    // Ctrl+F1 sets the shared flag and shows the trace box checked.
    QTest::keyClick(&settings, Qt::Key_F1, Qt::ControlModifier);
    EXPECT_TRUE(debugSQL);
    EXPECT_TRUE(settings.cbxDebugSQL->isVisible());
    EXPECT_TRUE(settings.cbxDebugSQL->isChecked());

    // Clicking the box changes nothing but the box.
    settings.cbxDebugSQL->click();
    EXPECT_TRUE(debugSQL);

    // A second Ctrl+F1 clears the flag and hides the box again.
    QTest::keyClick(&settings, Qt::Key_F1, Qt::ControlModifier);
    EXPECT_FALSE(debugSQL);
    EXPECT_FALSE(settings.cbxDebugSQL->isVisible());

    // Opened while tracing, the box shows at once.
    debugSQL = true;
    // debugSQL is read when the window is built, so the box is not hidden from the start.
    core::TfmSettings tracing(*ini, ctx(), debugSQL);
    EXPECT_FALSE(tracing.cbxDebugSQL->isHidden());
}

TEST_F(SettingsTest, BrowseButtonPutsTheChosenProgramIntoTheField)
{
    core::TfmSettings settings(*ini, ctx(), debugSQL);
    QString filter;
    // The chooser is replaced so no real file dialog opens; it records the filter it is given and
    // returns a fixed path.
    settings.setFileChooser([&](const QString&, const QString&, const QString& f) {
        filter = f;
        return QStringLiteral("/usr/bin/env");
    });
    settings.show();
    settings.edtIncomeExe->setFocus();
    // Ctrl+Return in the program field opens the chooser and puts its result into the field.
    QTest::keyClick(settings.edtIncomeExe, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(settings.edtIncomeExe->text(), QStringLiteral("/usr/bin/env"));
    // The filter offers executables first and also all files.
    EXPECT_TRUE(filter.startsWith(QStringLiteral("Исполняемые файлы (*.exe)")));
    EXPECT_TRUE(filter.contains(QStringLiteral("Все файлы (*)")));
}

// The backup folder and count: defaults shown, saved as typed; a count that is
// not a whole number from 1 to 999 stops the save before anything is written.
TEST_F(SettingsTest, BackupFolderAndCountAreSavedAndABadCountWritesNothing)
{
    {
        core::TfmSettings settings(*ini, ctx(), debugSQL);
        EXPECT_EQ(settings.edtBackupDir->text(), QString());
        // 14 is the count shown when BACKUP_COUNT is absent from the file.
        EXPECT_EQ(settings.edtBackupCount->text(), QStringLiteral("14"));
        // Leading and trailing blanks are trimmed on save, as the BACKUP_DIR check below shows.
        settings.edtBackupDir->setText(QStringLiteral(" /srv/копии "));
        settings.edtBackupCount->setText(QStringLiteral("30"));
        settings.save();
    }
    const QString main = QStringLiteral("MAIN_SECTION");
    EXPECT_EQ(core::IniFile(path).ReadString(main, QStringLiteral("BACKUP_DIR"), {}), QStringLiteral("/srv/копии"));
    EXPECT_EQ(core::IniFile(path).ReadString(main, QStringLiteral("BACKUP_COUNT"), {}), QStringLiteral("30"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // These are the file's bytes before the bad saves; each failed attempt must leave them
    // unchanged.
    const QByteArray before = file.readAll();
    file.close();
    // Zero, empty, too large and negative values are all refused with the 1 to 999 message.
    for (const char* bad : {"0", "", "1000", "-3"}) {
        SCOPED_TRACE(bad);
        core::TfmSettings settings(*ini, ctx(), debugSQL);
        settings.edtBackupCount->setText(QString::fromLatin1(bad));
        // A changed timer interval would alter the file if anything were written, so unchanged
        // bytes show the count is checked first.
        settings.edtTimerInterval->setText(QStringLiteral("9"));
        try {
            settings.save();
            ADD_FAILURE() << "saved";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("от 1 до 999"))) << e.what();
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }
}
