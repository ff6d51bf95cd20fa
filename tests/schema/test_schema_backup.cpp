#include "platform/db/Query.h"
#include "schema/Backup.h"
#include "schema/Schema.h"
#include "tests/schema/UpgradeFixtures.h"
#include "tests/support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zelvo;
using test::LocalTarget;

namespace {

// Rows in the tables the demo leaves empty, so the round trip carries data of every table.
void FillEveryTable(test::TestDb& t)
{
    const schema::RowCounts counts = schema::TableRowCounts(t.db(), t.tr());
    const QMap<QString, QString> extra{
        {u"T_BLOB"_s, u"INSERT INTO T_BLOB (BLOB_DATA) VALUES ('заметка')"_s},
        {u"T_INCOME_SKLAD"_s,
         u"INSERT INTO T_INCOME_SKLAD (INCOME_HEAD_ID, SKLAD_DATE, SKLAD_STATE, LINES_STORED, LINES_TOTAL) "
         u"SELECT FIRST 1 INCOME_HEAD_ID, CURRENT_TIMESTAMP, 1, 1, 1 FROM T_INCOME_HEAD"_s},
        {u"T_PARAM"_s, u"INSERT INTO T_PARAM (PARAM_NAME, PARAM_VALUE) VALUES ('PROVIDER_ID', '1000')"_s},
        {u"T_PRICE_NAME_SWEEP"_s, u"INSERT INTO T_PRICE_NAME_SWEEP (LAST_NAME) VALUES ('А')"_s},
    };
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it.value() > 0)
            continue;
        ASSERT_TRUE(extra.contains(it.key())) << "no rows for " << it.key().toStdString();
        db::ExecSQLText(t.db(), t.tr(), extra[it.key()]);
    }
    t.tr().commit();
    for (qint64 n : schema::TableRowCounts(t.db(), t.tr()))
        ASSERT_GT(n, 0);
}

// Makes a folder unwritable even for root (immutable), and writable again when it goes.
class LockedFolder {
public:
    explicit LockedFolder(const QString& path) : m_path(path)
    {
        if (geteuid() == 0)
            m_locked = QProcess::execute(u"chattr"_s, {u"+i"_s, path}) == 0;
        else
            m_locked = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        QFile probe(path + u"/probe"_s);
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            m_locked = false;
        }
    }
    ~LockedFolder()
    {
        if (geteuid() == 0)
            QProcess::execute(u"chattr"_s, {u"-i"_s, m_path});
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool locked() const { return m_locked; }

private:
    QString m_path;
    bool m_locked = false;
};

} // namespace

// A backup of a working database (its connection stays open) restores into a
// new file with every row of every table and the same metadata; the restore
// never goes over an existing file.
TEST(Backup, RoundTripKeepsEveryRowOfEveryTable)
{
    // More than 10,000 price lines: the backup service reports such a table on the way.
    test::TestDb t(10500);
    FillEveryTable(t);
    const QString folder = t.dir() + u"/copies"_s;

    const schema::BackupResult r = schema::MakeVerifiedBackup(LocalTarget(t.path()), {folder, 14});
    EXPECT_TRUE(QRegularExpression(u"^test-\\d{8}-\\d{6}\\.fbk$"_s).match(QFileInfo(r.file).fileName()).hasMatch())
        << r.file.toStdString();
    EXPECT_EQ(QFileInfo(r.file).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(r.file).fileName()})
        << "the scratch restore is gone";
    EXPECT_EQ(r.counts, schema::TableRowCounts(t.db(), t.tr()));

    const QString restored = t.dir() + u"/restored.fdb"_s;
    const schema::RowCounts counts = schema::RestoreToNewDatabase(LocalTarget(restored), r.file);
    EXPECT_EQ(counts, r.counts);
    t.close();
    EXPECT_EQ(test::Rows(restored), test::Rows(t.path()));
    EXPECT_EQ(test::Difference(test::Metadata(t.path()), test::Metadata(restored)).join(u'\n'), QString());

    // Over an existing file, the open database included: refused, the file untouched.
    for (const QString& existing : {restored, t.path()}) {
        const auto before = test::Rows(existing);
        EXPECT_THROW(schema::RestoreToNewDatabase(LocalTarget(existing), r.file), schema::BackupError);
        EXPECT_EQ(test::Rows(existing), before);
    }
}

// The retention keeps exactly the last N backups of the database and leaves
// other files of the folder alone.
TEST(Backup, RetentionKeepsExactlyTheLastN)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"apteka.fdb"_s);
    schema::CreateDatabase(path);
    const QString folder = dir.filePath(u"backup"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile other(folder + u"/other-20200101-000000.fbk"_s);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    QStringList made;
    for (int i = 0; i < 5; ++i)
        made << schema::MakeVerifiedBackup(LocalTarget(path), {folder, 3}).file;
    EXPECT_EQ(schema::ExistingBackups(folder, path), made.mid(2));
    EXPECT_TRUE(QFile::exists(other.fileName()));
}

// A folder that cannot be written is reported, and the backups already there stay.
TEST(Backup, AnUnwritableFolderIsReportedAndOlderBackupsStay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"apteka.fdb"_s);
    schema::CreateDatabase(path);
    const QString folder = dir.filePath(u"backup"_s);
    schema::MakeVerifiedBackup(LocalTarget(path), {folder, 2});
    schema::MakeVerifiedBackup(LocalTarget(path), {folder, 2});
    const QStringList before = schema::ExistingBackups(folder, path);
    ASSERT_EQ(before.size(), 2);

    LockedFolder lock(folder);
    if (!lock.locked())
        GTEST_SKIP() << "cannot make a folder unwritable here";
    try {
        schema::MakeVerifiedBackup(LocalTarget(path), {folder, 2});
        ADD_FAILURE() << "a backup into an unwritable folder passed";
    } catch (const schema::BackupError& e) {
        EXPECT_TRUE(e.message().contains(u"Резервная копия не сделана"_s)) << e.what();
    }
    EXPECT_EQ(schema::ExistingBackups(folder, path), before);
}

// A backup is due when there is none or the last one is a day old.
TEST(Backup, ABackupIsDueWhenTheLastIsADayOld)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(u"apteka.fdb"_s);
    const schema::BackupPolicy policy{dir.filePath(u"b"_s), 14};
    ASSERT_TRUE(QDir().mkpath(policy.folder));
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0));
    struct Case {
        const char* file; // the newest backup, or none
        bool due;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"apteka-20261212-120001.fbk", false},
                          Case{"apteka-20261212-115959.fbk", true}, Case{"other-20261213-110000.fbk", true}}) {
        SCOPED_TRACE(c.file ? c.file : "none");
        for (const QString& f : QDir(policy.folder).entryList(QDir::Files))
            QFile::remove(policy.folder + u'/' + f);
        if (c.file) {
            QFile f(policy.folder + u'/' + QString::fromLatin1(c.file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(schema::BackupIsDue(policy, db, now), c.due);
    }
}
