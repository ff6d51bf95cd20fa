// Start of the data module: which configuration file, the database chooser,
// a refused connection, the program-wide values.
#include "app/TerminationSignals.h"
#include "tests/app/AppTestSupport.h"

#include "app/DataModule.h"
#include "app/DatabaseSchema.h"
#include "app/FirstStart.h"
#include "core/CustomMessage.h"
#include "core/ParamStore.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "schema/Schema.h"
#include "schema/Upgrade.h"
#include "tests/schema/UpgradeFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <QFile>
#include <QProgressDialog>
#include <QSet>
#include <csignal>

using namespace zelvo;
using zelvo::test::AppTest;
using zelvo::test::TestDb;

namespace {

QString databaseIni(const QString& databasePath)
{
    return QStringLiteral("[DATABASE]\nIB_DATABASE_NAME=%1\n").arg(databasePath);
}

} // namespace

TEST_F(AppTest, ArgumentNamesTheConfigurationInTheProgramFolder)
{
    TestDb demo(0);
    // Decoys: the default file and a same-named file in the current folder
    // point at databases that do not exist.
    writeIni(QFileInfo(defaultIni()).fileName(), databaseIni(QStringLiteral("/nonexistent/default.fdb")));
    QTemporaryDir current;
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(current.path());
    QFile decoy(current.filePath(QStringLiteral("other.ini")));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.write("[DATABASE]\r\nIB_DATABASE_NAME=/nonexistent/current.fdb\r\n");
    decoy.close();

    const QString other = writeIni(QStringLiteral("other.ini"), databaseIni(demo.path()));
    app::TDM dm;
    const bool ok = dm.Start({QStringLiteral("other.ini")});
    QDir::setCurrent(oldCurrent);

    ASSERT_TRUE(ok) << (dialogs::shownMessages().isEmpty() ? "" : qPrintable(dialogs::shownMessages().last().text));
    EXPECT_EQ(dm.IniFileName(), other);
    EXPECT_TRUE(dm.IBDatabase.isOpen());
    EXPECT_EQ(dm.IBDatabase.databaseName(), demo.path());
    EXPECT_TRUE(dialogs::shownMessages().isEmpty());

    // The demo owner, its default point first, the order type 0.
    EXPECT_EQ(dm.ProviderID, 1000);
    EXPECT_EQ(dm.ClientID, 1001);
    EXPECT_FALSE(dm.ClientName.isEmpty());
    EXPECT_FALSE(dm.ProviderName.isEmpty());
    EXPECT_EQ(dm.ZakazTypeID, 0);
    EXPECT_EQ(dm.ZakazTypeName, QStringLiteral("Основная"));
    EXPECT_EQ(app::DM, &dm);
}

TEST_F(AppTest, ConfigurationFileNames)
{
    EXPECT_EQ(app::ConfigurationFileFor({}), defaultIni());
    EXPECT_EQ(app::ConfigurationFileFor({QStringLiteral("other.ini"), QStringLiteral("x")}),
              programDir.filePath(QStringLiteral("other.ini")));
    // A path in the argument cannot lead out of the program folder.
    EXPECT_EQ(app::ConfigurationFileFor({QStringLiteral("../../etc/other.ini")}),
              programDir.filePath(QStringLiteral("other.ini")));
}

TEST_F(AppTest, RefusedConnectionEndsStartWithTheEngineText)
{
    writeIni(QFileInfo(defaultIni()).fileName(), databaseIni(QStringLiteral("/nonexistent/folder/none.fdb")));
    dialogs::setNextAnswer(core::mrOk);
    app::TDM dm;
    EXPECT_FALSE(dm.Start({}));
    EXPECT_FALSE(dm.IBDatabase.isOpen());

    ASSERT_EQ(dialogs::shownMessages().size(), 1);
    const dialogs::ShownMessage& shown = dialogs::shownMessages().first();
    // Before the main window exists, titles start with the program's short name.
    EXPECT_EQ(shown.title, QStringLiteral("Зелво - Ошибка"));
    EXPECT_EQ(shown.kind, core::mkError);
    EXPECT_EQ(shown.buttons, std::vector<core::MessageButton>{core::btnOk});
    EXPECT_TRUE(shown.text.startsWith(QStringLiteral("Ошибка соединения с базой данных.\n"))) << qPrintable(shown.text);
    EXPECT_GT(shown.text.size(), QStringLiteral("Ошибка соединения с базой данных.\n").size());
    // Nothing after the connection ran.
    EXPECT_EQ(dm.ProviderID, 0);
}

TEST_F(AppTest, ChooserStoresTheFileWithStandardCredentials)
{
    TestDb demo(0);
    const QString ini =
        writeIni(QFileInfo(defaultIni()).fileName(), QStringLiteral("[DATABASE]\nUSER_NAME=sysdba\nPASSWORD=secret\n"));
    QStringList asked;
    app::TDM dm;
    dm.SetDatabaseChooser([&](const QString& title, const QString& dir, const QString& filter) {
        asked << title << dir << filter;
        return demo.path();
    });
    ASSERT_TRUE(dm.Start({}));
    EXPECT_EQ(asked.value(0), QStringLiteral("Выбор базы данных"));
    EXPECT_EQ(asked.value(1), programDir.path());
    // This program's databases end in .fdb, older ones in .gdb: the chooser shows both.
    EXPECT_TRUE(asked.value(2).startsWith(QStringLiteral("Файлы базы данных (*.fdb *.gdb)")))
        << qPrintable(asked.value(2));

    EXPECT_EQ(iniValue(ini, QStringLiteral("DATABASE"), QStringLiteral("IB_DATABASE_NAME")), demo.path());
    EXPECT_EQ(iniValue(ini, QStringLiteral("DATABASE"), QStringLiteral("USER_NAME")), QStringLiteral("SYSDBA"));
    EXPECT_EQ(iniValue(ini, QStringLiteral("DATABASE"), QStringLiteral("PASSWORD")),
              QString::fromLatin1(app::kDefaultDatabasePassword));
    EXPECT_EQ(dm.IBDatabase.databaseName(), demo.path());
}

// A cancelled chooser does not end the program behind the user's back: it
// says why a database is needed and closes only when told to.
TEST_F(AppTest, CancelledChooserAsksAndClosesOnlyWhenTold)
{
    TestDb demo(0);
    struct Case {
        const char* what;
        std::vector<int> answers; // to "База данных не выбрана" after each cancel
        int cancels;              // chooser cancels before it gives the file
        bool started;
    };
    const Case cases[] = {
        {"closed at once", {core::mrNo}, 1, false},
        {"second try picks the file", {core::mrYes}, 1, true},
        {"two cancels, then the file", {core::mrYes, core::mrYes}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs::resetAnswers();
        QFile::remove(defaultIni());
        for (int answer : c.answers)
            dialogs::setNextAnswer(answer);
        int calls = 0;
        app::TDM dm;
        dm.SetDatabaseChooser([&](const QString&, const QString&, const QString&) {
            return ++calls > c.cancels ? demo.path() : QString();
        });
        EXPECT_EQ(dm.Start({}), c.started);
        EXPECT_EQ(calls, c.started ? c.cancels + 1 : c.cancels);
        EXPECT_EQ(QFile::exists(defaultIni()), c.started);
        ASSERT_EQ(dialogs::shownMessages().size(), qsizetype(c.answers.size()));
        for (const dialogs::ShownMessage& shown : dialogs::shownMessages()) {
            EXPECT_EQ(shown.kind, core::mkConfirmation);
            EXPECT_TRUE(shown.text.startsWith(QStringLiteral("База данных не выбрана."))) << qPrintable(shown.text);
        }
    }
}

namespace {

// Counts, at the moment a progress window goes away, the messages already
// given. A progress window still there when the error box runs its loop comes
// up over it (its delayed show fires inside the box), stuck where it was.
class ProgressGoneWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent*) override
    {
        if (auto* progress = qobject_cast<QProgressDialog*>(watched); progress && !m_seen.contains(progress)) {
            m_seen.insert(progress);
            connect(progress, &QObject::destroyed, this,
                    [this] { messagesWhenGone.push_back(int(dialogs::shownMessages().size())); });
        }
        return false;
    }
    std::vector<int> messagesWhenGone;

private:
    QSet<QObject*> m_seen;
};

} // namespace

// The demonstration database cannot be made (its file would land in a folder
// that does not exist): the progress window is gone before the error is told,
// the error says what failed in Russian, and nothing is left behind.
TEST_F(AppTest, FailedDemoDatabaseIsToldAfterTheProgressCloses)
{
    const QString path = app::DemoDatabasePath();
    ASSERT_TRUE(QFile::link(programDir.filePath(QStringLiteral("missing/folder/zelvo-demo.fdb")), path));
    dialogs::setNextAnswer(core::mrYes); // create the demonstration database
    dialogs::setNextAnswer(core::mrOk);  // the error
    ProgressGoneWatch watch;
    qApp->installEventFilter(&watch);
    const QString made = app::OfferDemoDatabase();
    qApp->removeEventFilter(&watch);

    EXPECT_TRUE(made.isEmpty());
    ASSERT_EQ(dialogs::shownMessages().size(), 2);
    EXPECT_EQ(dialogs::shownMessages().at(0).kind, core::mkConfirmation);
    EXPECT_TRUE(dialogs::shownMessages().at(1).text.startsWith(
        QStringLiteral("Не удалось создать демонстрационную базу данных «%1».").arg(path)))
        << qPrintable(dialogs::shownMessages().at(1).text);
    ASSERT_EQ(watch.messagesWhenGone.size(), 1u);
    EXPECT_EQ(watch.messagesWhenGone.front(), 1) << "the progress window was still there when the error came";
    EXPECT_FALSE(QFileInfo(path).isSymLink() || QFileInfo::exists(path));
}

TEST_F(AppTest, MissingRowsGiveEmptyValuesAndStartGoesOn)
{
    TestDb empty; // schema only: no owner, no points, no parameter
    writeIni(QFileInfo(defaultIni()).fileName(), databaseIni(empty.path()));
    app::TDM dm;
    ASSERT_TRUE(dm.Start({}));
    EXPECT_EQ(dm.ProviderID, 1000);
    EXPECT_EQ(dm.ClientID, 0);
    EXPECT_TRUE(dm.ClientName.isEmpty());
    EXPECT_TRUE(dm.ProviderName.isEmpty());
    EXPECT_TRUE(dialogs::shownMessages().isEmpty());
}

// Without a window the failures go to the nightly log, a Russian sentence first.
TEST_F(AppTest, UnattendedStartTellsAFailedReadInRussianFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bare = dir.filePath(QStringLiteral("bare.fdb"));
    db::Database::createDatabase(bare, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    writeIni(QFileInfo(defaultIni()).fileName(), databaseIni(bare));
    QStringList told;
    app::TDM dm;
    dm.SetUnattended([&](const QString& message) { told << message; });
    // A database without the program's tables is refused before anything is read from it.
    EXPECT_FALSE(dm.Start({}));
    ASSERT_FALSE(told.isEmpty());
    for (const QString& message : told)
        EXPECT_TRUE(message.contains(QStringLiteral("Это не база данных программы"))) << qPrintable(message);
    EXPECT_TRUE(dialogs::shownMessages().isEmpty());
}

TEST_F(AppTest, ReportFunctionsHookRunsAtTheEndOfStart)
{
    TestDb demo(0);
    writeIni(QFileInfo(defaultIni()).fileName(), databaseIni(demo.path()));
    int seenProvider = -1;
    app::SetReportFunctionsRegistrar([&](app::TDM& dm) { seenProvider = dm.ProviderID; });
    app::TDM dm;
    const bool ok = dm.Start({});
    app::SetReportFunctionsRegistrar({});
    ASSERT_TRUE(ok);
    EXPECT_EQ(seenProvider, 1000);
}

// The database client puts handlers on SIGTERM and SIGINT that leave the process running; the
// program's own, installed after it, stop the event loop as the program's own exit does.
TEST(TerminationSignals, EndTheEventLoopWhateverHandlerWasThereBefore)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        struct sigaction ignoring = {};
        ignoring.sa_handler = [](int) {};
        sigemptyset(&ignoring.sa_mask);
        ::sigaction(sig, &ignoring, nullptr);
        zelvo::app::QuitOnTerminationSignals([] { QCoreApplication::exit(0); });
        QTimer::singleShot(0, [sig] { ::raise(sig); });
        QTimer stuck; // fails the case instead of hanging
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stuck.start(5000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &defaults, nullptr);
    ::sigaction(SIGINT, &defaults, nullptr);
}

// A database of an earlier schema is upgraded on start (after a backup) and the
// user is told what happened; one of a newer program ends the start with a
// message to update the program, and nothing is written to it.
TEST_F(AppTest, StartUpgradesAnOlderDatabaseAndRefusesANewerOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString older = dir.filePath(QStringLiteral("older.fdb"));
    test::MakeFixtureDatabase(older, QStringLiteral("release1"));
    const QString newer = dir.filePath(QStringLiteral("newer.fdb"));
    schema::CreateDatabase(newer);
    {
        db::Database d;
        d.setDatabaseName(newer);
        d.open();
        db::Transaction tr(d);
        schema::WriteSchemaVersion(d, tr, schema::CurrentSchemaVersion() + 1);
    }
    struct Case {
        QString file;
        bool starts;
        int kind;
        QString says;
        int versionAfter;
    };
    const Case cases[] = {
        {older, true, core::mkMessage, QStringLiteral("База данных обновлена"), schema::CurrentSchemaVersion()},
        {newer, false, core::mkError, QStringLiteral("Обновите программу"), schema::CurrentSchemaVersion() + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        dialogs::resetAnswers();
        writeIni(QFileInfo(defaultIni()).fileName(), databaseIni(c.file));
        dialogs::setNextAnswer(core::mrOk);
        {
            app::TDM dm;
            EXPECT_EQ(dm.Start({}), c.starts);
            EXPECT_EQ(dm.IBDatabase.isOpen(), c.starts);
        }
        ASSERT_EQ(dialogs::shownMessages().size(), 1);
        EXPECT_EQ(dialogs::shownMessages().first().kind, c.kind);
        EXPECT_TRUE(dialogs::shownMessages().first().text.contains(c.says))
            << qPrintable(dialogs::shownMessages().first().text);
        db::Database d;
        d.setDatabaseName(c.file);
        d.open();
        db::Transaction tr(d);
        EXPECT_EQ(schema::ReadSchemaVersion(d, tr), c.versionAfter);
        tr.rollback();
    }
}

// "Zelvo --backup": a verified backup into the configured folder, 0 when made;
// 1 when the folder cannot be made, with nothing left behind.
TEST_F(AppTest, UnattendedBackupGoesToTheConfiguredFolder)
{
    TestDb demo(0);
    const QString folder = programDir.filePath(QStringLiteral("copies"));
    const QString blocked = defaultIni() + QStringLiteral("/copies");
    for (const auto& [dir, code] : {std::pair{folder, 0}, std::pair{blocked, 1}}) {
        SCOPED_TRACE(dir.toStdString());
        writeIni(QFileInfo(defaultIni()).fileName(),
                 databaseIni(demo.path()) + QStringLiteral("[MAIN_SECTION]\nBACKUP_DIR=%1\nBACKUP_COUNT=3\n").arg(dir));
        app::TDM dm;
        QStringList told;
        dm.SetUnattended([&](const QString& m) { told << m; });
        ASSERT_TRUE(dm.Start({})) << told.join(u'\n').toStdString();
        EXPECT_EQ(app::BackupUnattended(dm), code);
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.fbk")}, QDir::Files).size(), 1);
    }
}
