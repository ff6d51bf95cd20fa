/*
 * Tests the parameter store kept by name in table t_param, reached through a DbContext over the
 * fixture's shared database and transaction. Each test gets a fresh test database and an error
 * sink that collects messages, so a test can tell which failures were reported and which were
 * thrown. Writes are checked from a second connection that sees only committed rows, showing that
 * each write is committed. Reads are checked for text conversion and defaults. Further cases cover
 * the write pattern undoing one failed unit, a database that cannot be reached, and
 * PrepareStoredProc clearing inputs from a previous call.
 */
#include "core/ParamStore.h"
#include "core/WritePattern.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/StoredProc.h"
#include "platform/db/Transaction.h"

#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zelvo;
using core::DbContext;

namespace {

class ParamStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<test::TestDb> t;
    QStringList sinkMessages;

    // Every parameter call in these tests runs on the fixture's one transaction through this
    // context.
    DbContext ctx() { return DbContext{t->db(), t->tr()}; }

    void SetUp() override
    {
        t = std::make_unique<test::TestDb>();
        // The lambda captures this, so TearDown clears the sink before the fixture and its
        // database go away.
        core::SetParamErrorSink([this](const QString& m) { sinkMessages << m; });
    }

    void TearDown() override
    {
        core::SetParamErrorSink({});
        t.reset();
    }

    // What another workstation sees: only committed rows.
    QVariant storedElsewhere(const QString& name)
    {
        // A separate connection with its own transaction, rolled back after the one select. It
        // sees only what the fixture's transaction has committed and leaves nothing open.
        db::Database other;
        other.setDatabaseName(t->path());
        other.setUser(QStringLiteral("SYSDBA"));
        other.setPassword(QStringLiteral("masterkey"));
        other.open();
        QVariant v;
        {
            db::Transaction otherTr(other);
            v = db::SelectValue(other, otherTr, QStringLiteral("select param_value from t_param where param_name = :n"),
                                {{QStringLiteral("n"), name}});
            otherTr.rollback();
        }
        other.close();
        return v;
    }

    void store(const QString& name, const QVariant& value)
    {
        // Writes through the fixture transaction without committing, so the row stays pending
        // until something else commits it. Matching on param_name lets a test overwrite an
        // existing name.
        db::Query q(t->db(), t->tr());
        q.setSql(QStringLiteral(
            "update or insert into t_param (param_name, param_value) values (:n, :v) matching (param_name)"));
        q.setParam(QStringLiteral("n"), name);
        q.setParam(QStringLiteral("v"), value);
        q.exec();
    }
};

TEST_F(ParamStoreTest, IntegerAndBooleanWritesAreStoredAsTextAndCommitted)
{
    core::ParamWriteInt(ctx(), QStringLiteral("PROVIDER_ID"), 1234);
    core::ParamWriteBool(ctx(), QStringLiteral("FLAG_ON"), true);
    core::ParamWriteBool(ctx(), QStringLiteral("FLAG_OFF"), false);
    EXPECT_TRUE(sinkMessages.isEmpty()) << sinkMessages.join(QLatin1Char('|')).toStdString();

    // Integers are stored as decimal text and booleans as -1 and 0. A second connection sees them,
    // so each write was committed.
    EXPECT_EQ(storedElsewhere(QStringLiteral("PROVIDER_ID")).toString(), QStringLiteral("1234"));
    EXPECT_EQ(storedElsewhere(QStringLiteral("FLAG_ON")).toString(), QStringLiteral("-1"));
    EXPECT_EQ(storedElsewhere(QStringLiteral("FLAG_OFF")).toString(), QStringLiteral("0"));
    EXPECT_EQ(core::ParamReadInt(ctx(), QStringLiteral("PROVIDER_ID"), 1000), 1234);
    EXPECT_TRUE(core::ParamReadBool(ctx(), QStringLiteral("FLAG_ON"), false));
    EXPECT_FALSE(core::ParamReadBool(ctx(), QStringLiteral("FLAG_OFF"), true));
}

TEST_F(ParamStoreTest, ReadsConvertStoredTextOrFallBackToTheDefault)
{
    struct Case {
        const char* stored;
        bool nullValue;
        int intDef;
        int intExpected;
        bool boolDef;
        bool boolExpected;
    };
    // Integer reads accept only plain integer text (5, 0, -12). True, abc, 12x, 2.5, 0,0, a value
    // beyond int, an empty string and NULL give the integer default. Boolean reads accept more:
    // 2.5 and 99999999999 read as true and 0,0 as false. Words such as True and abc, and empty or
    // NULL values, give the boolean default.
    const Case cases[] = {
        {"5", false, 0, 5, false, true},     {"0", false, 7, 0, true, false},
        {"-12", false, 0, -12, false, true}, {"True", false, 7, 7, true, true},
        {"True", false, 7, 7, false, false}, {"abc", false, 1000, 1000, false, false},
        {"12x", false, 3, 3, true, true},    {"2.5", false, 3, 3, false, true},
        {"0,0", false, 3, 3, true, false},   {"99999999999", false, 4, 4, false, true},
        {"", false, 8, 8, true, true},       {"", true, 9, 9, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("P%1").arg(n++);
        // Each case has its own name P0, P1 and so on, so earlier rows cannot affect later ones.
        // nullValue stores SQL NULL instead of text.
        store(name, c.nullValue ? QVariant() : QVariant(QString::fromLatin1(c.stored)));
        EXPECT_EQ(core::ParamReadInt(ctx(), name, c.intDef), c.intExpected) << c.stored;
        EXPECT_EQ(core::ParamReadBool(ctx(), name, c.boolDef), c.boolExpected) << c.stored;
    }
    // A name that was never written gives every kind of read its default.
    EXPECT_EQ(core::ParamReadInt(ctx(), QStringLiteral("NEVER_WRITTEN"), 1000), 1000);
    EXPECT_TRUE(core::ParamReadBool(ctx(), QStringLiteral("NEVER_WRITTEN"), true));
    EXPECT_FALSE(core::ParamReadBool(ctx(), QStringLiteral("NEVER_WRITTEN"), false));
    EXPECT_EQ(core::ParamReadStr(ctx(), QStringLiteral("NEVER_WRITTEN"), QStringLiteral("1000")),
              QStringLiteral("1000"));
}

TEST_F(ParamStoreTest, NamesAndValuesAreDataEvenWithApostrophes)
{
    // The apostrophes in both name and value must come back unchanged.
    core::ParamWrite(ctx(), QStringLiteral("O'NAME"), QStringLiteral("it's «Аптека»"));
    EXPECT_TRUE(sinkMessages.isEmpty()) << sinkMessages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(core::ParamRead(ctx(), QStringLiteral("O'NAME"), QString()), QStringLiteral("it's «Аптека»"));
    // This name looks like SQL text. Getting the default back means it was matched only as a
    // value.
    EXPECT_EQ(core::ParamRead(ctx(), QStringLiteral("x') union select 1 from rdb$database --"), QStringLiteral("d'ef")),
              QStringLiteral("d'ef"));
}

TEST_F(ParamStoreTest, FailedWriteIsReportedRolledBackAndNotRaised)
{
    core::ParamWrite(ctx(), QStringLiteral("KEEP"), QStringLiteral("old"));
    // The pattern commits what is pending before the work; what the failed
    // work did is undone.
    store(QStringLiteral("PENDING"), QStringLiteral("p"));
    const QString tooLong(101, QLatin1Char('N')); // the name column holds 100
    // The name is longer than the column, so the insert fails. ParamWrite reports this through the
    // sink and does not throw.
    core::ParamWrite(ctx(), tooLong, QStringLiteral("v"));

    ASSERT_EQ(sinkMessages.size(), 1);
    EXPECT_TRUE(sinkMessages[0].startsWith(QStringLiteral("Ошибка\n"))) << sinkMessages[0].toStdString();
    // "Ошибка\n" is 7 characters, so a longer message carries some error detail after the heading
    // line.
    EXPECT_GT(sinkMessages[0].size(), 7);
    // PENDING was only pending when the failing write began, and it is now visible elsewhere. It
    // was therefore committed before the failed work started.
    EXPECT_EQ(storedElsewhere(QStringLiteral("PENDING")).toString(), QStringLiteral("p"));
    // The shared transaction goes on working.
    core::ParamWrite(ctx(), QStringLiteral("KEEP"), QStringLiteral("new"));
    // A later write still commits, and the sink count stays at 1, so the earlier failure left
    // nothing behind.
    EXPECT_EQ(storedElsewhere(QStringLiteral("KEEP")).toString(), QStringLiteral("new"));
    EXPECT_EQ(sinkMessages.size(), 1);
}

TEST_F(ParamStoreTest, WritePatternUndoesTheFailedUnitOnly)
{
    store(QStringLiteral("BEFORE"), QStringLiteral("b"));
    // BEFORE is pending when the unit starts. The unit's own row INSIDE is undone, the DbError
    // passes through WithWritePattern, and BEFORE and the transaction survive.
    EXPECT_THROW(core::WithWritePattern(t->tr(),
                                        [&] {
                                            store(QStringLiteral("INSIDE"), QStringLiteral("i"));
                                            throw db::DbError(QStringLiteral("boom"));
                                        }),
                 db::DbError);
    EXPECT_EQ(core::ParamReadStr(ctx(), QStringLiteral("BEFORE"), QString()), QStringLiteral("b"));
    EXPECT_EQ(core::ParamReadStr(ctx(), QStringLiteral("INSIDE"), QStringLiteral("gone")), QStringLiteral("gone"));
    EXPECT_TRUE(t->tr().isActive());
}

TEST_F(ParamStoreTest, UnreachableDatabaseReadsDefaultsSilentlyAndReportsWrites)
{
    db::Database gone;
    // The database is never opened and its file does not exist.
    gone.setDatabaseName(t->dir() + QStringLiteral("/no/such.fdb"));
    gone.setUser(QStringLiteral("SYSDBA"));
    gone.setPassword(QStringLiteral("masterkey"));
    db::Transaction goneTr(gone);
    const DbContext c{gone, goneTr};

    // The typed reads and ParamReadStr swallow the failure and return their default without a sink
    // message. Plain ParamRead lets the failure out as an exception.
    EXPECT_EQ(core::ParamReadInt(c, QStringLiteral("PROVIDER_ID"), 1000), 1000);
    EXPECT_TRUE(core::ParamReadBool(c, QStringLiteral("FLAG"), true));
    EXPECT_EQ(core::ParamReadStr(c, QStringLiteral("PROVIDER_ID"), QStringLiteral("1000")), QStringLiteral("1000"));
    EXPECT_THROW(core::ParamRead(c, QStringLiteral("PROVIDER_ID"), QStringLiteral("1000")), std::exception);
    EXPECT_TRUE(sinkMessages.isEmpty());

    // A write on the same context is reported once through the sink rather than thrown.
    core::ParamWrite(c, QStringLiteral("PROVIDER_ID"), QStringLiteral("5"));
    ASSERT_EQ(sinkMessages.size(), 1);
    EXPECT_TRUE(sinkMessages[0].startsWith(QStringLiteral("Ошибка\n")));
}

TEST_F(ParamStoreTest, PrepareStoredProcLeavesUnsetInputsNull)
{
    // A procedure that tells whether its second input arrived as NULL.
    db::ExecSQLText(t->db(), t->tr(),
                    QStringLiteral("CREATE PROCEDURE PR_TEST_ECHO (A VARCHAR(20), B INTEGER) "
                                   "RETURNS (A_OUT VARCHAR(20), B_IS_NULL INTEGER) "
                                   "AS BEGIN A_OUT = A; B_IS_NULL = IIF(B IS NULL, 1, 0); END"));
    // Commits the new procedure so it can be prepared, while keeping the shared transaction open.
    t->tr().commitRetaining();
    db::StoredProc sp(t->db(), t->tr());
    core::PrepareStoredProc(sp, QStringLiteral("PR_TEST_ECHO"));
    sp.setParam(QStringLiteral("A"), QStringLiteral("first"));
    sp.setParam(QStringLiteral("B"), 5);
    sp.execProc();
    // B was set, so the procedure reports it as not NULL.
    EXPECT_EQ(sp.param(QStringLiteral("B_IS_NULL")).toInt(), 0);

    // Pointed at the procedure again, nothing of the previous call remains.
    core::PrepareStoredProc(sp, QStringLiteral("PR_TEST_ECHO"));
    sp.setParam(QStringLiteral("A"), QStringLiteral("second"));
    // Only A is set this time. B_IS_NULL of 1 shows that B did not keep the 5 from the first call.
    sp.execProc();
    EXPECT_EQ(sp.param(QStringLiteral("A_OUT")).toString(), QStringLiteral("second"));
    EXPECT_EQ(sp.param(QStringLiteral("B_IS_NULL")).toInt(), 1);

    // An unknown procedure name already fails in PrepareStoredProc, before any call.
    EXPECT_THROW(core::PrepareStoredProc(sp, QStringLiteral("PR_NO_SUCH_PROC")), db::DbError);
}

} // namespace
