// A template cannot hang the program nor write to its database.
#include "ReportTestEnv.h"
#include "platform/db/Query.h"
#include "platform/report/Engine.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::report;

TEST(ReportSafety, EndlessScriptEndsWithAMessage)
{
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
        report.setScriptTimeLimit(300);
        report.loadTemplate(c.bytes);
        try {
            report.prepare();
            ADD_FAILURE() << "no error";
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("превышено время"))) << e.message();
        }
    }
    // The engine is usable again afterwards.
    Report after;
    after.loadTemplate(R"(<report version="1"><band type="title" height="5"><text>[1 + 1]</text></band></report>)");
    after.prepare();
    EXPECT_EQ(after.pageCount(), 1);
}

TEST(ReportSafety, RunawayRecursionEndsWithAMessage)
{
    Report report;
    report.loadTemplate(R"(<report version="1"><script>function down(n) { return down(n + 1) + 1; }</script>
        <band type="title" height="5"><text>[down(0)]</text></band></report>)");
    EXPECT_THROW(report.prepare(), ReportError);
}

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

TEST(ReportSafety, TemplateQueriesCannotWrite)
{
    test::TestDb db;
    // A selectable procedure that writes: only the transaction can stop that one.
    db::ExecSQLText(
        db.db(), db.tr(),
        QStringLiteral("create procedure P_REPORT_WRITES returns (X integer) as begin "
                       "insert into T_REPORT (REPORT_ID, REPORT_NAME) values (99, 'взлом'); X = 1; suspend; end"));
    db.tr().commitRetaining();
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
        QString tpl =
            QStringLiteral("<report version=\"1\"><query name=\"q\">%1</query>"
                           "<band type=\"master\" dataset=\"q\" height=\"5\"><text>[q.X]</text></band></report>")
                .arg(sql.toHtmlEscaped());
        Report report;
        report.loadTemplate(tpl.toUtf8());
        report.setDatabase(&db.db(), &db.tr());
        EXPECT_THROW(report.prepare(), ReportError);
    }
    EXPECT_EQ(db::SelectValue(db.db(), db.tr(), QStringLiteral("select count(*) from T_REPORT")).toInt(), 0);

    // Reading is what a template may do.
    Report reader;
    reader.loadTemplate(R"(<report version="1"><query name="q">-- the server's date
        select current_date as X from RDB$DATABASE;</query>
        <band type="master" dataset="q" height="5"><text>[q.X]</text></band></report>)");
    reader.setDatabase(&db.db(), &db.tr());
    reader.prepare();
    EXPECT_EQ(reader.pageCount(), 1);
}

// The program's own guard refuses a template query that is not one reading statement, by its own
// message, before the database sees it; reading statements pass it.
TEST(ReportSafety, TheQueryGuardRefusesByItsOwnMessage)
{
    const QString refusal =
        QStringLiteral("Запрос «q» шаблона отклонен: шаблону разрешено только чтение данных одним оператором SELECT.");
    struct Case {
        QString sql;
        bool refused;
    };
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
    report.loadTemplate(QStringLiteral("<report version=\"1\"><query name=\"q\">select 1 as X from RDB$DATABASE; "
                                       "delete from T_REPORT</query><band type=\"master\" dataset=\"q\" "
                                       "height=\"5\"><text>[q.X]</text></band></report>")
                            .toUtf8());
    report.setDatabase(&db.db(), &db.tr());
    try {
        report.prepare();
        ADD_FAILURE() << "prepared";
    } catch (const ReportError& e) {
        EXPECT_EQ(e.message(), refusal);
    }
}
