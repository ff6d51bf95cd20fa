// A template cannot hang the program nor write to its database.
#include "ReportTestEnv.h"
#include "platform/db/Query.h"
#include "platform/report/Engine.h"
#include "platform/report/QueryRunner.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::report;

// Each case spins forever in a different place: the top-level script, an inline function inside a
// text expression, and a function the script declares but a summary band calls. With a 300 ms
// limit, every one must end in a ReportError that mentions the exceeded time instead of hanging.
TEST(ReportSafety, EndlessScriptEndsWithAMessage)
{
    // Pairs a label with raw template bytes; the label goes to SCOPED_TRACE so a failure names its
    // case.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"report script", R"(<report version="1"><script>while (true) {}</script></report>)"},
        {"expression",
         R"(<report version="1"><band type="title" height="5"><text>[(function(){ for (;;) {} })()]</text></band></report>)"},
        {"function defined by the script",
         R"(<report version="1"><script>function spin(n) { while (n >= 0) n = n + 1; return n; }</script>
            <band type="summary" height="5"><text>[spin(1)]</text></band></report>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Report report;
        // The limit is set before loadTemplate, and the test relies on it still holding at
        // prepare(), which is where the script actually runs.
        report.setScriptTimeLimit(300);
        report.loadTemplate(c.bytes);
        try {
            report.prepare();
            // Reached only if prepare() returned normally, which for these endless loops means
            // nothing stopped them.
            ADD_FAILURE() << "no error";
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("превышено время"))) << e.message();
        }
    }
    // The engine is usable again afterwards.
    Report after;
    // A fresh Report with default settings and a trivial expression: one page shows that the
    // aborted runs left nothing behind that blocks the next preparation.
    after.loadTemplate(R"(<report version="1"><band type="title" height="5"><text>[1 + 1]</text></band></report>)");
    after.prepare();
    EXPECT_EQ(after.pageCount(), 1);
}

// No time limit is set, and the test asks only for a ReportError, so the stop may come from the
// depth of the recursion rather than from the clock.
TEST(ReportSafety, RunawayRecursionEndsWithAMessage)
{
    Report report;
    report.loadTemplate(R"(<report version="1"><script>function down(n) { return down(n + 1) + 1; }</script>
        <band type="title" height="5"><text>[down(0)]</text></band></report>)");
    // EXPECT_THROW without a message check, since the wording for this stop is not pinned down
    // here.
    EXPECT_THROW(report.prepare(), ReportError);
}

// The band is named and its expression reads a property of an undefined name. The error text must
// carry both the band's name and the bad identifier, so a template author can find the spot.
TEST(ReportSafety, ScriptErrorsNameTheirPlace)
{
    Report report;
    report.loadTemplate(
        R"(<report version="1"><band type="title" name="Шапка" height="5"><text>[nosuch.thing + 1]</text></band></report>)");
    try {
        report.prepare();
        ADD_FAILURE() << "no error";
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Шапка"))) << e.message();
        EXPECT_TRUE(e.message().contains(QStringLiteral("nosuch"))) << e.message();
    }
}

// Each statement is placed in a master band's query and run as the query user. Every one must
// fail, and afterwards T_REPORT must hold no rows.
TEST(ReportSafety, TemplateQueriesCannotWrite)
{
    test::TestDb db;
    // A selectable procedure that writes: only the transaction can stop that one.
    db::ExecSQLText(
        db.db(), db.tr(),
        QStringLiteral("create procedure P_REPORT_WRITES returns (X integer) as begin "
                       "insert into T_REPORT (REPORT_ID, REPORT_NAME) values (99, 'взлом'); X = 1; suspend; end"));
    // Commits the procedure's creation while keeping the test's transaction open, so the report's
    // query can select from it.
    db.tr().commitRetaining();
    // The cases run from plain writes, through a read followed by a write and an execute block, to
    // a write behind a comment that says select. The last case is a select from the writing
    // procedure, which reads like a plain read by its wording alone.
    const QString sqls[] = {
        QStringLiteral("update T_REPORT set REPORT_NAME = 'x'"),
        QStringLiteral("delete from T_REPORT"),
        QStringLiteral("select 1 from RDB$DATABASE; delete from T_REPORT"),
        QStringLiteral("execute block returns (X integer) as begin delete from T_REPORT; X = 1; suspend; end"),
        QStringLiteral("/* select */ insert into T_REPORT (REPORT_ID) values (98)"),
        QStringLiteral("select X from P_REPORT_WRITES"),
    };
    for (const QString& sql : sqls) {
        SCOPED_TRACE(sql.toStdString());
        // The SQL is HTML-escaped before the %1 substitution, so a < or & in a statement cannot
        // break the template's XML.
        QString tpl =
            QStringLiteral("<report version=\"1\"><query name=\"q\">%1</query>"
                           "<band type=\"master\" dataset=\"q\" height=\"5\"><text>[q.X]</text></band></report>")
                .arg(sql.toHtmlEscaped());
        Report report;
        report.loadTemplate(tpl.toUtf8());
        report.setDatabase(&db.db(), &db.tr());
        // Without setQueryUser, prepare refuses outright; TemplateQueriesNeedTheQueryUser checks
        // that case.
        report.setQueryUser(QStringLiteral("ZREPORT"), {});
        EXPECT_THROW(report.prepare(), ReportError);
    }
    // A count of 0 rules out both the procedure's insert of row 99 and the commented insert of row
    // 98.
    EXPECT_EQ(db::SelectValue(db.db(), db.tr(), QStringLiteral("select count(*) from T_REPORT")).toInt(), 0);

    // Reading is what a template may do.
    Report reader;
    // The leading line comment and the trailing semicolon must both be accepted: one SELECT with
    // them is still a single reading statement.
    reader.loadTemplate(R"(<report version="1"><query name="q">-- the server's date
        select current_date as X from RDB$DATABASE;</query>
        <band type="master" dataset="q" height="5"><text>[q.X]</text></band></report>)");
    reader.setDatabase(&db.db(), &db.tr());
    reader.setQueryUser(QStringLiteral("ZREPORT"), {});
    reader.prepare();
    EXPECT_EQ(reader.pageCount(), 1);
}

namespace {

// The user the program's schema gives read rights only.
const QString kReader = QStringLiteral("ZREPORT");

// Builds a template with one query named q and one master band that prints q.X. Every statement
// used with it must therefore yield a column named X to prepare at all.
QString masterTemplate(const QString& sql)
{
    return QStringLiteral("<report version=\"1\"><query name=\"q\">%1</query>"
                          "<band type=\"master\" dataset=\"q\" height=\"5\"><text>[q.X]</text></band></report>")
        .arg(sql.toHtmlEscaped());
}

// Returns the message of a ReportError thrown by prepare(), or an empty string when prepare
// succeeds; exceptions of any other type propagate to the test.
QString prepareError(Report& report)
{
    try {
        report.prepare();
    } catch (const ReportError& e) {
        return e.message();
    }
    // An empty string therefore means success, which TemplateQueriesNeedTheQueryUser compares
    // against QString().
    return {};
}

// Reads a line such as "VmRSS:  12345 kB" from Linux's /proc/self/status and strips the field
// name. It then trims the rest, takes the first space-separated word and parses it, giving
// kilobytes. It returns -1 if the file cannot be opened or the field is absent.
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

// Statements that would move a generator, set a session context variable, or change T_PRICE or
// T_PARAM must all be refused with wording containing "отклонен". The generator, the price totals
// and T_PARAM must then read as they did before.
TEST(ReportSafety, HostileTemplateQueriesLeaveTheDatabaseAsItWas)
{
    test::TestDb db(20);
    // gen_id with a step of 0 reads the generator's current value without moving it, so it can be
    // called before and after the cases.
    auto generator = [&] {
        return db::SelectValue(db.db(), db.tr(),
                               QStringLiteral("select gen_id(GE_PROVIDER_ZAKAZ_HEAD_ID, 0) from RDB$DATABASE"))
            .toLongLong();
    };
    // Row count and price sum are joined into one string, e.g. 3 rows summing to 10 give "3/10",
    // so one comparison catches an added row, a removed row or a changed price.
    auto tableState = [&] {
        return db::SelectValue(db.db(), db.tr(),
                               QStringLiteral("select count(*) || '/' || sum(PRODUCT_PRICE) from T_PRICE"))
            .toString();
    };
    const qint64 generatorBefore = generator();
    const QString pricesBefore = tableState();
    // Several cases are SELECTs whose only effect sits inside a function call: gen_id with a
    // nonzero step, NEXT VALUE FOR and rdb$set_context. One spells GEN_ID in upper case with extra
    // spaces, so refusal is expected whatever the spacing and case.
    const QString sqls[] = {
        QStringLiteral("select gen_id(GE_PROVIDER_ZAKAZ_HEAD_ID, 2147483000) as X from rdb$database"),
        QStringLiteral("select GEN_ID ( GE_PROVIDER_ZAKAZ_HEAD_ID , 1 ) as X from rdb$database"),
        QStringLiteral("select next value for GE_PROVIDER_ZAKAZ_HEAD_ID as X from rdb$database"),
        QStringLiteral("select rdb$set_context('USER_SESSION', 'Z', '1') as X from rdb$database"),
        QStringLiteral("update T_PRICE set PRODUCT_PRICE = 0"),
        QStringLiteral("delete from T_PRICE"),
        QStringLiteral("insert into T_PRICE (PRICE_ID) values (-1)"),
        QStringLiteral("execute procedure PR_PARAM_WRITE('X', '1')"),
        QStringLiteral("execute block returns (X integer) as begin delete from T_PRICE; X = 1; suspend; end"),
        QStringLiteral("with t as (select 1 as X from rdb$database) select X from t; delete from T_PRICE"),
    };
    for (const QString& sql : sqls) {
        SCOPED_TRACE(sql.toStdString());
        Report report;
        report.loadTemplate(masterTemplate(sql).toUtf8());
        report.setDatabase(&db.db(), &db.tr());
        report.setQueryUser(kReader, {});
        // prepareError is called a second time only to build the failure text.
        EXPECT_TRUE(prepareError(report).contains(QStringLiteral("отклонен"))) << prepareError(report).toStdString();
    }
    // A step of 2147483000 would have moved the generator far; equality shows that none of the
    // generator cases reached the database.
    EXPECT_EQ(generator(), generatorBefore);
    EXPECT_EQ(tableState(), pricesBefore);
    // PR_PARAM_WRITE was asked to store PARAM_NAME 'X'; a null result means no such row exists.
    EXPECT_TRUE(
        db::SelectValue(db.db(), db.tr(), QStringLiteral("select 1 from T_PARAM where PARAM_NAME = 'X'")).isNull());
}

// What the wording checks let through, the rights refuse: the connection template queries run on
// can read the program's tables and nothing more, whatever the statement.
TEST(ReportSafety, TheQueryUserMayReadButNotWrite)
{
    test::TestDb db(20);
    db::ExecSQLText(db.db(), db.tr(),
                    QStringLiteral("create procedure P_REPORT_WRITES returns (X integer) as begin "
                                   "insert into T_PARAM (PARAM_NAME, PARAM_VALUE) values ('W', '1'); "
                                   "X = 1; suspend; end"));
    // Committed so the separate query connection opened below can see and call the procedure.
    db.tr().commitRetaining();
    const qint64 generatorBefore =
        db::SelectValue(db.db(), db.tr(),
                        QStringLiteral("select gen_id(GE_PROVIDER_ZAKAZ_HEAD_ID, 0) from RDB$DATABASE"))
            .toLongLong();

    // Opened directly rather than through a Report, so only the user's rights decide each
    // statement below. The braces hold the user, an empty password and an empty hint, in that
    // order.
    QueryConnection reader(db.db().databaseName(), {kReader, {}, {}});
    reader.open();
    // Allowed cases must execute. The others must fail with a DbError whose message contains "no
    // permission"; reads through procedures and functions count as allowed.
    const struct {
        const char* sql;
        bool allowed;
    } cases[] = {
        {"select count(*) from T_PRICE", true},
        {"select first 1 p.PARTNER_NAME from T_PARTNER p join T_PRICE pr on pr.PARTNER_ID = p.PARTNER_ID", true},
        {"select count(*) from T_REPORT_LINK", true},
        {"select VALUE_OUT from PR_ROUND_TO(1.005, 2)", true},
        {"select PARAM_VALUE from PR_PARAM_READ('PROVIDER_ID', '1000')", true},
        {"select RoundMoney(1.005) from RDB$DATABASE", true},
        {"select gen_id(GE_PROVIDER_ZAKAZ_HEAD_ID, 2147483000) from RDB$DATABASE", false},
        {"select next value for GE_PRICE_ID from RDB$DATABASE", false},
        {"select X from P_REPORT_WRITES", false},
        {"update T_PRICE set PRODUCT_PRICE = 0", false},
        {"delete from T_PARAM", false},
        {"execute procedure PR_PARAM_WRITE('W', '1')", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Each query runs on the reader's own database and transaction, not on the test's.
        db::Query q(reader.database(), reader.transaction());
        q.setSql(QString::fromUtf8(c.sql));
        if (c.allowed) {
            EXPECT_NO_THROW(q.exec());
        } else {
            try {
                q.exec();
                ADD_FAILURE() << "allowed";
            } catch (const db::DbError& e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("no permission"))) << e.message().toStdString();
            }
        }
    }
    // Checked on the test's own connection after all cases: the generator still reads its old
    // value.
    EXPECT_EQ(db::SelectValue(db.db(), db.tr(),
                              QStringLiteral("select gen_id(GE_PROVIDER_ZAKAZ_HEAD_ID, 0) from RDB$DATABASE"))
                  .toLongLong(),
              generatorBefore);
    // Neither the writing procedure nor PR_PARAM_WRITE may have left a 'W' row in T_PARAM.
    EXPECT_EQ(db::SelectValue(db.db(), db.tr(), QStringLiteral("select count(*) from T_PARAM where PARAM_NAME = 'W'"))
                  .toInt(),
              0);
}

// The same template is prepared twice: first with no query user, which must give "не задан
// пользователь", then with one, which must succeed with one page.
TEST(ReportSafety, TemplateQueriesNeedTheQueryUser)
{
    test::TestDb db;
    Report report;
    report.loadTemplate(masterTemplate(QStringLiteral("select 1 as X from RDB$DATABASE")).toUtf8());
    report.setDatabase(&db.db(), &db.tr());
    EXPECT_TRUE(prepareError(report).contains(QStringLiteral("не задан пользователь")))
        << prepareError(report).toStdString();
    report.setQueryUser(kReader, {});
    // An empty string from prepareError means prepare returned normally.
    EXPECT_EQ(prepareError(report), QString());
    EXPECT_EQ(report.pageCount(), 1);
}

// A statement that would run for hours is cancelled at the time limit, on its own connection:
// the program's connection and the work in its open transaction are untouched.
TEST(ReportSafety, EndlessQueryIsCancelledAtTheTimeLimit)
{
    test::TestDb db(300);
    // An uncommitted update on the test's own transaction; it must outlive the cancelled report,
    // which shows the cancel neither rolled back nor ended that transaction.
    db::ExecSQLText(db.db(), db.tr(),
                    QStringLiteral("update T_PARTNER set PARTNER_NAME = 'не сохранено' where PARTNER_ID = 1000"));
    Report report;
    // A four-way cross join of T_PRICE. With 300 rows that is 300^4 = 8.1 billion combinations to
    // count, far past the 300 ms limit.
    report.loadTemplate(
        masterTemplate(QStringLiteral("select count(*) as X from T_PRICE a, T_PRICE b, T_PRICE c, T_PRICE d"))
            .toUtf8());
    report.setDatabase(&db.db(), &db.tr());
    report.setQueryUser(kReader, {});
    // The same limit that stops scripts is expected to stop this query.
    report.setScriptTimeLimit(300);
    // A 60-second progress delay keeps the progress window from appearing during the short run, so
    // no dialog takes part.
    report.setProgressDelay(60000);
    const QString error = prepareError(report);
    EXPECT_TRUE(error.contains(QStringLiteral("превышено время"))) << error.toStdString();
    // The message must also name the query, in «» quotes.
    EXPECT_TRUE(error.contains(QStringLiteral("«q»"))) << error.toStdString();

    // ASSERT rather than EXPECT: with the transaction gone, the reads below would mean nothing.
    ASSERT_TRUE(db.tr().isActive());
    EXPECT_EQ(
        db::SelectValue(db.db(), db.tr(), QStringLiteral("select PARTNER_NAME from T_PARTNER where PARTNER_ID = 1000"))
            .toString(),
        QStringLiteral("не сохранено"));
    // Committing the pending update still works, and the table still holds its 300 rows.
    db.tr().commitRetaining();
    EXPECT_EQ(db::SelectValue(db.db(), db.tr(), QStringLiteral("select count(*) from T_PRICE")).toInt(), 300);
}

// "Отмена" in the progress window stops the statement as the time limit does.
TEST(ReportSafety, CancelInTheProgressWindowStopsTheQuery)
{
    test::TestDb db(300);
    Report report;
    report.loadTemplate(
        masterTemplate(QStringLiteral("select count(*) as X from T_PRICE a, T_PRICE b, T_PRICE c, T_PRICE d"))
            .toUtf8());
    report.setDatabase(&db.db(), &db.tr());
    report.setQueryUser(kReader, {});
    // At 60 s, only the cancel click can end the query in time; a timeout would yield the time
    // message, not the cancellation text checked below.
    report.setScriptTimeLimit(60000); // only a backstop: the test fails with another message
    // A zero delay shows the progress dialog at once, so the timer can find it.
    report.setProgressDelay(0);
    bool clicked = false;
    QTimer clicker;
    // Each tick scans the top-level widgets for a visible QProgressDialog and clicks its button
    // once; ticks can only arrive while prepare() processes events.
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            // The clicked flag stops a second click when the dialog is still visible on a later
            // tick.
            if (!progress || !progress->isVisible() || clicked)
                continue;
            // findChild returns the first QPushButton child; the label is checked before clicking
            // it.
            auto* cancel = progress->findChild<QPushButton*>();
            if (!cancel)
                continue;
            EXPECT_EQ(cancel->text(), QStringLiteral("Отмена"));
            clicked = true;
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    // Started before prepareError, polling every 10 ms.
    clicker.start(10);
    const QString error = prepareError(report);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(error, QStringLiteral("Построение отчета отменено.")) << error.toStdString();
    // After the cancellation, no progress dialog may remain visible.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible());
    EXPECT_EQ(db::SelectValue(db.db(), db.tr(), QStringLiteral("select count(*) from T_PRICE")).toInt(), 300);
}

// A script that allocates without end is stopped near the memory limit, whatever time is left.
TEST(ReportSafety, ScriptThatAllocatesWithoutEndIsStopped)
{
    // 64 << 20 = 67,108,864 bytes, i.e. 64 MiB.
    const qint64 limit = 64LL << 20;
    // Three ways to grow without end: large numeric arrays, long strings, and many small arrays
    // keyed in an object.
    const char* scripts[] = {
        "var keep = []; for (;;) keep.push(new Array(100000).fill(1.5));",
        "var keep = []; for (var i = 0; ; ++i) keep.push('строка ' + i + ' '.repeat(1000));",
        "var keep = {}; for (var i = 0; ; ++i) keep['k' + i] = [i, i + 1, i + 2];",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        // VmRSS in kilobytes times 1024 gives the resident bytes before this case.
        const qint64 before = statusKb("VmRSS:") * 1024;
        // The peak counts from here on.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Writing "5" to /proc/self/clear_refs resets the process's peak resident size (VmHWM) to
        // its current size, so each case measures its own peak.
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly));
        clear.write("5");
        clear.close();
        Report report;
        // With 120 s of time left, only the memory limit can stop these scripts.
        report.setScriptTimeLimit(120000);
        report.setMemoryLimit(limit);
        report.loadTemplate(QStringLiteral("<report version=\"1\"><script>%1</script></report>")
                                .arg(QString::fromUtf8(script))
                                .toUtf8());
        const QString error = prepareError(report);
        EXPECT_TRUE(error.contains(QStringLiteral("не хватило памяти"))) << error.toStdString();
        const qint64 peak = statusKb("VmHWM:") * 1024;
        ASSERT_GT(peak, 0);
        // Growth over the starting size must stay under the limit plus another 64 MiB, i.e. under
        // 128 MiB. The failure text shows the growth in MiB by dividing by 1 << 20.
        EXPECT_LT(peak - before, limit + (64LL << 20)) << "peak grew by " << (peak - before) / (1 << 20) << " MB";
    }
}

// A server that refuses the query user: the message says what to set, and never the password.
TEST(ReportSafety, RefusedQueryUserOnAServerNamesWhatToSet)
{
    const QString password = QStringLiteral("пароль-отчетов-42");
    const QString hint = QStringLiteral("Укажите REPORT_PASSWORD.");
    // The target cannot be attached. The three fields are the user, a password and the hint text.
    QueryConnection reader(QStringLiteral("127.0.0.1/1:/nowhere/zelvo.fdb"), {kReader, password, hint});
    try {
        reader.open();
        ADD_FAILURE() << "attached";
    } catch (const ReportError& e) {
        // The message must name the user and carry the hint word for word, but never contain the
        // password passed in.
        EXPECT_TRUE(e.message().contains(kReader)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(hint)) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(password)) << e.message().toStdString();
    }
}

// The program's own guard refuses a template query that is not one reading statement, by its own
// message, before the database sees it; reading statements pass it.
TEST(ReportSafety, TheQueryGuardRefusesByItsOwnMessage)
{
    // Every refusal must equal this exact text, so the guard's own wording is pinned down, not
    // just a keyword.
    const QString refusal =
        QStringLiteral("Запрос «q» шаблона отклонен: шаблону разрешено только чтение данных одним оператором SELECT.");
    struct Case {
        QString sql;
        bool refused;
    };
    // Refused cases include a second statement after a semicolon, comments mentioning select
    // before a write, execute block, a word that merely starts with select, and an empty string.
    // Passing cases include a trailing semicolon, leading spaces and upper case, semicolons inside
    // string literals, a WITH clause and a leading line comment.
    const Case cases[] = {
        {QStringLiteral("select 1 from RDB$DATABASE; delete from T_REPORT"), true},
        {QStringLiteral("select 1 from RDB$DATABASE;\ndelete from T_REPORT;"), true},
        {QStringLiteral("delete from T_REPORT"), true},
        {QStringLiteral("update T_REPORT set REPORT_NAME = 'x'"), true},
        {QStringLiteral("/* select */ insert into T_REPORT (REPORT_ID) values (98)"), true},
        {QStringLiteral("-- select\ndelete from T_REPORT"), true},
        {QStringLiteral("execute block as begin delete from T_REPORT; end"), true},
        {QStringLiteral("selectx from T_REPORT"), true},
        {QString(), true},
        {QStringLiteral("select 1 from RDB$DATABASE"), false},
        {QStringLiteral("select 1 from RDB$DATABASE;"), false},
        {QStringLiteral("  SELECT ';' as X from RDB$DATABASE"), false},
        {QStringLiteral("select 'a; delete from T_REPORT' as X from RDB$DATABASE"), false},
        {QStringLiteral("with r as (select 1 as X from RDB$DATABASE) select X from r"), false},
        {QStringLiteral("-- the date\nselect current_date from RDB$DATABASE"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        if (!c.refused) {
            // The query name passed here is what appears inside «» in the refusal.
            EXPECT_NO_THROW(CheckSelectOnly(QStringLiteral("q"), c.sql));
            continue;
        }
        try {
            CheckSelectOnly(QStringLiteral("q"), c.sql);
            ADD_FAILURE() << "not refused";
        } catch (const ReportError& e) {
            EXPECT_EQ(e.message(), refusal);
        }
    }

    // Through a whole report: the database would refuse too, with words of its own.
    test::TestDb db;
    Report report;
    // The same two-statement text the guard refuses above. Through a whole report the message must
    // still equal the guard's refusal, showing the guard answers before the database does.
    report.loadTemplate(QStringLiteral("<report version=\"1\"><query name=\"q\">select 1 as X from RDB$DATABASE; "
                                       "delete from T_REPORT</query><band type=\"master\" dataset=\"q\" "
                                       "height=\"5\"><text>[q.X]</text></band></report>")
                            .toUtf8());
    report.setDatabase(&db.db(), &db.tr());
    report.setQueryUser(kReader, {});
    try {
        report.prepare();
        ADD_FAILURE() << "prepared";
    } catch (const ReportError& e) {
        EXPECT_EQ(e.message(), refusal);
    }
}
