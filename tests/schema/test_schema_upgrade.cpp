/*
 * Tests that EnsureCurrentSchema brings fixture databases of older versions up to the current
 * schema, taking a backup first and leaving no ".upgrading" file behind. The tests also check that
 * a step failing part-way, a database newer than the program, or other attached workstations leave
 * the file as it was. The last test drives the command-line tool through its upgrade, backup and
 * restore commands. The helpers in the anonymous namespace supply a backup policy inside each
 * temporary folder, compare table rows, and count the rows a statement returns.
 */
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "prices/PriceStatements.h"
#include "schema/DatabaseUpgrade.h"
#include "schema/Schema.h"
#include "tests/schema/UpgradeFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace zelvo;
using test::LocalTarget;

namespace {

// Each test gets its own "backup" folder beside the database; the second field is the retention
// count, as in the backup tests, here three.
schema::BackupPolicy PolicyIn(const QTemporaryDir& dir)
{
    return {dir.filePath(u"backup"_s), 3};
}

// The rows of an upgraded file, each table against the file it came from.
void ExpectSameRows(const QMap<QString, QStringList>& before, const QMap<QString, QStringList>& after)
{
    // Only the tables of the older file are checked, so tables the upgrade adds are ignored; a
    // missing table stops the comparison through ASSERT.
    for (auto it = before.begin(); it != before.end(); ++it) {
        ASSERT_TRUE(after.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(after[it.key()], it.value()) << "table " << it.key().toStdString();
    }
}

// Steps through the whole result on the connection's own transaction and counts the lines, so two
// statements can be compared by the size of their output.
int CountRows(test::OpenedDatabase& c, const QString& sql)
{
    int n = 0;
    db::Query q(c.db, *c.tr);
    q.setSql(sql);
    for (q.open(); !q.eof(); q.next())
        ++n;
    q.close();
    return n;
}

} // namespace

// Databases of the earliest build and of the first release come up to the
// program's version with every row, the new columns and lists filled, the
// metadata of a new database, and a working price list.
TEST(SchemaUpgrade, OlderDatabasesBecomeTheCurrentSchemaWithEveryRow)
{
    // Pairs each fixture name with the version EnsureCurrentSchema must report as the starting
    // point.
    struct Case {
        const char* schema;
        int version;
    };
    for (const Case& c :
         {Case{"earliest", schema::kPreReleaseVersion}, Case{"release1", schema::kFirstReleaseVersion}}) {
        SCOPED_TRACE(c.schema);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(u"zelvo.fdb"_s);
        const QString kept = dir.filePath(u"before.fdb"_s);
        // The upgrade changes the file in place, so an untouched copy is kept for the row
        // comparison afterwards.
        test::MakeFixtureDatabase(path, QString::fromLatin1(c.schema));
        ASSERT_TRUE(QFile::copy(path, kept));

        QStringList progress;
        // Only the text of each progress report is recorded; the two counts are ignored, and the
        // test needs just one report.
        const auto outcome = schema::EnsureCurrentSchema(LocalTarget(path), PolicyIn(dir),
                                                         [&](const QString& t, qint64, qint64) { progress << t; });
        EXPECT_EQ(outcome.from, c.version);
        EXPECT_EQ(outcome.to, schema::CurrentSchemaVersion());
        EXPECT_TRUE(QFile::exists(outcome.backupFile));
        EXPECT_FALSE(QFile::exists(path + u".upgrading"_s));
        EXPECT_FALSE(progress.isEmpty());

        // A new database made by the program is the reference; an empty difference means the
        // upgraded metadata matches it exactly.
        const QString fresh = dir.filePath(u"fresh.fdb"_s);
        schema::CreateDatabase(fresh);
        EXPECT_EQ(test::Difference(test::Metadata(fresh), test::Metadata(path)).join(u'\n'), QString());
        // Every table of the pre-upgrade copy must come back with the same rows from the upgraded
        // file.
        ExpectSameRows(test::Rows(kept), test::RowsLike(path, kept));

        test::OpenedDatabase u(path);
        EXPECT_EQ(schema::ReadSchemaVersion(u.db, *u.tr), schema::CurrentSchemaVersion());
        // The new discounted-price column must be filled on every line and equal the rounding
        // procedure applied to price and partner discount; IS DISTINCT FROM also counts a NULL as
        // a mismatch.
        EXPECT_EQ(u.value(u"SELECT COUNT(*) FROM T_PRICE WHERE PRODUCT_PRICE_SKIDKA IS NULL"_s).toInt(), 0);
        EXPECT_EQ(u.value(u"SELECT COUNT(*) FROM T_PRICE P JOIN T_PARTNER S ON S.PARTNER_ID = P.PARTNER_ID "
                          u"WHERE P.PRODUCT_PRICE_SKIDKA IS DISTINCT FROM (SELECT VALUE_OUT FROM "
                          u"PR_ROUND_TO(P.PRODUCT_PRICE * (1 - S.PARTNER_SKIDKA / 100), 2))"_s)
                      .toInt(),
                  0);
        EXPECT_EQ(u.value(u"SELECT PRODUCT_PRICE_SKIDKA FROM T_PRICE WHERE PRICE_ID = 1"_s).toDouble(), 108.44);
        // Every upper-cased product name of the price list must have an entry in the name list,
        // and the fixture yields exactly four of them.
        EXPECT_EQ(u.value(u"SELECT COUNT(*) FROM T_PRICE P WHERE NOT EXISTS(SELECT 1 FROM T_PRICE_NAME N "
                          u"WHERE N.NAME_UPPER = P.PRODUCT_NAME_UPPER)"_s)
                      .toInt(),
                  0);
        EXPECT_EQ(u.value(u"SELECT COUNT(*) FROM T_PRICE_NAME"_s).toInt(), 4);

        // The price list and its search on the upgraded file show what the
        // per-line computation of the same list shows, order entry adds a line.
        prices::PriceContext context;
        // The chained assignment sets point, fromPartner and clientId all to 1001.
        context.point = context.fromPartner = context.clientId = 1001;
        // Builds only the select of a design, using the same modify and refresh SQL each time, so
        // the list and the reference differ only in their select.
        auto statement = [&](const QString& design) {
            return prices::BuildPriceStatements(context, design, prices::DesignModifySql(), prices::DesignRefreshSql())
                .select;
        };
        const QString list = statement(prices::DesignSelectSql());
        const QString reference = statement(prices::ReferenceSelectSql());
        const QString search = prices::PriceSearchCondition(u"аспирин №10"_s);
        EXPECT_GE(CountRows(u, list), 5);
        EXPECT_EQ(CountRows(u, list), CountRows(u, reference));
        // The "0=0" placeholder in each statement is swapped for the search condition; the
        // narrowed list must return as many lines as the reference with the same condition.
        const QString searched = prices::NarrowByHits(u.db, *u.tr, prices::ReplaceTokenText(list, u"0=0"_s, search));
        EXPECT_GE(CountRows(u, searched), 2);
        EXPECT_EQ(CountRows(u, searched), CountRows(u, prices::ReplaceTokenText(reference, u"0=0"_s, search)));
        u.exec(u"EXECUTE PROCEDURE PR_PROVIDER_ZAKAZ_INSERT(4, NULL, 2, 0, 1000, 1001)"_s);
        EXPECT_EQ(u.value(u"SELECT COUNT(*) FROM T_PROVIDER_ZAKAZ_DETAIL D JOIN T_PROVIDER_ZAKAZ_HEAD H ON "
                          u"H.PROVIDER_ZAKAZ_HEAD_ID = D.PROVIDER_ZAKAZ_HEAD_ID WHERE D.PRICE_ID = 4 AND "
                          u"H.PROVIDER_ZAKAZ_SEND_DATE IS NULL"_s)
                      .toInt(),
                  1);
        // The order line is committed before the connection closes, so it stays in the file for
        // the second call below.
        u.tr->commit();

        // Connecting again finds nothing to do.
        u.db.close();
        // Runs with the connection closed, because an attached connection makes
        // EnsureCurrentSchema refuse, as the busy test shows; the file is already current, so
        // nothing is upgraded.
        const auto again = schema::EnsureCurrentSchema(LocalTarget(path), PolicyIn(dir), {});
        EXPECT_FALSE(again.upgraded());
    }
}

// A step that fails half-way leaves the file exactly as it was, usable by the
// old program and by everyone else.
TEST(SchemaUpgrade, AFailingStepLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"zelvo.fdb"_s);
    test::MakeFixtureDatabase(path, u"release1"_s);
    const QStringList metadata = test::Metadata(path);
    const auto rows = test::Rows(path);

    // The extra step takes the version after the last real one, so it runs after every real step.
    std::vector<schema::UpgradeStep> steps = schema::UpgradeSteps();
    const int failing = steps.back().version + 1;
    // The step commits twice, adding a column and deleting order details, and then fails on a
    // missing column; the file must still come back with its original metadata and rows, so work
    // committed inside a step does not survive.
    steps.push_back({failing, u"сбой"_s, [](schema::StepContext& c) {
                         c.tr.ensureStarted();
                         db::ExecSQLText(c.db, c.tr, u"ALTER TABLE T_PRICE ADD HALF_DONE INTEGER"_s);
                         c.tr.commit();
                         c.tr.ensureStarted();
                         db::ExecSQLText(c.db, c.tr, u"DELETE FROM T_PROVIDER_ZAKAZ_DETAIL"_s);
                         c.tr.commit();
                         db::ExecSQLText(c.db, c.tr, u"SELECT no_such_column FROM T_PRICE"_s);
                     }});
    EXPECT_THROW(schema::EnsureCurrentSchema(LocalTarget(path), PolicyIn(dir), {}, steps), db::DbError);

    // After the failure the ".upgrading" file is gone too.
    EXPECT_FALSE(QFile::exists(path + u".upgrading"_s));
    EXPECT_EQ(test::Difference(metadata, test::Metadata(path)).join(u'\n'), QString());
    EXPECT_EQ(test::Rows(path), rows);
    // Back online: two workstations attach at once.
    test::OpenedDatabase first(path);
    // A second connection succeeds, which shows the file is no longer held by a single user.
    test::OpenedDatabase second(path);
    EXPECT_EQ(schema::ReadSchemaVersion(second.db, *second.tr), schema::kFirstReleaseVersion);
}

// A database of a newer program is refused before anything is written.
TEST(SchemaUpgrade, ADatabaseNewerThanTheProgramIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"zelvo.fdb"_s);
    schema::CreateDatabase(path);
    {
        // The inner scope closes this connection before the upgrade is tried, so the refusal comes
        // from the version alone.
        test::OpenedDatabase c(path);
        schema::WriteSchemaVersion(c.db, *c.tr, schema::CurrentSchemaVersion() + 1);
    }
    const auto rows = test::Rows(path);
    try {
        schema::EnsureCurrentSchema(LocalTarget(path), PolicyIn(dir), {});
        FAIL() << "a newer database was accepted";
    } catch (const schema::NewerDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(u"Обновите программу"_s)) << e.what();
    }
    EXPECT_EQ(test::Rows(path), rows);
    // The backup folder was never created, which shows the refusal comes before any backup is
    // taken.
    EXPECT_FALSE(QDir(dir.filePath(u"backup"_s)).exists());
}

// While another workstation is attached an upgrade is refused with a message
// saying why, and while one upgrades (the database in single-user mode) the
// others are refused until it is done.
TEST(SchemaUpgrade, OtherWorkstationsAreRefusedWhileAnUpgradeIsDueOrRunning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"zelvo.fdb"_s);
    test::MakeFixtureDatabase(path, u"release1"_s);
    const auto rows = test::Rows(path);
    {
        // A connection held open here stands in for the other workstation.
        test::OpenedDatabase other(path);
        try {
            schema::EnsureCurrentSchema(LocalTarget(path), PolicyIn(dir), {});
            FAIL() << "upgraded under another workstation";
        } catch (const schema::UpgradeBusyError& e) {
            EXPECT_TRUE(e.message().contains(u"открыта на других рабочих местах"_s)) << e.what();
        }
        // The other workstation still reads the first-release version, so the refusal wrote
        // nothing.
        EXPECT_EQ(schema::ReadSchemaVersion(other.db, *other.tr), schema::kFirstReleaseVersion);
    }
    EXPECT_EQ(test::Rows(path), rows);

    // Another workstation upgrading: single-user mode, its one connection
    // attached, or between two of its steps with none.
    db::ShutdownSingle(LocalTarget(path));
    // With true, the upgrader's single connection is attached; with false, no one is connected
    // between two of its steps. Both cases must get the same message.
    for (const bool attached : {true, false}) {
        SCOPED_TRACE(attached ? "attached" : "between steps");
        std::unique_ptr<test::OpenedDatabase> upgrader =
            attached ? std::make_unique<test::OpenedDatabase>(path) : nullptr;
        try {
            schema::EnsureCurrentSchema(LocalTarget(path), PolicyIn(dir), {});
            ADD_FAILURE() << "connected during another workstation's upgrade";
        } catch (const schema::UpgradeBusyError& e) {
            EXPECT_TRUE(e.message().contains(u"обновляется на другом рабочем месте"_s)) << e.what();
        }
    }
    // Once the database is back online and no one is attached, the same call goes ahead.
    db::BringOnline(LocalTarget(path));
    EXPECT_TRUE(schema::EnsureCurrentSchema(LocalTarget(path), PolicyIn(dir), {}).upgraded());
}

// The tool's three commands, as an administrator runs them: each says what it
// did, and ends with 1 and a reason when it did not.
TEST(SchemaUpgrade, TheToolUpgradesBacksUpAndRestores)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"apteka.fdb"_s);
    test::MakeFixtureDatabase(path, u"earliest"_s);
    // Runs the tool binary, waits up to 300000 ms (five minutes), and returns -1 if it has not
    // finished by then; stdout and stderr are joined so a message is found wherever it was
    // printed.
    auto tool = [](const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.start(QStringLiteral(ZELVO_DB_TOOL), args);
        if (!p.waitForFinished(300000))
            return -1;
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    QString out;
    ASSERT_EQ(tool({u"upgrade"_s, path}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(u"обновлена до версии %1"_s.arg(schema::CurrentSchemaVersion()))) << out.toStdString();
    // A second upgrade still ends with 0 and says there is nothing to upgrade.
    EXPECT_EQ(tool({u"upgrade"_s, path}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(u"обновлять нечего"_s)) << out.toStdString();

    const QString copy = dir.filePath(u"copy.fbk"_s);
    ASSERT_EQ(tool({u"backup"_s, path, copy}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(u"проверена"_s)) << out.toStdString();
    const QString restored = dir.filePath(u"restored.fdb"_s);
    ASSERT_EQ(tool({u"restore"_s, copy, restored}, &out), 0) << out.toStdString();
    EXPECT_EQ(test::Rows(restored), test::Rows(path));

    struct Refused {
        QStringList args;
        const char* says;
    };
    // Restore and backup refuse to overwrite an existing target. The missing database expects
    // empty text, which every output contains, so only its exit code of 1 is checked.
    for (const Refused& r : {Refused{{u"restore"_s, copy, restored}, "уже существует"},
                             Refused{{u"backup"_s, path, copy}, "уже существует"},
                             Refused{{u"upgrade"_s, dir.filePath(u"none.fdb"_s)}, ""}}) {
        SCOPED_TRACE(r.args.join(u' ').toStdString());
        EXPECT_EQ(tool(r.args, &out), 1) << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(r.says))) << out.toStdString();
    }
}
