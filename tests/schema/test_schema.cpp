/*
 * Checks the program's database schema on a fresh TestDb: the objects the program names exist,
 * triggers fill keys, dates and upper-case copies, and the order procedure sets, replaces and
 * removes quantities. Further tests cover cascading deletes, the parameter store, the script
 * splitter and the report user's rights. one and run execute SQL with named parameters in the
 * TestDb's transaction, and nothing is committed. seedPrice gives most tests an owner, one
 * supplier and two price lines. The tool tests start the external ZELVO_DB_TOOL with QProcess,
 * then open the file it made through MadeByTool to count rows and roll back.
 */
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "schema/DemoData.h"
#include "schema/Schema.h"
#include "tests/support/TestDb.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using zelvo::db::Query;
using zelvo::db::SelectValue;
using zelvo::test::TestDb;

namespace {

// Returns the first value of the query's result, with each key in p bound as a named parameter.
QVariant one(TestDb& t, const QString& sql, const QVariantMap& p = {})
{
    return SelectValue(t.db(), t.tr(), sql, p);
}

// Each map key binds the parameter of the same name, so "price_id" fills :price_id. The statement
// is executed and any result set is not read.
void run(TestDb& t, const QString& sql, const QVariantMap& p = {})
{
    Query q(t.db(), t.tr());
    q.setSql(sql);
    for (auto it = p.begin(); it != p.end(); ++it)
        q.setParam(it.key(), it.value());
    q.exec();
}

// A database the tool made, opened to count what is in it.
struct MadeByTool {
    zelvo::db::Database db;
    std::unique_ptr<zelvo::db::Transaction> tr;
    // The first value is converted with QVariant::toInt, so NULL or a non-numeric value counts as
    // 0.
    int count(const char* sql) { return SelectValue(db, *tr, QString::fromUtf8(sql)).toInt(); }
};

// Runs zelvo-db create FILE with args and opens what it made; a failure fails the test with the
// tool's own message.
void makeWithTool(MadeByTool& made, const QString& file, const QStringList& args)
{
    QProcess tool;
    // The tool is invoked as "create FILE" followed by the caller's extra arguments.
    tool.start(ZELVO_DB_TOOL, QStringList{QStringLiteral("create"), file} + args);
    // The tool gets up to 120 seconds. A failed ASSERT here only returns from this helper, which
    // is why callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    made.db.setDatabaseName(file);
    made.db.open();
    // The transaction object is only constructed here; MadeByTool::count and the later rollback
    // use it.
    made.tr = std::make_unique<zelvo::db::Transaction>(made.db);
}

void order(TestDb& t, int priceId, const QVariant& count, int type = 0, int point = 1001)
{
    run(t,
        QStringLiteral("execute procedure pr_provider_zakaz_insert(:price_id, :product_price, :provider_zakaz_count, "
                       ":provider_zakaz_type_id, :owner_id, :from_partner_id)"),
        {{"price_id", priceId},
         {"product_price", 10.5},
         {"provider_zakaz_count", count},
         {"provider_zakaz_type_id", type},
         {"owner_id", 1001},
         {"from_partner_id", point}});
}

// Partner 1000 is the owner, with dict_id 1 and its own owner_id. Partner 7 is a supplier with a
// discount of 5. The K-1 name mixes Cyrillic ё and ў to check upper-casing in the database
// character set. price_id is left for the database to fill.
void seedPrice(TestDb& t)
{
    run(t,
        QStringLiteral("insert into t_partner (partner_id, partner_name, region_id, owner_id, partner_skidka, dict_id) "
                       "values (1000, 'Владелец', 0, 1000, 0, 1)"));
    run(t, QStringLiteral("insert into t_partner (partner_id, partner_name, region_id, owner_id, partner_skidka) "
                          "values (7, 'Поставщик', 0, 0, 5)"));
    run(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) "
                          "values (7, 'K-1', 'аспирин ёлка ў', 10.5)"));
    run(t, QStringLiteral("insert into t_price (partner_id, product_code, product_name, product_price) "
                          "values (7, 'K-2', 'Но-шпа', 2)"));
}

} // namespace

TEST(Schema, EveryObjectTheProgramNamesExists)
{
    TestDb t;
    const QStringList tables = {"T_PARTNER",
                                "T_BLOB",
                                "T_PRICE",
                                "T_PROVIDER_ZAKAZ_TYPE",
                                "T_PROVIDER_ZAKAZ_HEAD",
                                "T_PROVIDER_ZAKAZ_DETAIL",
                                "T_OTKAZ_HEAD",
                                "T_OTKAZ_DETAIL",
                                "T_INCOME_HEAD",
                                "T_INCOME_DETAIL",
                                "T_REPORT",
                                "T_REPORT_LINK"};
    // Each table must appear exactly once in the catalogue, and a failure message names the
    // missing one.
    for (const QString& name : tables)
        EXPECT_EQ(one(t, "select count(*) from rdb$relations where rdb$relation_name = :n", {{"n", name}}).toInt(), 1)
            << name.toStdString();
    for (const char* name : {"GE_PROVIDER_ZAKAZ_TYPE_ID", "GE_OTKAZ_HEAD_ID", "GE_INCOME_HEAD_ID",
                             "GE_INCOME_DETAIL_ID", "GE_REPORT_ID", "GE_REPORT_LINK_ID"})
        EXPECT_EQ(
            one(t, "select count(*) from rdb$generators where rdb$generator_name = :n", {{"n", QString(name)}}).toInt(),
            1)
            << name;
    // Procedures with their input parameters in declaration order.
    const QList<QPair<QString, QString>> procs = {
        {"PR_PARAM_WRITE", "PARAM_NAME,PARAM_VALUE"},
        {"PR_PARAM_READ", "PARAM_NAME,DEFAULT_VALUE"},
        {"PR_PROVIDER_ZAKAZ_INSERT",
         "PRICE_ID,PRODUCT_PRICE,PROVIDER_ZAKAZ_COUNT,PROVIDER_ZAKAZ_TYPE_ID,OWNER_ID,FROM_PARTNER_ID"},
        {"PR_OWNER_INSERT", "PARTNER_ID,PARTNER_NAME,PARTNER_ADDRESS,PARTNER_PHONE,PARTNER_EMAIL"},
        {"PR_OWNER_DELETE", "PARTNER_ID"},
        {"PR_ROUND_TO", "VALUE_IN,DIGITS"}};
    // rdb$parameter_type 0 selects input parameters. Ordering by parameter number and joining with
    // commas must reproduce the expected declaration-order list exactly.
    for (const auto& [proc, params] : procs) {
        Query q(t.db(), t.tr());
        q.setSql("select trim(rdb$parameter_name) from rdb$procedure_parameters where rdb$procedure_name = :p "
                 "and rdb$parameter_type = 0 order by rdb$parameter_number");
        q.setParam("p", proc);
        QStringList got;
        for (q.open(); !q.eof(); q.next())
            got << q.value(0).toString();
        EXPECT_EQ(got.join(','), params) << proc.toStdString();
    }
    // The widths the program's fields rely on, spot-checked.
    EXPECT_EQ(one(t, "select f.rdb$character_length from rdb$relation_fields r join rdb$fields f on "
                     "f.rdb$field_name = r.rdb$field_source where r.rdb$relation_name = 'T_PRICE' and "
                     "r.rdb$field_name = 'PRODUCT_DATE_OLD'")
                  .toInt(),
              20);
    // The database must use SQL dialect 3 and the WIN1251 default character set; the Cyrillic
    // checks below rely on that character set.
    EXPECT_EQ(one(t, "select cast(mon$sql_dialect as integer) from mon$database").toInt(), 3);
    EXPECT_EQ(one(t, "select trim(rdb$character_set_name) from rdb$database").toString(), "WIN1251");
    // The initial order type.
    EXPECT_EQ(one(t, "select provider_zakaz_type_name from t_provider_zakaz_type where provider_zakaz_type_id = 0")
                  .toString(),
              QString::fromUtf8("Основная"));
}

TEST(Schema, PriceLineGetsKeyDateAndUpperCaseName)
{
    TestDb t;
    seedPrice(t);
    Query q(t.db(), t.tr());
    q.setSql("select price_id, price_date, product_name_upper from t_price where product_code = 'K-1'");
    q.open();
    ASSERT_FALSE(q.eof());
    // A positive price_id shows a key was assigned even though the insert gave none.
    EXPECT_GT(q.value(0).toInt(), 0);
    // price_date defaults to the server's current date, which is read back from the database
    // instead of the client clock.
    EXPECT_EQ(q.value(1).toDate(), one(t, "select current_date from rdb$database").toDate());
    // The upper-case copy must convert ё and ў as well as the plain Cyrillic letters.
    EXPECT_EQ(q.value(2).toString(), QString::fromUtf8("АСПИРИН ЁЛКА Ў"));
    q.close();
    // Renaming keeps the copy in step.
    run(t, "update t_price set product_name = 'цитрамон' where product_code = 'K-1'");
    // An update to product_name must refresh product_name_upper as well.
    EXPECT_EQ(one(t, "select product_name_upper from t_price where product_code = 'K-1'").toString(),
              QString::fromUtf8("ЦИТРАМОН"));
    // A date given by the loader is kept.
    run(t, "insert into t_price (price_date, partner_id, product_code, product_name, product_price) "
           "values ('2024-03-01', 7, 'K-3', 'x', 1)");
    // An explicit date on insert must not be overwritten by the default.
    EXPECT_EQ(one(t, "select price_date from t_price where product_code = 'K-3'").toDate(), QDate(2024, 3, 1));
}

TEST(Schema, OrderingSetsReplacesAndRemovesQuantities)
{
    TestDb t;
    seedPrice(t);
    const int p1 = one(t, "select price_id from t_price where product_code = 'K-1'").toInt();
    const int p2 = one(t, "select price_id from t_price where product_code = 'K-2'").toInt();
    auto heads = [&] { return one(t, "select count(*) from t_provider_zakaz_head").toInt(); };
    auto headSum = [&] {
        return one(t, "select sum(provider_zakaz_head_sum) from t_provider_zakaz_head where "
                      "provider_zakaz_current_flag = 1")
            .toDouble();
    };

    // Two orders for the same line leave one head and one detail holding the last quantity, 4. The
    // detail sum is 4 × 10.5 = 42.
    order(t, p1, 3);
    order(t, p1, 4); // a second entry replaces, it does not add
    EXPECT_EQ(heads(), 1);
    EXPECT_EQ(one(t, "select provider_zakaz_count from t_provider_zakaz_detail").toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(one(t, "select provider_zakaz_detail_sum from t_provider_zakaz_detail").toDouble(), 42.0);
    EXPECT_EQ(one(t, "select product_name from t_provider_zakaz_detail").toString(),
              QString::fromUtf8("аспирин ёлка ў"));

    // A second line joins the same current head. Because order always sends 10.5, the head sum
    // becomes 42 + 1 × 10.5 = 52.5.
    order(t, p2, 1);
    EXPECT_EQ(heads(), 1);
    EXPECT_DOUBLE_EQ(headSum(), 52.5);

    // A quantity of 0 deletes the K-1 line, and the head sum drops to the remaining 10.5.
    order(t, p1, 0); // removes the line, the sum follows
    EXPECT_DOUBLE_EQ(headSum(), 10.5);
    // A NULL quantity deletes the last line, and a head left with no lines is deleted too, so the
    // head count is 0.
    order(t, p2, QVariant()); // NULL removes too; the empty head goes
    EXPECT_EQ(heads(), 0);

    // Another point and another type each get their own current order.
    order(t, p1, 1, 0, 1001);
    // Point 1002 with type 0 and point 1001 with type 1 each differ from (1001, 0), so three
    // separate current heads exist.
    order(t, p1, 1, 0, 1002);
    order(t, p1, 1, 1, 1001);
    EXPECT_EQ(heads(), 3);
}

TEST(Schema, SentOrderIsNoLongerCurrent)
{
    TestDb t;
    seedPrice(t);
    const int p1 = one(t, "select price_id from t_price where product_code = 'K-1'").toInt();
    order(t, p1, 2);
    // Setting a send date must clear provider_zakaz_current_flag.
    run(t, "update t_provider_zakaz_head set provider_zakaz_send_date = cast('now' as timestamp)");
    EXPECT_EQ(one(t, "select provider_zakaz_current_flag from t_provider_zakaz_head").toInt(), 0);
    // An order after sending opens a new current head instead of changing the sent one. The sum
    // over current heads therefore counts only the new quantity, 5.
    order(t, p1, 5);
    EXPECT_EQ(one(t, "select count(*) from t_provider_zakaz_head").toInt(), 2);
    EXPECT_EQ(one(t, "select sum(d.provider_zakaz_count) from t_provider_zakaz_detail d join t_provider_zakaz_head h "
                     "on h.provider_zakaz_head_id = d.provider_zakaz_head_id where h.provider_zakaz_current_flag = 1")
                  .toDouble(),
              5.0);
    // Removing from the new order never touches the sent one.
    order(t, p1, 0);
    // After the new line is removed, only the sent head's detail line remains.
    EXPECT_EQ(one(t, "select count(*) from t_provider_zakaz_detail").toInt(), 1);
}

TEST(Schema, DeletingAHeadDeletesItsLines)
{
    TestDb t;
    seedPrice(t);
    // The order uses the lowest price_id, which is one of the two seeded lines.
    order(t, one(t, "select min(price_id) from t_price").toInt(), 2);
    run(t, "insert into t_otkaz_head (otkaz_head_date, provider_partner_id, for_partner_id) values (current_date, 7, "
           "1001)");
    // max(otkaz_head_id) picks the head inserted just before it. The same pattern attaches each
    // detail row to its new head below.
    run(t, "insert into t_otkaz_detail (otkaz_head_id, product_code, product_name, product_price, otkaz_count) "
           "select max(otkaz_head_id), 'K', 'Имя', 1, 1 from t_otkaz_head");
    run(t, "insert into t_income_head (for_partner_id, provider_partner_id) values (1001, 7)");
    run(t, "insert into t_income_detail (income_head_id, product_name) select max(income_head_id), 'x' from "
           "t_income_head");
    run(t, "insert into t_report (report_name) values ('Отчёт')");
    run(t, "insert into t_report_link (report_id, form_class_name) select max(report_id), 'TfmMain' from t_report");
    // The detail key must have been filled without being given.
    EXPECT_EQ(one(t, "select count(*) from t_otkaz_detail where otkaz_detail_id is not null").toInt(), 1);
    // Deleting every head must leave no rows in any matching detail or link table.
    for (const char* sql : {"delete from t_provider_zakaz_head", "delete from t_otkaz_head",
                            "delete from t_income_head", "delete from t_report"})
        run(t, sql);
    for (const char* table : {"t_provider_zakaz_detail", "t_otkaz_detail", "t_income_detail", "t_report_link"})
        EXPECT_EQ(one(t, QStringLiteral("select count(*) from %1").arg(table)).toInt(), 0) << table;
}

TEST(Schema, ParamStoreOwnerPointsAndRounding)
{
    TestDb t;
    seedPrice(t);
    // A name that was never written returns the supplied default value.
    EXPECT_EQ(one(t, "select param_value from pr_param_read('NEVER', 'по умолчанию')").toString(),
              QString::fromUtf8("по умолчанию"));
    run(t, "execute procedure pr_param_write('PROVIDER_ID', '1234')");
    // A second write to the same name replaces the stored value rather than adding one, so the
    // read returns 1235.
    run(t, "execute procedure pr_param_write('PROVIDER_ID', '1235')");
    EXPECT_EQ(one(t, "select param_value from pr_param_read('PROVIDER_ID', '1000')").toString(), "1235");

    // pr_round_to is selectable and returns exactly one row.
    EXPECT_EQ(one(t, "select count(*) from pr_round_to(12.345, 2)").toInt(), 1);
    // The literal 10e0 keeps the discount in floating point; with integers alone, 10 / 100 would
    // be 0 in dialect 3. The value 99.99 × 0.9 = 89.991 rounds to 89.99.
    EXPECT_DOUBLE_EQ(one(t, "select value_out from pr_round_to(99.99 * (1 - 10e0 / 100), 2)").toDouble(), 89.99);

    // Owner points are created with a NULL id and with an explicit 2001, and both must land under
    // owner 1000.
    run(t, "execute procedure pr_owner_insert(null, 'Аптека', 'адрес', 'тел', 'a@b')");
    run(t, "execute procedure pr_owner_insert(2001, 'Аптека 2', null, null, null)");
    EXPECT_EQ(one(t, "select count(*) from t_partner where owner_id = 1000 and partner_id <> 1000").toInt(), 2);
    run(t, "execute procedure pr_owner_delete(2001)");
    run(t, "execute procedure pr_owner_delete(1000)"); // the owner's own row stays
    run(t, "execute procedure pr_owner_delete(7)");    // so does a supplier
    // After the deletes, three partners remain: the owner 1000, supplier 7, and the point inserted
    // with a NULL id.
    EXPECT_EQ(one(t, "select count(*) from t_partner").toInt(), 3);
}

TEST(Schema, SplitScriptHonoursTerminatorsQuotesAndComments)
{
    const auto parts = zelvo::schema::SplitScript(
        "/* a; b */ create table x (a varchar(5) default ';');\n"
        "-- line; comment\n"
        "SET TERM ^ ;\ncreate procedure p as begin exit; end^\nSET TERM ; ^\ncommit;\nselect 1 from rdb$database;");
    // Semicolons inside the block comment, the line comment and the quoted default do not split
    // statements. SET TERM changes the terminator and is not itself emitted, and commit is
    // dropped, which leaves three statements.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], "create table x (a varchar(5) default ';')");
    EXPECT_EQ(parts[1], "create procedure p as begin exit; end");
    EXPECT_EQ(parts[2], "select 1 from rdb$database");
}

// A bigger demo asks for more suppliers: made-up ones with names, discounts and colours of their
// own, lines dealt out to all of them, and every line's name listed for the name search.
TEST(Schema, DatabaseToolMakesUpMoreSuppliers)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("demo30.fdb");
    {
        MadeByTool made;
        // The demo is asked for 600 price lines spread over 30 suppliers.
        ASSERT_NO_FATAL_FAILURE(makeWithTool(made, file, {"--demo", "600", "--suppliers", "30"}));
        auto count = [&](const char* sql) { return made.count(sql); };
        EXPECT_EQ(count("select count(distinct partner_id) from t_price"), 30);
        EXPECT_EQ(count("select count(*) from t_partner where provider_flag = 1"), 30);
        EXPECT_EQ(count("select count(distinct partner_name) from t_partner where provider_flag = 1"), 30);
        EXPECT_EQ(count("select count(distinct partner_skidka) from t_partner where partner_id > 10 and "
                        "provider_flag = 1"),
                  20);
        EXPECT_EQ(count("select count(distinct price_bg_color) from t_partner where partner_id > 10 and "
                        "provider_flag = 1"),
                  20);
        // Every supplier name must start with one of the listed legal-form prefixes.
        EXPECT_EQ(count("select count(*) from t_partner where provider_flag = 1 and partner_name not similar to "
                        "'(ООО|ОДО|ЗАО|ЧУП|ОАО|СП|ИП)%'"),
                  0);
        EXPECT_EQ(count("select count(*) from t_partner p join t_blob b on b.blob_id = p.blob_id where "
                        "p.provider_flag = 1"),
                  30);
        // Every price line's upper-case name must have a row in t_price_name.
        EXPECT_EQ(count("select count(*) from t_price p where not exists (select 1 from t_price_name n where "
                        "n.name_upper = p.product_name_upper)"),
                  0);
        // Refusals and invoices take lines of their own supplier.
        EXPECT_EQ(count("select count(*) from t_otkaz_head h join t_otkaz_detail d on d.otkaz_head_id = "
                        "h.otkaz_head_id where not exists (select 1 from t_price p where p.partner_id = "
                        "h.provider_partner_id and p.product_code = d.product_code)"),
                  0);
        // The transaction is rolled back and the connection closed before the block ends, so the
        // file is released before the temporary directory is removed.
        made.tr->rollback();
        made.db.close();
    }
    // Each argument set must be refused: zero suppliers, 501 suppliers, a non-number, and
    // --suppliers without --demo.
    const QStringList bad[] = {{"--demo", "10", "--suppliers", "0"},
                               {"--demo", "10", "--suppliers", "501"},
                               {"--demo", "10", "--suppliers", "x"},
                               {"--suppliers", "30"}};
    for (const QStringList& args : bad) {
        QProcess refused;
        refused.start(ZELVO_DB_TOOL, QStringList{"create", dir.filePath("bad.fdb")} + args);
        ASSERT_TRUE(refused.waitForFinished(60000));
        // A refusal must exit with code 2 and must not leave bad.fdb behind. The path is reused
        // safely across the loop only because no refused run creates it.
        EXPECT_EQ(refused.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("bad.fdb"))) << args.join(' ').toStdString();
    }
}

TEST(Schema, DatabaseToolCreatesDemoAndRefusesExistingFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("demo.fdb");
    {
        MadeByTool made;
        ASSERT_NO_FATAL_FAILURE(makeWithTool(made, file, {"--demo", "300"}));
        auto count = [&](const char* sql) { return made.count(sql); };
        // A demo of 300 must hold exactly 300 price lines.
        EXPECT_EQ(count("select count(*) from t_price"), 300);
        // Exactly one partner row is its own owner with dict_id 1, and the owner has three points.
        EXPECT_EQ(count("select count(*) from t_partner where dict_id = 1 and partner_id = 1000 and owner_id = 1000"),
                  1);
        EXPECT_EQ(count("select count(*) from t_partner where owner_id = 1000 and partner_id <> 1000"), 3);
        EXPECT_EQ(count("select count(*) from t_partner where owner_id = 1000 and bit_flag = 1"), 1);
        // Without --suppliers, the price lines belong to the default number of suppliers from
        // DemoData.h.
        EXPECT_EQ(count("select count(distinct partner_id) from t_price"), zelvo::schema::kDemoSupplierCount);
        // Every supplier brings its notes for the supplier card.
        EXPECT_EQ(count("select count(*) from t_partner p join t_blob b on b.blob_id = p.blob_id where "
                        "p.partner_id in (select partner_id from t_price)"),
                  zelvo::schema::kDemoSupplierCount);
        EXPECT_GE(count("select count(*) from t_provider_zakaz_type"), 2);
        // The demo must include both unsent orders with no send date and sent ones.
        EXPECT_GT(count("select count(*) from t_provider_zakaz_head where provider_zakaz_send_date is null"), 0);
        EXPECT_GT(count("select count(*) from t_provider_zakaz_head where provider_zakaz_send_date is not null"), 0);
        EXPECT_GT(count("select count(*) from t_otkaz_detail"), 0);
        EXPECT_GT(count("select count(*) from t_income_detail"), 0);
        made.tr->rollback();
        made.db.close();
    }
    QProcess again;
    again.start(ZELVO_DB_TOOL, {"create", file});
    ASSERT_TRUE(again.waitForFinished(60000));
    // Running create again on the file that now exists must fail with a non-zero exit code and
    // write a message to standard error.
    EXPECT_NE(again.exitCode(), 0);
    EXPECT_FALSE(again.readAllStandardError().isEmpty());

    QProcess bad;
    // A target in a folder that does not exist must also fail.
    bad.start(ZELVO_DB_TOOL, {"create", "/nonexistent-folder/x.fdb"});
    ASSERT_TRUE(bad.waitForFinished(60000));
    EXPECT_NE(bad.exitCode(), 0);
}

// Report templates' own queries run as ZREPORT: it reads every table of the program, calls only
// what computes or reads, and holds no other right; its script applies again without a change.
TEST(Schema, ReportUserMayOnlyReadAndItsGrantsApplyAgain)
{
    TestDb t;
    // Collects the first column of every row as a string.
    auto rows = [&](const QString& sql) {
        QStringList out;
        Query q(t.db(), t.tr());
        q.setSql(sql);
        q.open();
        while (!q.eof()) {
            out << q.value(0).toString();
            q.next();
        }
        return out;
    };
    // Each grant reads as "RELATION:PRIVILEGE", where S is select and X is execute.
    const QString privilegesSql =
        QStringLiteral("select trim(RDB$RELATION_NAME) || ':' || trim(RDB$PRIVILEGE) from RDB$USER_PRIVILEGES "
                       "where RDB$USER = 'ZREPORT' order by 1");
    const QStringList granted = rows(privilegesSql);
    const QStringList tables = rows(QStringLiteral(
        "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1"));
    ASSERT_FALSE(tables.isEmpty());
    // Every user relation must carry a select grant for ZREPORT.
    for (const QString& table : tables)
        EXPECT_TRUE(granted.contains(table + QStringLiteral(":S"))) << table.toStdString();
    QStringList executes;
    // Any grant other than execute must be select, which rules out insert, update, delete and
    // reference rights.
    for (const QString& g : granted) {
        if (g.endsWith(QStringLiteral(":X")))
            executes << g.chopped(2);
        else
            EXPECT_TRUE(g.endsWith(QStringLiteral(":S"))) << g.toStdString();
    }
    executes.sort();
    // The executable objects must be exactly these six, sorted.
    EXPECT_EQ(executes,
              (QStringList{QStringLiteral("FLOATTOSTR"), QStringLiteral("PR_PARAM_READ"), QStringLiteral("PR_ROUND_TO"),
                           QStringLiteral("ROUNDMONEY"), QStringLiteral("ROUNDTO"), QStringLiteral("UPPERCASE")}));

    zelvo::schema::SchemaStatements(); // loads the compiled-in scripts
    QFile script(QStringLiteral(":/schema/95_report_user.sql"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    // The report-user script is applied again statement by statement, committing each one as
    // RunScript does, and the grant list must come out identical.
    for (const QString& sql : zelvo::schema::SplitScript(QString::fromUtf8(script.readAll()))) {
        t.tr().ensureStarted();
        zelvo::db::ExecSQLText(t.db(), t.tr(), sql);
        t.tr().commit();
    }
    EXPECT_EQ(rows(privilegesSql), granted);
}
