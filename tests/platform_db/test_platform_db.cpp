// The database layer against a real embedded Firebird database of its own
// (a few small tables, a generator, a procedure), copied fresh for every test.
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/SqlParams.h"
#include "platform/db/StoredProc.h"
#include "platform/db/Transaction.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTime>
#include <gtest/gtest.h>
#include <memory>

using namespace zelvo::db;

namespace {

// Schema run once into the template database. t_item covers every column type the layer maps; its
// trigger fills name_upper from name on insert and update, which tests read back to show that a
// post refreshes the row from the server. The check on qty lets a post fail on purpose, t_head and
// t_line form a master-detail pair, and pr_echo joins its three inputs with '|', writing '<null>'
// for each unset one, and always returns n = 7.
const char* const kSchema[] = {
    "create table t_item (item_id integer not null primary key, name varchar(100), name_upper varchar(100),"
    " qty integer check (qty is null or qty >= 0), big bigint, price numeric(18,2), ratio double precision,"
    " code char(5), d date, t time, ts timestamp, data blob sub_type 0, note blob sub_type 1, flag boolean)",
    "create generator ge_item",
    "create trigger t_item_bu for t_item active before insert or update as begin"
    " new.name_upper = upper(new.name); end",
    "create table t_head (head_id integer not null primary key, head_name varchar(50))",
    "create table t_line (line_id integer not null primary key, head_id integer, line_name varchar(50))",
    "create procedure pr_echo (a integer, b varchar(20), c numeric(18,2)) returns (r varchar(200), n integer) as"
    " begin r = coalesce(a, '<null>') || '|' || coalesce(b, '<null>') || '|' || coalesce(c, '<null>');"
    " n = 7; end",
};

// Fixture: the suite builds one template database, and each test works on a fresh copy with its
// own connection and an already started transaction, so nothing one test writes or commits reaches
// another.
class DbTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test; the template and every per-test copy live in the
    // same temporary folder, which TearDownTestSuite deletes.
    static void SetUpTestSuite()
    {
        // Held through a static pointer so the folder lives across all tests of the suite instead
        // of ending with this function.
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        const QString path = s_dir->filePath(QStringLiteral("template.fdb"));
        Database::createDatabase(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        Database db;
        db.setDatabaseName(path);
        db.setPassword(QStringLiteral("masterkey"));
        db.open();
        // All schema statements run in one transaction, committed before close so the template
        // holds the whole schema when SetUp copies it.
        Transaction tr(db);
        tr.start();
        for (const char* sql : kSchema)
            ExecSQLText(db, tr, QString::fromUtf8(sql));
        tr.commit();
        // Closed here so the file is complete and not held open by this connection while it is
        // copied.
        db.close();
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // Each test gets its own file t1.fdb, t2.fdb and so on, because n is a function-local static
    // that only grows within the process.
    void SetUp() override
    {
        static int n = 0;
        path = s_dir->filePath(QStringLiteral("t%1.fdb").arg(++n));
        ASSERT_TRUE(QFile::copy(s_dir->filePath(QStringLiteral("template.fdb")), path));
        // The copy is made readable and writable by its owner only.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        db = std::make_unique<Database>();
        db->setDatabaseName(path);
        db->setPassword(QStringLiteral("masterkey"));
        db->open();
        // The transaction is built on *db and started at once, so every helper below can run
        // statements without starting one.
        tr = std::make_unique<Transaction>(*db);
        tr->start();
    }
    void TearDown() override
    {
        // The transaction refers to the database it was built on, so it is destroyed first.
        tr.reset();
        db.reset();
    }

    // Runs one statement through a throwaway Query; each key in params must be a parameter of sql,
    // since setParam throws DbError on an unknown name, and parameters not given stay NULL.
    void exec(const QString& sql, const QVariantMap& params = {})
    {
        Query q(*db, *tr);
        q.setSql(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.exec();
    }
    // Inserts ids from..from+count-1 with qty equal to the id and a name padded to six digits,
    // e.g. id 17 gives "Товар 000017"; one Query is reused, only the parameters change per row.
    void addItems(int count, int from = 1)
    {
        Query q(*db, *tr);
        q.setSql(QStringLiteral("insert into t_item (item_id, name, qty) values (:id, :name, :id)"));
        for (int i = from; i < from + count; ++i) {
            q.setParam(QStringLiteral("id"), i);
            q.setParam(QStringLiteral("name"), QStringLiteral("Товар %1").arg(i, 6, 10, QLatin1Char('0')));
            q.exec();
        }
    }
    // A DataSet over t_item with statements for insert, modify, delete and refresh; where is
    // spliced between the table and the order by, so it must be empty or a full where clause.
    std::unique_ptr<DataSet> items(const QString& where = {})
    {
        auto ds = std::make_unique<DataSet>(*db, *tr);
        ds->setSelectSql(QStringLiteral("select * from t_item ") + where + QStringLiteral(" order by item_id"));
        ds->setInsertSql(
            QStringLiteral("insert into t_item (item_id, name, qty, data) values (:item_id, :name, :qty, :data)"));
        // The modify statement finds the row by OLD_ITEM_ID, the value before editing, so posting
        // a changed key still hits the right row; the delete statement spells it in lower case, so
        // old-value names are matched without regard to case.
        ds->setModifySql(QStringLiteral("update t_item set item_id = :item_id, name = :name, qty = :qty"
                                        " where item_id = :OLD_ITEM_ID"));
        ds->setDeleteSql(QStringLiteral("delete from t_item where item_id = :old_item_id"));
        // Re-reads one row by its current key after a post, which is how columns set on the
        // server, such as NAME_UPPER, reach the dataset.
        ds->setRefreshSql(QStringLiteral("select * from t_item where item_id = :item_id"));
        return ds;
    }
    // First column of the first row; tests compare it with QVariant() when no row matches.
    QVariant scalar(const QString& sql, const QVariantMap& params = {}) { return SelectValue(*db, *tr, sql, params); }

    static QTemporaryDir* s_dir;
    QString path;
    std::unique_ptr<Database> db;
    std::unique_ptr<Transaction> tr;
};

QTemporaryDir* DbTest::s_dir = nullptr;

} // namespace

// Each case gives the statement text, the text with one ? per parameter occurrence, the
// upper-cased name behind each ?, and each distinct name once as first spelled. In the first case
// :A, :b, :a give positional A, B, A and names A, b, since :a repeats :A. Colons inside string
// literals, quoted names, comments and a::b are left alone, and a doubled quote inside a literal
// does not end it.
TEST(SqlParams, NamedTokensOutsideLiteralsCommentsAndQuotedNames)
{
    struct Case {
        const char* sql;
        const char* expected;
        QStringList positional;
        QStringList names;
    };
    const Case cases[] = {
        {"select * from t where a = :A and b = :b or a = :a",
         "select * from t where a = ? and b = ? or a = ?",
         {"A", "B", "A"},
         {"A", "b"}},
        {"select 'x:y', ':no' from t where c = :c", "select 'x:y', ':no' from t where c = ?", {"C"}, {"c"}},
        {"select \"A:B\" from t -- :comment\nwhere x = :OLD_ID /* :also */",
         "select \"A:B\" from t -- :comment\nwhere x = ? /* :also */",
         {"OLD_ID"},
         {"OLD_ID"}},
        {"select 'it''s :here' || :p from t", "select 'it''s :here' || ? from t", {"P"}, {"p"}},
        {"select a::b, :Имя from t", "select a::b, ? from t", {"ИМЯ"}, {"Имя"}},
    };
    for (const Case& c : cases) {
        const ParsedSql p = parseNamedParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.sql, QString::fromUtf8(c.expected)) << c.sql;
        EXPECT_EQ(p.positional, c.positional) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}

// Caught by hand instead of EXPECT_THROW so the engine message and code can be checked, and a
// successful open is reported as a failure.
TEST_F(DbTest, OpenErrorsCarryEngineText)
{
    Database missing;
    missing.setDatabaseName(s_dir->filePath(QStringLiteral("no-such.fdb")));
    try {
        missing.open();
        FAIL() << "opened a missing file";
    } catch (const DbError& e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_NE(e.gdsCode(), 0);
    }
    EXPECT_FALSE(missing.isOpen());

    // 20000 bytes of 'x' are no database file: open must throw and leave the object closed.
    const QString junk = s_dir->filePath(QStringLiteral("junk.fdb"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(20000, 'x'));
    f.close();
    Database notDb;
    notDb.setDatabaseName(junk);
    EXPECT_THROW(notDb.open(), DbError);
    EXPECT_FALSE(notDb.isOpen());
}

TEST_F(DbTest, QueryParamsRepeatedNamesAndColonInLiteral)
{
    addItems(5);
    Query q(*db, *tr);
    q.setSql(QStringLiteral("select item_id, 'a:b' as lit from t_item where item_id = :id or item_id = :ID + 2"
                            " order by item_id"));
    // :id and :ID are one parameter, listed as first spelled, so setting "Id" fills both places:
    // the rows are item_id 1 and 1 + 2 = 3.
    EXPECT_EQ(q.paramNames(), QStringList{QStringLiteral("id")});
    q.setParam(QStringLiteral("Id"), 1);
    QList<int> ids;
    // After open the query stands on its first row; the loop reads, then steps until eof.
    for (q.open(); !q.eof(); q.next())
        ids << q.value(0).toInt();
    EXPECT_EQ(ids, (QList<int>{1, 3}));
    // Past the last row value gives an invalid QVariant rather than throwing; reopening stands on
    // the first row again, and names are looked up without regard to case.
    EXPECT_EQ(q.value(QStringLiteral("LIT")), QVariant()); // past the end
    q.open();
    EXPECT_EQ(q.value(QStringLiteral("lit")).toString(), QStringLiteral("a:b"));

    // The other idiom visits every row too.
    ids.clear();
    // Here the first next() after open reports the first row instead of skipping it, so both loops
    // give 1 and 3.
    for (q.open(); q.next();)
        ids << q.value(0).toInt();
    EXPECT_EQ(ids, (QList<int>{1, 3}));
    EXPECT_THROW(q.setParam(QStringLiteral("nope"), 1), DbError);

    Query u(*db, *tr);
    u.setSql(QStringLiteral("update t_item set qty = :q where item_id > :from"));
    u.setParam(QStringLiteral("q"), 9);
    u.setParam(QStringLiteral("from"), 2);
    u.exec();
    // Of items 1..5 only 3, 4 and 5 have item_id > 2, so three rows change.
    EXPECT_EQ(u.rowsAffected(), 3);
}

TEST_F(DbTest, EveryTypeRoundTripsAndNullsStayNull)
{
    const QString ins =
        QStringLiteral("insert into t_item (item_id, name, qty, big, price, ratio, code, d, t, ts, data, note, flag)"
                       " values (:id, :name, :qty, :big, :price, :ratio, :code, :d, :t, :ts, :data, :note, :flag)");
    // 70000 bytes holding every byte value, including zero, so the binary blob round trip covers a
    // size above 64 KiB.
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i % 256));
    // A leap day and 123 ms check that dates and sub-second parts of a timestamp survive.
    const QDateTime ts(QDate(2024, 2, 29), QTime(23, 59, 58, 123));
    exec(ins, {{"id", 1},
               {"name", QStringLiteral("Аспирин ёЁ №5")},
               {"qty", 42},
               {"big", qlonglong(1) << 40},
               {"price", QStringLiteral("12345.67")},
               {"ratio", 0.25},
               {"code", QStringLiteral("ab")},
               {"d", QDate(1999, 12, 31)},
               {"t", QTime(13, 14, 15)},
               {"ts", ts},
               {"data", bytes},
               {"note", QStringLiteral("Примечание")},
               {"flag", true}});
    // Only id is bound, so the twelve other columns are written as NULL.
    exec(ins, {{"id", 2}}); // every other parameter NULL

    auto ds = items();
    ds->open();
    // open reads only part of the rows, so all are fetched before counting.
    ds->fetchAll();
    ASSERT_EQ(ds->rowCount(), 2);
    EXPECT_EQ(ds->value(0, QStringLiteral("NAME")).toString(), QStringLiteral("Аспирин ёЁ №5"));
    EXPECT_EQ(ds->value(0, QStringLiteral("NAME_UPPER")).toString(), QStringLiteral("АСПИРИН ЁЁ №5"));
    EXPECT_EQ(ds->value(0, QStringLiteral("QTY")), QVariant(42));
    EXPECT_EQ(ds->value(0, QStringLiteral("BIG")).toLongLong(), qlonglong(1) << 40);
    EXPECT_DOUBLE_EQ(ds->value(0, QStringLiteral("PRICE")).toDouble(), 12345.67);
    // valueText gives the exact decimal digits of the numeric column, while value converts it to a
    // double.
    EXPECT_EQ(ds->valueText(0, ds->fieldIndex(QStringLiteral("PRICE"))), QStringLiteral("12345.67"));
    EXPECT_DOUBLE_EQ(ds->value(0, QStringLiteral("RATIO")).toDouble(), 0.25);
    // CHAR(5) comes back padded with spaces to its full length: "ab" plus three spaces.
    EXPECT_EQ(ds->value(0, QStringLiteral("CODE")).toString(), QStringLiteral("ab   ")); // CHAR as stored
    EXPECT_EQ(ds->value(0, QStringLiteral("D")).toDate(), QDate(1999, 12, 31));
    EXPECT_EQ(ds->value(0, QStringLiteral("T")).toTime(), QTime(13, 14, 15));
    EXPECT_EQ(ds->value(0, QStringLiteral("TS")).toDateTime(), ts);
    EXPECT_EQ(ds->value(0, QStringLiteral("DATA")).toByteArray(), bytes);
    EXPECT_EQ(ds->value(0, QStringLiteral("NOTE")).toByteArray(),
              QByteArray("\xcf\xf0\xe8\xec\xe5\xf7\xe0\xed\xe8\xe5"));
    EXPECT_EQ(ds->value(0, QStringLiteral("FLAG")), QVariant(true));
    EXPECT_EQ(ds->fieldType(ds->fieldIndex(QStringLiteral("PRICE"))), Numeric);
    // The varchar(100) column reports a size of 100.
    EXPECT_EQ(ds->fieldSize(ds->fieldIndex(QStringLiteral("NAME"))), 100);
    // Column 0 is ITEM_ID, the only value row 2 was given; NAME_UPPER is NULL too, as upper of
    // NULL is NULL.
    for (int c = 1; c < ds->fieldCount(); ++c) {
        EXPECT_TRUE(ds->isNull(1, c)) << ds->fieldName(c).toStdString();
        EXPECT_FALSE(ds->value(1, c).isValid()) << ds->fieldName(c).toStdString();
    }

    // Query reads the same values straight from its cursor: open stands on row 1, next moves to
    // row 2.
    Query q(*db, *tr);
    q.setSql(QStringLiteral("select * from t_item order by item_id"));
    q.open();
    EXPECT_EQ(q.value(QStringLiteral("DATA")).toByteArray(), bytes);
    EXPECT_EQ(q.valueText(q.fieldIndex(QStringLiteral("PRICE"))), QStringLiteral("12345.67"));
    q.next();
    for (int c = 1; c < q.fieldCount(); ++c)
        EXPECT_FALSE(q.value(c).isValid()) << q.fieldName(c).toStdString();

    // Cyrillic inside the statement text and as a parameter both match.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from t_item where name = 'Аспирин ёЁ №5' and name = :n"),
                     {{"n", QStringLiteral("Аспирин ёЁ №5")}})
                  .toInt(),
              1);
    // No matching row gives an invalid QVariant.
    EXPECT_EQ(scalar(QStringLiteral("select item_id from t_item where item_id = -1")), QVariant());
}

TEST_F(DbTest, DataSetFetchesLazilyAndCursorSurvivesRetainingCommits)
{
    addItems(1000);
    // The rows are committed while the transaction and its cursors stay open.
    tr->commitRetaining();
    auto ds = items();
    QSignalSpy fetched(ds.get(), &DataSet::rowsFetched);
    // Item models rely on the row count being the old one when told rows are coming.
    QList<int> countsBefore;
    // aboutToFetchRows must come before the rows are added: first equals the count at that moment.
    QObject::connect(ds.get(), &DataSet::aboutToFetchRows, [&](int first, int) {
        countsBefore << ds->rowCount();
        EXPECT_EQ(first, ds->rowCount());
    });
    ds->open();
    // Here open reads a single row and stands on it.
    EXPECT_EQ(ds->rowCount(), 1);
    EXPECT_EQ(ds->recNo(), 0);
    EXPECT_FALSE(ds->allFetched());
    // Returns the rows actually read; rowsFetched carries 1 and 99, and the handler saw a count of
    // 1.
    EXPECT_EQ(ds->fetchMore(99), 99);
    ASSERT_EQ(fetched.count(), 1);
    EXPECT_EQ(fetched.at(0).at(0).toInt(), 1);
    EXPECT_EQ(fetched.at(0).at(1).toInt(), 99);
    EXPECT_EQ(countsBefore, QList<int>{1});

    // The dataset keeps fetching through commitRetaining and rollbackRetaining; the rollback also
    // undoes the qty update, so item 1 keeps qty 1.
    tr->commitRetaining();
    EXPECT_EQ(ds->fetchMore(100), 100);
    exec(QStringLiteral("update t_item set qty = 0 where item_id = 1"));
    tr->rollbackRetaining();
    EXPECT_EQ(ds->fetchMore(100), 100);
    // 1 + 99 + 100 + 100 = 300 rows read, so row 299 holds item 300.
    EXPECT_EQ(ds->value(299, QStringLiteral("ITEM_ID")).toInt(), 300);
    EXPECT_EQ(scalar(QStringLiteral("select qty from t_item where item_id = 1")).toInt(), 1);

    // setRecNo beyond the fetched rows fetches up to it.
    ds->setRecNo(499);
    // Moving to row 499 reads the 200 missing rows first.
    EXPECT_EQ(ds->rowCount(), 500);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 500);

    // A hard commit closes the cursor: the rows stay, fetching stops without an error.
    tr->commit();
    EXPECT_TRUE(ds->allFetched());
    EXPECT_EQ(ds->fetchMore(10), 0);
    EXPECT_EQ(ds->rowCount(), 500);
    // After the hard commit a new transaction is started before the dataset is reopened and read
    // to its end.
    tr->start();
    ds->close();
    ds->open();
    ds->fetchAll();
    EXPECT_EQ(ds->rowCount(), 1000);
    EXPECT_TRUE(ds->allFetched());
    EXPECT_TRUE(ds->last());
    EXPECT_EQ(ds->recNo(), 999);
}

TEST_F(DbTest, SelectTextChangeKeepsOpenState)
{
    addItems(3);
    auto ds = items();
    QSignalSpy opened(ds.get(), &DataSet::opened);
    ds->open();
    // Setting the same text again does not reopen; new text reopens an open dataset at its first
    // row, item 2, and a closed one stays closed.
    ds->setSelectSql(ds->selectSql());
    EXPECT_EQ(opened.count(), 1);
    ds->setSelectSql(QStringLiteral("select * from t_item where item_id > 1 order by item_id"));
    EXPECT_TRUE(ds->isOpen());
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 2);
    ds->close();
    ds->setSelectSql(QStringLiteral("select * from t_item order by item_id"));
    EXPECT_FALSE(ds->isOpen());
}

TEST_F(DbTest, InsertTakesGeneratorValueAndPostRefreshesRow)
{
    // The generator stands at 100, so its next value is 101.
    exec(QStringLiteral("set generator ge_item to 100"));
    auto ds = items();
    ds->setGeneratorField(QStringLiteral("ITEM_ID"), QStringLiteral("GE_ITEM"));
    ds->open();
    EXPECT_TRUE(ds->isEmpty());
    QSignalSpy inserted(ds.get(), &DataSet::rowInserted);
    // insert fills ITEM_ID from the generator at once, before any field is set.
    ds->insert();
    EXPECT_EQ(ds->state(), DataSet::Insert);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 101);
    ds->setFieldValue(QStringLiteral("NAME"), QStringLiteral("бинт"));
    // The length is given since the bytes hold a zero, which would end a plain C string.
    ds->setFieldValue(QStringLiteral("DATA"), QByteArray("\x00\x01\xff", 3));
    // post runs the insert statement, then the refresh statement, and leaves the new row current.
    ds->post();
    EXPECT_EQ(ds->state(), DataSet::Browse);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(ds->rowCount(), 1);
    EXPECT_EQ(ds->recNo(), 0);
    // NAME_UPPER comes from the trigger, through the refresh statement.
    EXPECT_EQ(ds->fieldValue(QStringLiteral("NAME_UPPER")).toString(), QStringLiteral("БИНТ"));
    EXPECT_EQ(scalar(QStringLiteral("select data from t_item where item_id = 101")).toByteArray(),
              QByteArray("\x00\x01\xff", 3));

    // An identifier already set before the generator runs is kept.
    ds->onNewRecord = [](DataSet& d) { d.setFieldValue(QStringLiteral("QTY"), 5); };
    ds->append();
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 102);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("QTY")).toInt(), 5);
    ds->cancel();
    EXPECT_EQ(ds->rowCount(), 1);
    EXPECT_EQ(ds->state(), DataSet::Browse);
}

TEST_F(DbTest, EditPostCancelRemoveAndRefreshUseOldValues)
{
    addItems(3);
    auto ds = items();
    ds->open();
    // Exact match on the key moves to the row of item 2.
    ASSERT_TRUE(ds->locate(QStringLiteral("ITEM_ID"), 2));

    // Cancel leaves the row as it was.
    ds->edit();
    ds->setFieldValue(QStringLiteral("NAME"), QStringLiteral("x"));
    ds->cancel();
    EXPECT_EQ(ds->fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Товар 000002"));

    // The key itself changes: the modify statement finds the row by its old value.
    QSignalSpy changed(ds.get(), &DataSet::rowChanged);
    // While editing, oldFieldValue keeps the value read from the server until post; field names
    // match without regard to case.
    ds->edit();
    ds->setFieldValue(QStringLiteral("ITEM_ID"), 50);
    ds->setFieldValue(QStringLiteral("name"), QStringLiteral("Новое имя"));
    EXPECT_EQ(ds->oldFieldValue(QStringLiteral("ITEM_ID")).toInt(), 2);
    ds->post();
    EXPECT_EQ(changed.count(), 1);
    // The row moved from key 2 to 50, and the refresh after post brought in the trigger's
    // NAME_UPPER.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from t_item where item_id = 2")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select name from t_item where item_id = 50")).toString(),
              QStringLiteral("Новое имя"));
    EXPECT_EQ(ds->fieldValue(QStringLiteral("NAME_UPPER")).toString(), QStringLiteral("НОВОЕ ИМЯ"));

    // Another writer changes the row; refreshRecord brings it in.
    exec(QStringLiteral("update t_item set qty = 77 where item_id = 50"));
    ds->refreshRecord();
    EXPECT_EQ(ds->fieldValue(QStringLiteral("QTY")).toInt(), 77);
    EXPECT_EQ(changed.count(), 2);

    QSignalSpy removed(ds.get(), &DataSet::rowRemoved);
    // The row goes from the database and from the list; the current row becomes the one that
    // followed, item 3 at index 1.
    ds->remove();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from t_item where item_id = 50")).toInt(), 0);
    EXPECT_EQ(ds->rowCount(), 2);
    EXPECT_EQ(ds->recNo(), 1);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 3);
}

TEST_F(DbTest, FailedPostKeepsEditBuffer)
{
    addItems(1);
    // Item 1 is committed first, so the later rollbackRetaining cannot take it away.
    tr->commitRetaining();
    auto ds = items();
    ds->open();
    ds->edit();
    ds->setFieldValue(QStringLiteral("QTY"), -5); // violates the check constraint
    ds->setFieldValue(QStringLiteral("NAME"), QStringLiteral("правка"));
    // The failed post throws with the engine text naming the CHECK constraint and keeps the Edit
    // state and typed values, so the user can correct them and post again.
    try {
        ds->post();
        FAIL() << "post succeeded";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("CHECK"), Qt::CaseInsensitive)) << e.what();
    }
    EXPECT_EQ(ds->state(), DataSet::Edit);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("QTY")).toInt(), -5);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("правка"));
    // After rolling back the failed attempt the same edit buffer is posted with a valid qty.
    tr->rollbackRetaining();
    ds->setFieldValue(QStringLiteral("QTY"), 5);
    ds->post();
    EXPECT_EQ(ds->state(), DataSet::Browse);
    EXPECT_EQ(scalar(QStringLiteral("select qty from t_item where item_id = 1")).toInt(), 5);

    // A duplicate key on insert: still inserting, nothing added.
    ds->append();
    ds->setFieldValue(QStringLiteral("ITEM_ID"), 1);
    // The duplicate key throws and leaves the dataset inserting, with no row added to the list.
    EXPECT_THROW(ds->post(), DbError);
    EXPECT_EQ(ds->state(), DataSet::Insert);
    EXPECT_EQ(ds->rowCount(), 1);
}

TEST_F(DbTest, LocateExactAndCaseInsensitivePrefixBeyondFetchedRows)
{
    // 903 rows while open reads only the first one, so locate has to fetch beyond the rows already
    // read.
    addItems(900);
    exec(QStringLiteral("insert into t_item (item_id, name) values (901, 'Аспирин')"));
    exec(QStringLiteral("insert into t_item (item_id, name) values (902, 'анальгин')"));
    exec(QStringLiteral("insert into t_item (item_id, name) values (903, 'Бинт')"));
    auto ds = items();
    ds->open();
    // Prefix match ignoring case: "АНАЛ" starts "анальгин", item 902; "Аспирин" does not match it.
    EXPECT_TRUE(ds->locate(QStringLiteral("NAME"), QStringLiteral("АНАЛ"), CaseInsensitive | PartialKey));
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 902);
    // The default is exact and case-sensitive, so "бинт" misses "Бинт", and the failed search
    // leaves the current row on item 902.
    EXPECT_FALSE(ds->locate(QStringLiteral("NAME"), QStringLiteral("бинт")));
    EXPECT_EQ(ds->recNo(), 901); // unchanged
    EXPECT_TRUE(ds->locate(QStringLiteral("name"), QStringLiteral("бинт"), CaseInsensitive));
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 903);
    // PartialKey without CaseInsensitive compares case: "АНАЛ" is no prefix of "анальгин".
    EXPECT_FALSE(ds->locate(QStringLiteral("NAME"), QStringLiteral("АНАЛ"), PartialKey));
    // Item 17 lies before the current row and is still found, so locate searches the whole list.
    EXPECT_TRUE(ds->locate(QStringLiteral("ITEM_ID"), 17));
    EXPECT_EQ(ds->fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Товар 000017"));
}

TEST_F(DbTest, DetailFollowsMasterRow)
{
    exec(QStringLiteral("insert into t_head values (1, 'один')"));
    exec(QStringLiteral("insert into t_head values (2, 'два')"));
    exec(QStringLiteral("insert into t_line values (10, 1, 'a')"));
    exec(QStringLiteral("insert into t_line values (11, 1, 'b')"));
    exec(QStringLiteral("insert into t_line values (20, 2, 'c')"));
    DataSet head(*db, *tr), lines(*db, *tr);
    head.setSelectSql(QStringLiteral("select * from t_head order by head_id"));
    // :HEAD_ID takes the master's current value of the field of the same name.
    lines.setSelectSql(QStringLiteral("select * from t_line where head_id = :HEAD_ID order by line_id"));
    lines.setMasterSource(&head);
    // Fetches the whole detail and lists its first column, line_id.
    auto ids = [&] {
        lines.fetchAll();
        QList<int> l;
        for (int r = 0; r < lines.rowCount(); ++r)
            l << lines.value(r, 0).toInt();
        return l;
    };
    head.open();
    // Opening the master does not open a detail that was never opened.
    EXPECT_FALSE(lines.isOpen()); // a closed detail stays closed
    lines.open();
    EXPECT_EQ(ids(), (QList<int>{10, 11}));
    // Moving the master reruns the detail for the new head_id.
    head.next();
    EXPECT_EQ(ids(), (QList<int>{20}));
    // Closing the master closes the detail, and reopening the master reopens it.
    head.close();
    EXPECT_FALSE(lines.isOpen());
    head.open();
    EXPECT_TRUE(lines.isOpen());
    EXPECT_EQ(ids(), (QList<int>{10, 11}));
}

TEST_F(DbTest, StoredProcParamsInDeclarationOrderUnsetIsNull)
{
    StoredProc sp(*db, *tr);
    // Called on a new object before any name is set, and must not throw.
    sp.unprepare();
    sp.setStoredProcName(QStringLiteral("pr_echo"));
    sp.prepare();
    sp.setAllParamsNull();
    // Input and output names come in declaration order, upper-cased.
    EXPECT_EQ(sp.inputNames(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(sp.outputNames(), (QStringList{"R", "N"}));
    // The statement text uses the upper-cased procedure name and one ? per input.
    EXPECT_EQ(sp.statementText(), QStringLiteral("Execute Procedure PR_ECHO ?, ?, ?"));
    // Names match without regard to case; 1.5 passes through numeric(18,2) and reads back as 1.50,
    // while unset B shows as <null>.
    sp.setParam(QStringLiteral("c"), 1.5);
    sp.setParam(QStringLiteral("A"), 5);
    sp.execProc();
    EXPECT_EQ(sp.param(QStringLiteral("R")).toString(), QStringLiteral("5|<null>|1.50"));
    EXPECT_EQ(sp.param(QStringLiteral("n")).toInt(), 7);
    // Clears A and C from the previous call, so only B is set this time.
    sp.setAllParamsNull();
    sp.setParam(QStringLiteral("B"), QStringLiteral("щ"));
    sp.execProc();
    EXPECT_EQ(sp.param(QStringLiteral("R")).toString(), QStringLiteral("<null>|щ|<null>"));
    EXPECT_THROW(sp.setParam(QStringLiteral("X"), 1), DbError);
    // An unknown procedure throws as soon as the name is set.
    EXPECT_THROW(sp.setStoredProcName(QStringLiteral("PR_NONE")), DbError);

    // Through a plain query the outputs come back as the row.
    Query q(*db, *tr);
    // Unset :a and :c are NULL; the outputs are read as fields of the result row.
    q.setSql(QStringLiteral("execute procedure pr_echo :a, :b, :c"));
    q.setParam(QStringLiteral("b"), QStringLiteral("z"));
    q.exec();
    EXPECT_EQ(q.value(QStringLiteral("R")).toString(), QStringLiteral("<null>|z|<null>"));
}

TEST_F(DbTest, ClosingDatabaseReleasesOpenStatements)
{
    addItems(10);
    auto ds = items();
    Query q(*db, *tr);
    q.setSql(QStringLiteral("select * from t_item"));
    q.open();
    ds->open();
    // Closing the database closes the dataset, the query and the transaction that depend on it.
    db->close();
    EXPECT_FALSE(ds->isOpen());
    EXPECT_FALSE(q.isOpen());
    EXPECT_FALSE(tr->isActive());
    db->open();
    ds->open();
    ds->fetchAll();
    // The ten rows from addItems were never committed before the close, so the reopened dataset
    // finds none.
    EXPECT_EQ(ds->rowCount(), 0); // the inserts were never committed
}

// 200,000 rows of twenty columns fetched: how much memory the rows take.
TEST_F(DbTest, LargeResultStaysCompact)
{
    // Reads VmRSS from /proc/self/status, given in kB, and divides by 1024 for MB: "VmRSS:
    // 123456 kB" gives 120; 0 if no such line is found.
    auto rss = [] {
        QFile f(QStringLiteral("/proc/self/status"));
        f.open(QIODevice::ReadOnly);
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
        return 0LL;
    };
    // Eight pairs of columns, an integer i0..i7 and a text s0..s7, plus n, price and dt make 19
    // fields.
    QString cols;
    for (int i = 0; i < 8; ++i)
        cols += QStringLiteral(", n + %1 as i%1, 'Наименование товара ' || n as s%1").arg(i);
    // d yields 0..9; six copies of it used as decimal digits give n from 0 to 999999, of which the
    // first 200000 are taken.
    const QString sql =
        QStringLiteral("with recursive d (x) as (select 0 from rdb$database union all select x + 1 from d where x < 9),"
                       " n (n) as (select a.x + b.x * 10 + c.x * 100 + e.x * 1000 + f.x * 10000 + g.x * 100000"
                       " from d a, d b, d c, d e, d f, d g)"
                       " select first 200000 n, cast(n / 100.0 as numeric(18,2)) as price, current_date as dt%1 from n")
            .arg(cols);
    DataSet ds(*db, *tr);
    ds.setSelectSql(sql);
    const qlonglong before = rss();
    ds.open();
    ds.fetchAll();
    const qlonglong after = rss();
    ASSERT_EQ(ds.rowCount(), 200000);
    EXPECT_EQ(ds.fieldCount(), 19);
    std::cout << "rows RSS growth: " << (after - before) << " MB, total " << after << " MB\n";
    // The limit is on the total resident size after fetching, not only on the growth.
    EXPECT_LT(after, 300);
    EXPECT_EQ(ds.value(199999, QStringLiteral("S7")).toString().left(20), QStringLiteral("Наименование товара "));
}

// Two workstations on one database: a row the other one has changed and not
// yet committed gives a lock conflict at once, never a frozen window.
TEST_F(DbTest, LockConflictFailsAtOnceInsteadOfWaiting)
{
    addItems(1);
    // The row is committed so the second connection sees it and can lock it.
    tr->commitRetaining();
    Database other;
    other.setDatabaseName(path);
    other.setPassword(QStringLiteral("masterkey"));
    other.open();
    Transaction otherTr(other);
    otherTr.start();
    // The other connection changes the row and keeps its transaction open, holding the row lock.
    ExecSQLText(other, otherTr, QStringLiteral("update t_item set qty = 5 where item_id = 1"));

    // With a waiting transaction this call would not come back while the other one stays open.
    try {
        exec(QStringLiteral("update t_item set qty = 6 where item_id = 1"));
        ADD_FAILURE() << "the second update went through a lock";
    } catch (const DbError& e) {
        // The engine message must name the concurrent update.
        EXPECT_TRUE(e.message().contains(QStringLiteral("concurrent"), Qt::CaseInsensitive))
            << e.message().toStdString();
    }
    // Both sides roll back before the second connection closes.
    tr->rollbackRetaining();
    otherTr.rollback();
    other.close();
}

TEST_F(DbTest, OpenedAtAKeyTheRowsBeforeComeInFrontAndTheWholeListComesBack)
{
    addItems(1000);
    auto ds = items();
    // Here open reads 10 rows forward.
    ds->setInitialFetch(10);
    QList<int> countsBefore;
    QObject::connect(ds.get(), &DataSet::aboutToPrependRows, [&](int) { countsBefore << ds->rowCount(); });
    QSignalSpy prepended(ds.get(), &DataSet::rowsPrepended);
    const QString from = QStringLiteral("select * from t_item where item_id >= :key order by item_id");
    const QString before = QStringLiteral("select * from t_item where item_id < :key order by item_id desc");
    // Reads 10 rows from key 900 on (900..909) and 5 rows before it, placed in front in list order
    // (895..899); row 5, item 900, is current, 15 rows in all.
    ds->openAtKey(from, before, {{QStringLiteral("key"), 900}}, 5);
    ASSERT_TRUE(ds->isOpen());
    // selectSql stays the whole-list statement, not either half.
    EXPECT_EQ(ds->selectSql(), items()->selectSql()); // the statement is still the whole list
    EXPECT_EQ(ds->rowCount(), 15);
    EXPECT_EQ(ds->recNo(), 5);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 900);
    EXPECT_EQ(ds->value(0, QStringLiteral("ITEM_ID")).toInt(), 895);
    EXPECT_TRUE(ds->hasRowsBefore());
    EXPECT_FALSE(ds->allFetched());

    // More rows before: in list order in front, the current record stays the same record.
    EXPECT_EQ(ds->fetchBefore(100), 100);
    EXPECT_EQ(countsBefore, QList<int>{15});
    ASSERT_EQ(prepended.count(), 1);
    EXPECT_EQ(prepended.at(0).at(0).toInt(), 100);
    EXPECT_EQ(ds->recNo(), 105);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 900);
    for (int r = 0; r < ds->rowCount(); ++r)
        ASSERT_EQ(ds->value(r, QStringLiteral("ITEM_ID")).toInt(), 795 + r);

    // Moving up past the first row read brings the rows above it.
    ds->setRecNo(0);
    // prior from row 0 reads the rows above it and moves to item 794.
    EXPECT_TRUE(ds->prior());
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 794);

    // Reading everything before and after gives the whole list exactly once.
    while (ds->fetchBefore(300) > 0) {
    }
    ds->fetchAll();
    EXPECT_TRUE(ds->allFetched());
    ASSERT_EQ(ds->rowCount(), 1000);
    for (int r = 0; r < 1000; ++r)
        ASSERT_EQ(ds->value(r, QStringLiteral("ITEM_ID")).toInt(), r + 1);

    // first() and locate() mean the whole list: from the middle they start it again.
    ds->openAtKey(from, before, {{QStringLiteral("key"), 500}});
    EXPECT_EQ(ds->recNo(), 0);
    EXPECT_TRUE(ds->first());
    EXPECT_FALSE(ds->hasRowsBefore());
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 1);
    ds->openAtKey(from, before, {{QStringLiteral("key"), 500}});
    // The search covers the whole list from its start: items 1..9 read "Товар 00000x", so the
    // first with prefix "товар 00001" is item 10.
    EXPECT_TRUE(ds->locate(QStringLiteral("NAME"), QStringLiteral("товар 00001"), CaseInsensitive | PartialKey));
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 10);

    // A key past the end: nothing from it, everything before it.
    ds->openAtKey(from, before, {{QStringLiteral("key"), 5000}}, 3);
    EXPECT_EQ(ds->rowCount(), 3);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 1000);
    EXPECT_TRUE(ds->hasRowsBefore());

    // The two halves must have the same columns, and a refused open leaves the list as it was.
    EXPECT_THROW(ds->openAtKey(from,
                               QStringLiteral("select item_id from t_item where item_id < :key order by item_id desc"),
                               {{QStringLiteral("key"), 10}}),
                 DbError);
    EXPECT_TRUE(ds->isOpen());
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 1000);
    // A plain open is the whole list from its start again.
    ds->close();
    // A plain open reads from the start with no rows before.
    ds->open();
    EXPECT_FALSE(ds->hasRowsBefore());
    EXPECT_EQ(ds->fieldValue(QStringLiteral("ITEM_ID")).toInt(), 1);
}
