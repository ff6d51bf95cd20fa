// The ODBC connection on a real driver and database: SQLite's ODBC driver with a data source
// defined in a private ODBC configuration. The warehouse schema "organiz" is an attached
// database file, so the warehouse's own read-back statement runs word for word; the package
// calls, which only Oracle understands, have plain inserts in their place.
#include "platform/warehouse/Warehouse.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace zelvo::warehouse;

namespace {

// Absolute path of the SQLite ODBC driver in the x86_64 multiarch library layout; SetUp fails the
// test when the file is absent.
const char* const kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// Each test gets a fresh temporary directory holding its own ODBC driver and data source files, so
// no system-wide ODBC configuration is read or changed.
class OdbcTest : public ::testing::Test {
protected:
    // Registers the driver as SQLite3 and a data source named warehouse backed by main.db.
    // ODBCSYSINI and ODBCINI then point the driver manager at these files; they are set after the
    // files are written and before any connection is made.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFile::exists(QString::fromLatin1(kDriver))) << "libsqliteodbc is not installed";
        writeFile(QStringLiteral("odbcinst.ini"),
                  QStringLiteral("[SQLite3]\nDriver=%1\n").arg(QString::fromLatin1(kDriver)));
        writeFile(QStringLiteral("odbc.ini"), QStringLiteral("[warehouse]\nDriver=SQLite3\nDatabase=%1\n")
                                                  .arg(m_dir.filePath(QStringLiteral("main.db"))));
        qputenv("ODBCSYSINI", m_dir.path().toLocal8Bit());
        qputenv("ODBCINI", m_dir.filePath(QStringLiteral("odbc.ini")).toLocal8Bit());
    }

    // The QFile closes when it leaves scope, flushing the text. An ASSERT failure here returns
    // only from this helper, not from SetUp.
    void writeFile(const QString& name, const QString& text)
    {
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    // A connection with the warehouse schema attached and its head table made.
    std::unique_ptr<Connection> warehouse()
    {
        auto c = CreateOdbcConnection();
        // The password contains ; and }, which have special meaning in ODBC connection strings, so
        // the login must pass it through whatever connection string is built from it.
        c->setLogin(QStringLiteral("warehouse"), QStringLiteral("sklad"), QStringLiteral("pa;ss}word"));
        // Attaches organiz.db under the name organiz, so the organiz.t_... names resolve; the file
        // path is bound as the :file marker.
        c->execute(QStringLiteral("attach database :file as organiz"),
                   {{QStringLiteral("file"), m_dir.filePath(QStringLiteral("organiz.db"))}});
        // "if not exists" because two connections in the same test attach the same file and both
        // run this.
        c->execute(QStringLiteral("create table if not exists organiz.t_external_income_head ("
                                  "EXT_INCOME_HEAD_ID integer primary key, EXT_HEAD_NUMBER varchar(50), "
                                  "EXT_HEAD_DATE timestamp, EXT_HEAD_SUMMA_NDS double precision, "
                                  "EXT_COMMENT varchar(100), PARTNER_CODE varchar(150))"),
                   {});
        return c;
    }

    QTemporaryDir m_dir;
};

TEST(PositionalSql, NamedMarkersBecomeQuestionMarksOutsideQuotesAndComments)
{
    QStringList names;
    const QString sql =
        PositionalSql(QStringLiteral("begin p(:A, 100, ':not', \"x:y\", :b_2, :A); end; -- :c\n/* :d */ :e"), &names);
    EXPECT_EQ(sql, QStringLiteral("begin p(?, 100, ':not', \"x:y\", ?, ?); end; -- :c\n/* :d */ ?"));
    EXPECT_EQ(names,
              QStringList({QStringLiteral("A"), QStringLiteral("b_2"), QStringLiteral("A"), QStringLiteral("e")}));
}

TEST(DecimalText, FifteenSignificantDigitsInPlainForm)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {79.12, "79.12"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {351.64, "351.64"},
        {0.1 + 0.2, "0.3"},
        {0.0, "0"},
        {-2.5, "-2.5"},
        {10.0, "10"},
        {1e-7, "0.0000001"},
        {123456789012345678.0, "123456789012346000"},
        {1234.56789012345678, "1234.56789012346"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecimalText(c.value), QString::fromLatin1(c.text)) << c.text;
    // NaN has no decimal form and must throw.
    EXPECT_THROW(DecimalText(std::nan("")), WarehouseError);
}

TEST_F(OdbcTest, ValuesOfEveryKindArriveAsBound)
{
    auto c = warehouse();
    ASSERT_TRUE(c);
    // The zero point of OLE Automation date values, at midnight; it must come back unchanged after
    // binding.
    const QDateTime zeroDate(QDate(1899, 12, 30), QTime(0, 0));
    // The marker :SUM differs from its column name: markers are matched by name to the bound map,
    // not to columns.
    c->execute(QStringLiteral("insert into organiz.t_external_income_head (EXT_INCOME_HEAD_ID, EXT_HEAD_NUMBER, "
                              "EXT_HEAD_DATE, EXT_HEAD_SUMMA_NDS, EXT_COMMENT, PARTNER_CODE) "
                              "values (:EXT_INCOME_HEAD_ID, :EXT_HEAD_NUMBER, :EXT_HEAD_DATE, :SUM, :EXT_COMMENT, "
                              ":PARTNER_CODE)"),
               {{QStringLiteral("EXT_INCOME_HEAD_ID"), qlonglong(7)},
                {QStringLiteral("EXT_HEAD_NUMBER"), QStringLiteral("Накладная № 15/А")},
                {QStringLiteral("EXT_HEAD_DATE"), zeroDate},
                {QStringLiteral("SUM"), 1234.56789012345},
                {QStringLiteral("EXT_COMMENT"), QVariant()},
                {QStringLiteral("PARTNER_CODE"), QStringLiteral("42")}});

    // Here the key is bound as an int, while the insert bound it as a qlonglong.
    const QVariantMap row = c->selectRow(
        QStringLiteral("select * from organiz.t_external_income_head WHERE EXT_INCOME_HEAD_ID = :EXT_INCOME_HEAD_ID"),
        {{QStringLiteral("EXT_INCOME_HEAD_ID"), 7}});
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row.value(QStringLiteral("EXT_INCOME_HEAD_ID")).toLongLong(), 7);
    EXPECT_EQ(row.value(QStringLiteral("EXT_HEAD_NUMBER")).toString(), QStringLiteral("Накладная № 15/А"));
    EXPECT_EQ(row.value(QStringLiteral("EXT_HEAD_DATE")).toDateTime(), zeroDate);
    EXPECT_DOUBLE_EQ(row.value(QStringLiteral("EXT_HEAD_SUMMA_NDS")).toDouble(), 1234.56789012345);
    EXPECT_TRUE(row.value(QStringLiteral("EXT_COMMENT")).isNull());
    EXPECT_EQ(row.value(QStringLiteral("PARTNER_CODE")).toString(), QStringLiteral("42"));

    // No matching row gives an empty map, not an error.
    EXPECT_TRUE(
        c->selectRow(QStringLiteral("select * from organiz.t_external_income_head where EXT_INCOME_HEAD_ID = 8"), {})
            .isEmpty());

    // A decimal keeps its digits where the column keeps them as text.
    c->execute(QStringLiteral("insert into organiz.t_external_income_head (EXT_INCOME_HEAD_ID, EXT_COMMENT) values "
                              "(9, :D)"),
               {{QStringLiteral("D"), QVariant::fromValue(Decimal{QStringLiteral("79.12")})}});
    // A Decimal bound to a varchar column must arrive as the exact text "79.12".
    EXPECT_EQ(c->selectRow(QStringLiteral("select EXT_COMMENT from organiz.t_external_income_head where "
                                          "EXT_INCOME_HEAD_ID = 9"),
                           {})
                  .value(QStringLiteral("EXT_COMMENT"))
                  .toString(),
              QStringLiteral("79.12"));
}

// The writer never commits. A second connection counting one row shows that each statement was
// committed as it ran.
TEST_F(OdbcTest, EachStatementIsCommittedOnItsOwn)
{
    auto writer = warehouse();
    ASSERT_TRUE(writer);
    writer->execute(QStringLiteral("insert into organiz.t_external_income_head (EXT_INCOME_HEAD_ID) values (1)"), {});
    // Another connection sees the row while the first one stays open and issued no commit.
    auto reader = warehouse();
    ASSERT_TRUE(reader);
    const QVariantMap row =
        reader->selectRow(QStringLiteral("select count(*) as N from organiz.t_external_income_head"), {});
    EXPECT_EQ(row.value(QStringLiteral("N")).toInt(), 1);
}

TEST_F(OdbcTest, FailuresCarryTheDriversText)
{
    struct Case {
        const char* dsn;
        const char* sql;
        const char* expected;
        WarehouseError::Kind kind;
    };
    // An unknown or empty DSN must give NoDataSource. Statements the database rejects must give
    // Refused, including a block call SQLite cannot parse.
    const Case cases[] = {
        {"nowhere", "select 1", "Data source name not found", WarehouseError::Kind::NoDataSource},
        {"", "select 1", "Data source name not found", WarehouseError::Kind::NoDataSource},
        {"warehouse", "select * from organiz.t_missing", "no such table", WarehouseError::Kind::Refused},
        {"warehouse", "begin organiz.pk_external.ins_ext_head(:X); end;", "syntax error",
         WarehouseError::Kind::Refused},
    };
    for (const Case& k : cases) {
        auto c = CreateOdbcConnection();
        // Empty user and password: for these cases only the DSN matters.
        c->setLogin(QString::fromLatin1(k.dsn), QString(), QString());
        try {
            c->selectRow(QString::fromLatin1(k.sql), {{QStringLiteral("X"), 1}});
            ADD_FAILURE() << k.sql << ": no error";
        } catch (const WarehouseError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(k.expected), Qt::CaseInsensitive))
                << k.sql << ": " << e.message().toStdString();
            EXPECT_EQ(e.kind(), k.kind) << k.dsn << ": " << k.sql;
        }
    }
}

TEST_F(OdbcTest, AStatementWithoutAValueForAMarkerIsRefused)
{
    auto c = warehouse();
    ASSERT_TRUE(c);
    // An empty map leaves :EXT_INCOME_HEAD_ID with no value; this must throw a WarehouseError
    // rather than insert the row.
    EXPECT_THROW(c->execute(QStringLiteral("insert into organiz.t_external_income_head (EXT_INCOME_HEAD_ID) values "
                                           "(:EXT_INCOME_HEAD_ID)"),
                            {}),
                 WarehouseError);
}

} // namespace
