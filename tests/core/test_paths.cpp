/*
 * Checks how file paths, the station id and regional settings are derived. The fixture points the
 * program folder at a temporary directory through SetProgramDirForTests and clears the override
 * afterwards, so path results are compared against that directory. One test without the fixture
 * checks the real folder of the running executable. Station ids are checked on fixed serials and
 * on the machine's own id. Regional settings are checked for the C locale and for several named
 * locales.
 */
#include "core/Locale.h"
#include "core/Paths.h"
#include "core/StationId.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvo::core;

namespace {

class PathsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override { SetProgramDirForTests(dir.path()); }
    void TearDown() override { SetProgramDirForTests(QString()); }
};

TEST_F(PathsTest, CommandLineNamesAFileInsideTheProgramFolder)
{
    const QString d = dir.path() + QLatin1Char('/');
    struct Case {
        QString argument;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("other.ini"), d + QStringLiteral("other.ini")},
        {QStringLiteral("../../etc/evil.ini"), d + QStringLiteral("evil.ini")},
        {QStringLiteral("/etc/passwd"), d + QStringLiteral("passwd")},
        {QStringLiteral("..\\..\\win.ini"), d + QStringLiteral("win.ini")},
        {QStringLiteral("Аптека.ini"), d + QStringLiteral("Аптека.ini")},
        {QString(), DefaultIniPath()},
        {QStringLiteral(".."), DefaultIniPath()},
        {QStringLiteral("sub/"), DefaultIniPath()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveIniPath(c.argument), c.expected) << c.argument.toStdString();
}

TEST_F(PathsTest, DefaultFilesAreBesideTheProgram)
{
    // The test binary has no extension, like the program: ".ini" is appended.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // The override moves ProgramPath too: it is the program folder plus the executable's file
    // name.
    EXPECT_EQ(ProgramPath(), dir.path() + QLatin1Char('/') + QFileInfo(exe).fileName());
    EXPECT_EQ(DefaultIniPath(), ProgramPath() + QStringLiteral(".ini"));
    EXPECT_EQ(ColumnsDir(), dir.path() + QStringLiteral("/Columns"));
    EXPECT_EQ(ProgramFile(QStringLiteral("ZelvoPrice.Ini")), dir.path() + QStringLiteral("/ZelvoPrice.Ini"));
}

TEST(Paths, ProgramFolderIsTheExecutablesWhenWritable)
{
    // With the override cleared, ProgramDir is the folder of the running executable. The assertion
    // requires that folder to be writable for this expectation.
    SetProgramDirForTests(QString());
    const QString exeDir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    ASSERT_TRUE(QFileInfo(exeDir).isWritable());
    EXPECT_EQ(ProgramDir(), exeDir);
}

TEST(StationId, BytesLeastSignificantFirstInUpperCaseHex)
{
    struct Case {
        std::uint32_t serial;
        const char* id;
    };
    // The 32-bit serial is printed from its lowest byte up, two upper-case hex digits per byte:
    // 0x12345678 gives 78, 56, 34, 12, so 78563412.
    for (const Case& c : {Case{0x12345678u, "78563412"}, Case{0x1A2B3C4Du, "4D3C2B1A"}, Case{0x0000000Au, "0A000000"},
                          Case{0u, "00000000"}, Case{0xFFFFFFFFu, "FFFFFFFF"}})
        EXPECT_EQ(StationIdFromSerial(c.serial), QString::fromLatin1(c.id));

    // The machine's own id must be eight upper-case hex digits and the same on a second call.
    const QString id = GetStationId();
    EXPECT_EQ(id.size(), 8);
    for (const QChar ch : id)
        EXPECT_TRUE(QStringLiteral("0123456789ABCDEF").contains(ch)) << id.toStdString();
    EXPECT_EQ(GetStationId(), id);
}

TEST(Regional, PosixLocaleMeansRussian)
{
    // The C locale gets the same settings as Russian: day.month.year dates, hours without a
    // leading zero and a comma as decimal separator. For example, 9:05:07 is written as H:mm:ss.
    for (const QLocale& system : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia)}) {
        const RegionalSettings s = RegionalSettingsFor(system);
        EXPECT_EQ(s.shortDateFormat, QStringLiteral("dd.MM.yyyy"));
        EXPECT_EQ(s.longTimeFormat, QStringLiteral("H:mm:ss"));
        EXPECT_EQ(s.decimalSeparator, QLatin1Char(','));
        EXPECT_EQ(QDate(2024, 3, 5).toString(s.shortDateFormat), QStringLiteral("05.03.2024"));
        EXPECT_EQ(QTime(9, 5, 7).toString(s.longTimeFormat), QStringLiteral("9:05:07"));
    }
}

TEST(Regional, OtherLocalesKeepTheirOwnSettingsWithoutTimeZone)
{
    const RegionalSettings us = RegionalSettingsFor(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.decimalSeparator, QLatin1Char('.'));
    // With no t in the format, formatted times carry no time zone.
    EXPECT_FALSE(us.longTimeFormat.contains(QLatin1Char('t')));
    EXPECT_TRUE(us.longTimeFormat.contains(QStringLiteral("ss")));
    EXPECT_EQ(RegionalSettingsFor(QLocale(QLocale::German, QLocale::Germany)).decimalSeparator, QLatin1Char(','));
}

} // namespace
