/*
 * Sets up and tears down the process-wide state that every program-shell test relies on, and gives
 * helpers that write and read configuration files in the test's own temporary program folder.
 * SetUp points the program folder, station identifier, dialog answers and program starter at
 * values the test owns. TearDown resets each of them and removes the stored window placement, so
 * nothing carries into the next test.
 */
#include "tests/app/AppTestSupport.h"

#include "app/Environment.h"
#include "core/CustomMessage.h"
#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "platform/text/Cp1251.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace zelvo::test {

void AppTest::SetUp()
{
    // Stop the test at once if the temporary folder could not be made, before any global points at
    // it.
    ASSERT_TRUE(programDir.isValid());
    core::SetProgramDirForTests(programDir.path());
    dialogs::resetAnswers();
    // A message nobody expected is recorded and answered, never left waiting.
    dialogs::setFallbackAnswer(core::mrCancel);
    core::SetApplicationTitle(QStringLiteral("Зелво"));
    app::SetStationIdForTests(QStringLiteral("0A1B2C3D"));
    // Program starts are appended to `started` and reported as successful, so tests can check what
    // would have run.
    app::SetProgramStarterForTests([this](const QString& program, const QStringList& args) {
        started.append({program, args});
        return true;
    });
    // Placement of the main window must not leak from one test to the next.
    QSettings(QStringLiteral("Brisol"), QStringLiteral("Zelvo")).remove(QStringLiteral("Form"));
}

void AppTest::TearDown()
{
    QSettings(QStringLiteral("Brisol"), QStringLiteral("Zelvo")).remove(QStringLiteral("Form"));
    app::SetProgramStarterForTests({});
    app::SetStationIdForTests(QString());
    core::SetProgramDirForTests(QString());
    dialogs::resetAnswers();
}

QString AppTest::writeIni(const QString& name, const QString& text)
{
    const QString path = programDir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString crlf = text;
    // Line endings become CRLF before encoding, e.g. "[A]\nB=1\n" is stored as "[A]\r\nB=1\r\n".
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    file.write(cp1251::encode(crlf));
    return path;
}

QString AppTest::iniValue(const QString& file, const QString& section, const QString& key)
{
    const core::IniFile ini(file);
    // The "<missing>" default tells an absent key apart from one stored empty.
    return ini.ReadString(section, key, QStringLiteral("<missing>"));
}

QString AppTest::defaultIni() const
{
    return core::DefaultIniPath();
}

} // namespace zelvo::test
