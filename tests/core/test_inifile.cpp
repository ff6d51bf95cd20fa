/*
 * Exercises IniFile against real files in a fresh temporary folder. Bytes are written raw in
 * Windows-1251, an IniFile is opened on them, and its read, write, delete and erase results are
 * checked, often through a second IniFile or the raw file bytes to see what reached disk. Reads
 * are expected to match sections and keys without regard to case, take the first of duplicate
 * keys, and return the caller's default for missing, malformed or unreadable input. Writes are
 * expected to reach disk at once and keep comments and the existing key spelling. They must use CR
 * LF, leave the file readable by its owner only, and throw IniWriteError without changing anything
 * when the file cannot be written.
 */
#include "core/IniFile.h"

#include "platform/text/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using zelvo::core::IniFile;
using zelvo::core::IniWriteError;

namespace {

// Goes through the project's Windows-1251 codec, so test files hold the same byte form the reader
// decodes.
QByteArray w1251(const QString& text)
{
    return zelvo::cp1251::encode(text);
}

// On failure, ASSERT_TRUE inside a void helper returns only from this helper, so the calling test
// continues. WriteOnly truncates an existing file, and the file is closed when f leaves scope.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty expectation instead of failing here.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The temporary folder is created per test and removed with the fixture. path() names a file
// inside it, Zelvo.ini by default.
class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name = QStringLiteral("Zelvo.ini")) const { return dir.filePath(name); }
};

TEST_F(IniFileTest, ReadsValuesTheWayTheProfileApiDoes)
{
    // The file's spellings differ in case from the lookups below: log_on against Log_on and
    // LOG_ON, main_section against MAIN_SECTION, and Cyrillic names in other case. A match
    // therefore shows that lookup ignores case.
    writeBytes(path(), w1251(QStringLiteral("; workstation settings\r\n"
                                            "[main_section]\r\n"
                                            "log_on = 1\r\n"
                                            "TIMER_INTERVAL=0x0A\r\n"
                                            "HEX=0XfF\r\n"
                                            "WORD=abc\r\n"
                                            "TWO=2\r\n"
                                            "YES=yes\r\n"
                                            "ZERO_HEX=0x0\r\n"
                                            "NEG=-5\r\n"
                                            "HUGE=99999999999\r\n"
                                            "SPACED= 12 \r\n"
                                            "EMPTY=\r\n"
                                            "DUP=first\r\n"
                                            "Dup=second\r\n"
                                            "CAPTION=Аптека № 1, ул. Ленина\r\n"
                                            "[Секция]\r\n"
                                            "Ключ=значение\r\n")));
    const IniFile ini(path());
    const QString M = QStringLiteral("MAIN_SECTION");

    struct IntCase {
        const char* key;
        int def;
        int expected;
    };
    // Integers accept decimal and 0x or 0X hexadecimal in any letter case (0x0A gives 10, 0XfF
    // gives 255), a leading minus, and blanks around the value (" 12 " gives 12). Words, values
    // beyond int such as 99999999999, empty values and missing keys all give the default.
    for (const IntCase& c :
         {IntCase{"TIMER_INTERVAL", 3, 10}, IntCase{"HEX", 0, 255}, IntCase{"WORD", 3, 3}, IntCase{"NEG", 0, -5},
          IntCase{"HUGE", 7, 7}, IntCase{"SPACED", 0, 12}, IntCase{"EMPTY", 4, 4}, IntCase{"MISSING", 9, 9}})
        EXPECT_EQ(ini.ReadInteger(M, QString::fromLatin1(c.key), c.def), c.expected) << c.key;

    struct BoolCase {
        const char* key;
        bool def;
        bool expected;
    };
    // Booleans are read as numbers: any non-zero value is true (TWO gives true) and 0x0 is false.
    // "yes" is not a number, so the default comes back whichever way it is set.
    for (const BoolCase& c : {BoolCase{"Log_on", false, true}, BoolCase{"LOG_ON", false, true},
                              BoolCase{"TWO", false, true}, BoolCase{"YES", false, false}, BoolCase{"YES", true, true},
                              BoolCase{"ZERO_HEX", true, false}, BoolCase{"MISSING", true, true}})
        EXPECT_EQ(ini.ReadBool(M, QString::fromLatin1(c.key), c.def), c.expected) << c.key;

    // The empty value exists, so ReadString returns an empty string rather than the default.
    // ReadInteger on the same key returned its default.
    EXPECT_EQ(ini.ReadString(M, QStringLiteral("EMPTY"), QStringLiteral("def")), QString());
    // DUP and Dup count as one key, and the line that comes first in the file wins.
    EXPECT_EQ(ini.ReadString(M, QStringLiteral("DUP"), QString()), QStringLiteral("first"));
    EXPECT_EQ(ini.ReadString(M, QStringLiteral("caption"), QString()), QStringLiteral("Аптека № 1, ул. Ленина"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("СЕКЦИЯ"), QStringLiteral("КЛЮЧ"), QString()), QStringLiteral("значение"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("NOPE"), QStringLiteral("CAPTION"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("Main_Section")));
    // ReadSection gives key names as spelled in the file, so the first entry is log_on, not the
    // MAIN_SECTION-style case used for the query.
    EXPECT_EQ(ini.ReadSection(M).first(), QStringLiteral("log_on"));
}

TEST_F(IniFileTest, LongValuesAreCutAt2047Characters)
{
    const QString longValue(3000, QChar(0x0416)); // "Ж": one byte on disk
    writeBytes(path(), "[S]\r\nK=" + w1251(longValue) + "\r\n");
    // Only the first 2047 of the 3000 characters come back: an over-long value is cut, not refused
    // or replaced by the default.
    EXPECT_EQ(IniFile(path()).ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), longValue.left(2047));
}

TEST_F(IniFileTest, WritesGoToDiskAtOnceAsWindows1251WithCrLf)
{
    // Comments, a blank line and a second section surround the keys being changed. Each of them is
    // looked for again in the raw bytes afterwards.
    writeBytes(path(),
               "; keep me\r\n[MAIN_SECTION]\r\nLog_on=0\r\nOTHER=x\r\n\r\n[Proxy]\r\nProxyPort=3128\r\n; and me\r\n");
    {
        IniFile ini(path());
        // Log_ON matches the existing Log_on, so the value is replaced in place and the line keeps
        // the file's spelling.
        ini.WriteBool(QStringLiteral("MAIN_SECTION"), QStringLiteral("Log_ON"), true);
        ini.WriteString(QStringLiteral("MAIN_SECTION"), QStringLiteral("CAPTION"), QStringLiteral("Аптека «Здоровье»"));
        // Section NEW does not exist yet, so this write has to add it.
        ini.WriteInteger(QStringLiteral("NEW"), QStringLiteral("TIMER_INTERVAL"), -12);
        // Read back by a fresh object, as the next start of the program would.
        const IniFile again(path());
        // again is opened while ini is still alive, so these reads show the writes were already on
        // disk, not held until ini is destroyed.
        EXPECT_TRUE(again.ReadBool(QStringLiteral("main_section"), QStringLiteral("log_on"), false));
        EXPECT_EQ(again.ReadString(QStringLiteral("MAIN_SECTION"), QStringLiteral("CAPTION"), QString()),
                  QStringLiteral("Аптека «Здоровье»"));
        EXPECT_EQ(again.ReadInteger(QStringLiteral("NEW"), QStringLiteral("TIMER_INTERVAL"), 0), -12);
    }
    const QByteArray disk = readBytes(path());
    EXPECT_TRUE(disk.contains("CAPTION=" + w1251(QStringLiteral("Аптека «Здоровье»")) + "\r\n"));
    EXPECT_TRUE(disk.contains("Log_on=1\r\n")) << disk.constData(); // the file's spelling stays
    EXPECT_TRUE(disk.contains("; keep me\r\n"));
    EXPECT_TRUE(disk.contains("OTHER=x\r\n"));
    EXPECT_TRUE(disk.contains("ProxyPort=3128\r\n"));
    // The closing comment still ends the file, so the new NEW section was not written after it.
    EXPECT_TRUE(disk.endsWith("; and me\r\n"));
    // Every LF belongs to a CR LF pair, so no line was written with a bare LF.
    EXPECT_EQ(disk.count('\n'), disk.count("\r\n"));
}

TEST_F(IniFileTest, CreatesAMissingFileOnFirstWrite)
{
    IniFile ini(path());
    // Reading a file that does not exist gives the default and does not create it.
    EXPECT_EQ(ini.ReadString(QStringLiteral("DATABASE"), QStringLiteral("USER_NAME"), QStringLiteral("SYSDBA")),
              QStringLiteral("SYSDBA"));
    ini.WriteString(QStringLiteral("DATABASE"), QStringLiteral("IB_DATABASE_NAME"), QStringLiteral("/data/z.fdb"));
    // The first write creates the file holding exactly the one section and key, with no leading
    // blank line or comment.
    EXPECT_EQ(readBytes(path()), QByteArray("[DATABASE]\r\nIB_DATABASE_NAME=/data/z.fdb\r\n"));
}

// The file may hold the database password: after any write only its owner
// reads it, whether the write made it or found it readable by everyone.
TEST_F(IniFileTest, WrittenFileIsTheOwnersAlone)
{
    struct Case {
        const char* what;
        bool existed;
    };
    for (const Case& c : {Case{"new file", false}, Case{"file readable by everyone", true}}) {
        SCOPED_TRACE(c.what);
        // The case text becomes the file name: "new file" gives new_file.ini, so each case has its
        // own file.
        const QString file = path(QString::fromLatin1(c.what).replace(u' ', u'_') + QStringLiteral(".ini"));
        if (c.existed) {
            writeBytes(file, "[DATABASE]\r\nUSER_NAME=SYSDBA\r\n");
            // 0644 lets everyone read the file before IniFile touches it.
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
        // Under umask 022 a file created with the usual 0666 mode would end up 0644, so a 0600
        // result must come from IniFile itself. The old mask is restored right after the write.
        const mode_t oldMask = ::umask(022);
        IniFile ini(file);
        ini.WriteString(QStringLiteral("DATABASE"), QStringLiteral("PASSWORD"), QStringLiteral("secret"));
        ::umask(oldMask);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        // Only the permission bits are compared: read and write for the owner, nothing for group
        // or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(IniFileTest, TwoObjectsOnOneFileDoNotLoseEachOthersWrites)
{
    IniFile first(path());
    IniFile second(path());
    // second was opened before first wrote. Its later write still keeps A, and first then reads B,
    // so reads and writes work from the current file, not from a copy taken when the object was
    // built.
    first.WriteString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1"));
    second.WriteString(QStringLiteral("S"), QStringLiteral("B"), QStringLiteral("2"));
    EXPECT_EQ(first.ReadString(QStringLiteral("S"), QStringLiteral("B"), QString()), QStringLiteral("2"));
    const IniFile again(path());
    EXPECT_EQ(again.ReadString(QStringLiteral("S"), QStringLiteral("A"), QString()), QStringLiteral("1"));
    EXPECT_EQ(again.ReadString(QStringLiteral("S"), QStringLiteral("B"), QString()), QStringLiteral("2"));
}

TEST_F(IniFileTest, ALineBreakInAValueCannotForgeAnEntry)
{
    IniFile ini(path());
    // The value carries CR LF, a section header and a bare LF. After reading it back, B and C must
    // not exist and section S must hold only A.
    ini.WriteString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("x\r\n[S]\r\nB=forged\nC=forged"));
    const IniFile again(path());
    EXPECT_EQ(again.ReadString(QStringLiteral("S"), QStringLiteral("B"), QStringLiteral("none")),
              QStringLiteral("none"));
    EXPECT_EQ(again.ReadString(QStringLiteral("S"), QStringLiteral("C"), QStringLiteral("none")),
              QStringLiteral("none"));
    EXPECT_EQ(again.ReadSection(QStringLiteral("S")), QStringList{QStringLiteral("A")});
}

TEST_F(IniFileTest, RefusedWriteThrowsUnableToWriteAndChangesNothing)
{
    writeBytes(path(), "[S]\r\nK=old\r\n");
    // 0444 removes write permission from everyone, so the following write is refused.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0444), 0);
    IniFile readOnly(path());
    try {
        readOnly.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new"));
        FAIL() << "write to a read-only file succeeded";
    } catch (const IniWriteError& e) {
        // The message carries the full path, and what() gives the same text in UTF-8.
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + path());
        EXPECT_EQ(QString::fromUtf8(e.what()), e.message());
    }
    // Neither the object nor the file shows "new" after the refused write.
    EXPECT_EQ(readOnly.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("old"));
    EXPECT_EQ(readBytes(path()), QByteArray("[S]\r\nK=old\r\n"));
    // DeleteKey fails the same way, and the key is still there afterwards.
    EXPECT_THROW(readOnly.DeleteKey(QStringLiteral("S"), QStringLiteral("K")), IniWriteError);
    EXPECT_TRUE(readOnly.ValueExists(QStringLiteral("S"), QStringLiteral("K")));

    // The file sits in a folder that does not exist, so it cannot be created and the first write
    // throws. The two reads after it return whichever default they are given, so nothing of the
    // failed write was kept.
    const QString noFolder = dir.filePath(QStringLiteral("missing/Zelvo.ini"));
    IniFile nowhere(noFolder);
    EXPECT_THROW(nowhere.WriteBool(QStringLiteral("S"), QStringLiteral("K"), true), IniWriteError);
    EXPECT_TRUE(nowhere.ReadBool(QStringLiteral("S"), QStringLiteral("K"), true));
    EXPECT_FALSE(nowhere.ReadBool(QStringLiteral("S"), QStringLiteral("K"), false));
}

TEST_F(IniFileTest, UnreadableOrMalformedFilesReadAsDefaults)
{
    // A folder named like an ini file must read as if no file were there.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    // Passing the length keeps the bytes after the first zero byte, where the char-pointer
    // constructor alone would stop.
    QByteArray junk("\x00\xff[\x01]=\n=[\r\r\n[unclosed\nno equals here\n\x00=\x00", 40);
    writeBytes(path(QStringLiteral("junk.ini")), junk);
    // Neither input may throw. Each read must give the default it is passed.
    for (const QString& name : {QStringLiteral("folder.ini"), QStringLiteral("junk.ini")}) {
        const IniFile ini(path(name));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("MAIN_SECTION"), QStringLiteral("TIMER_INTERVAL"), 3), 3)
            << name.toStdString();
        EXPECT_EQ(ini.ReadString(QStringLiteral("DATABASE"), QStringLiteral("USER_NAME"), QStringLiteral("SYSDBA")),
                  QStringLiteral("SYSDBA"));
    }
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey)
{
    writeBytes(path(), "[A]\r\nX=1\r\nY=2\r\n[B]\r\nZ=3\r\n");
    IniFile ini(path());
    // Sections come back in file order with their spelling from the file.
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // Lower-case a, x and b act on A, X and B, since lookup ignores case.
    ini.DeleteKey(QStringLiteral("a"), QStringLiteral("x"));
    ini.EraseSection(QStringLiteral("b"));
    const IniFile again(path());
    EXPECT_EQ(again.ReadSection(QStringLiteral("A")), QStringList{QStringLiteral("Y")});
    EXPECT_FALSE(again.SectionExists(QStringLiteral("B")));
}

} // namespace
