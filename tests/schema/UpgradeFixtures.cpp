/*
 * Builds fixture databases from the schema scripts under one fixtures/<schema>/ folder, run in
 * file-name order, followed by the shared data.sql, and turns a database's catalogue and contents
 * into sorted text so two databases can be compared. OpenedDatabase is the handle every helper
 * shares: it opens the file and starts one transaction that rows, lines, value and exec all run
 * in. RunScript instead commits after each statement and restarts that transaction. Metadata
 * yields one prefixed line per catalogue object, with engine-generated names masked. Rows and
 * RowsLike yield each table's rows plus generator values, and Difference reports the lines one
 * side lacks.
 */
#include "tests/schema/UpgradeFixtures.h"

#include "platform/db/Query.h"
#include "schema/Schema.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zelvo::test {

namespace {

// Each statement gets its own commit, so a statement's changes are committed before the next one
// runs. ensureStarted reopens the transaction that the previous commit ended. If ExecSQLText
// throws, the script stops, and every statement before it stays committed.
void RunScript(OpenedDatabase& o, const QString& text)
{
    for (const QString& sql : schema::SplitScript(text)) {
        o.tr->ensureStarted();
        db::ExecSQLText(o.db, *o.tr, sql);
        o.tr->commit();
    }
}

// name may contain a subfolder, as in "schema/01.sql", because it is simply appended to the
// compile-time ZELVO_UPGRADE_FIXTURES directory. A file that cannot be opened throws runtime_error
// with the name. The content is decoded as UTF-8.
QString ReadFixture(const QString& name)
{
    QFile f(QStringLiteral(ZELVO_UPGRADE_FIXTURES) + u'/' + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + name.toStdString());
    return QString::fromUtf8(f.readAll());
}

// User relations are those whose system flag is null or zero. RDB$RELATIONS lists views as well as
// tables, so views come back too. TRIM removes the blank padding of the fixed-width name column,
// and the names come back sorted.
QStringList UserTables(OpenedDatabase& o)
{
    QStringList out;
    for (const QStringList& r : o.rows(u"SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE "
                                       u"COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"_s))
        out << r[0];
    return out;
}

// table is pasted between quotes into the query text, so it must be the exact stored upper-case
// name. An unknown name yields an empty list. RDB$FIELD_POSITION gives the declared column order,
// which RowsOf then uses as its select list.
QStringList Columns(OpenedDatabase& o, const QString& table)
{
    QStringList out;
    for (const QStringList& r : o.rows(u"SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE "
                                       u"RDB$RELATION_NAME = '"_s +
                                       table + u"' ORDER BY RDB$FIELD_POSITION"_s))
        out << r[0];
    return out;
}

QMap<QString, QStringList> RowsOf(OpenedDatabase& o, const QMap<QString, QStringList>& columns)
{
    QMap<QString, QStringList> out;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        QStringList lines;
        // Columns are selected in the listed order and each row becomes one line joined with " |
        // ", for example "7 | K-1 | 10.5".
        for (const QStringList& r : o.rows(u"SELECT "_s + it.value().join(u", "_s) + u" FROM "_s + it.key()))
            lines << r.join(u" | "_s);
        // Sorting makes the comparison independent of the order in which the engine returns rows.
        lines.sort();
        out[it.key()] = lines;
    }
    QStringList gens = o.lines(u"generator"_s, u"SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE "
                                               u"COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"_s);
    QStringList values;
    for (const QString& g : gens) {
        const QString name = g.section(u": "_s, 1);
        // GEN_ID with a step of 0 reads the current value without advancing it. For example,
        // "generator: GE_REPORT_ID" becomes "GE_REPORT_ID = 5" when the generator stands at 5.
        values << name + u" = "_s + o.rows(u"SELECT GEN_ID("_s + name + u", 0) FROM RDB$DATABASE"_s)[0][0];
    }
    // The generator values are stored under the reserved key GENERATORS alongside the table
    // entries.
    out[u"GENERATORS"_s] = values;
    return out;
}

} // namespace

// Only the database path and the same fixed password OpenedDatabase uses are set; every other
// ServiceTarget field keeps its default.
db::ServiceTarget LocalTarget(const QString& path)
{
    db::ServiceTarget t;
    t.database = path;
    t.password = u"masterkey"_s;
    return t;
}

// The transaction is started here and stays open for the object's lifetime. None of the member
// helpers commit it; only RunScript commits and restarts it.
OpenedDatabase::OpenedDatabase(const QString& path)
{
    db.setDatabaseName(path);
    db.setPassword(u"masterkey"_s);
    db.open();
    tr = std::make_unique<db::Transaction>(db);
    tr->start();
}

// Every value is rendered as text. NULL becomes "<null>", so it differs from an empty string. Byte
// arrays become hex via toHex, so bytes 0x0A 0xFF read "0aff". Everything else is trimmed, so CHAR
// padding does not affect comparisons.
QList<QStringList> OpenedDatabase::rows(const QString& sql)
{
    db::Query q(db, *tr);
    q.setSql(sql);
    QList<QStringList> out;
    for (q.open(); !q.eof(); q.next()) {
        QStringList row;
        for (int c = 0; c < q.fieldCount(); ++c) {
            const QVariant v = q.value(c);
            row << (v.isNull()                            ? u"<null>"_s
                    : v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                                                          : v.toString().trimmed());
        }
        out << row;
    }
    q.close();
    return out;
}

// With prefix "index" and the row {"(engine)", "T_PRICE", "1"}, the result is "index: (engine) |
// T_PRICE | 1".
QStringList OpenedDatabase::lines(const QString& prefix, const QString& sql)
{
    QStringList out;
    for (const QStringList& r : rows(sql))
        out << prefix + u": "_s + r.join(u" | "_s);
    return out;
}

QVariant OpenedDatabase::value(const QString& sql)
{
    return db::SelectValue(db, *tr, sql);
}

// The statement runs in the shared transaction and is not committed here.
void OpenedDatabase::exec(const QString& sql)
{
    db::ExecSQLText(db, *tr, sql);
}

// createDatabase makes the file as SYSDBA. The scripts then run in QDir::Name order, so file-name
// prefixes decide the order. An empty or missing schema folder throws before data.sql, which sits
// at the fixtures root and is shared by every schema.
void MakeFixtureDatabase(const QString& path, const QString& schemaName)
{
    db::Database::createDatabase(path, u"SYSDBA"_s, u"masterkey"_s);
    OpenedDatabase o(path);
    const QStringList files = QDir(QStringLiteral(ZELVO_UPGRADE_FIXTURES) + u'/' + schemaName)
                                  .entryList({u"*.sql"_s}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        throw std::runtime_error("no fixture scripts for " + schemaName.toStdString());
    for (const QString& f : files)
        RunScript(o, ReadFixture(schemaName + u'/' + f));
    RunScript(o, ReadFixture(u"data.sql"_s));
}

// Each query keeps only user objects. The final sort makes the list independent of catalogue
// order, so Difference between two databases shows only real changes.
QStringList Metadata(const QString& path)
{
    OpenedDatabase o(path);
    QStringList m;
    m << o.lines(u"relation"_s, u"SELECT TRIM(RDB$RELATION_NAME), COALESCE(RDB$RELATION_TYPE, 0) FROM RDB$RELATIONS "
                                u"WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"_s);
    m << o.lines(
        u"field"_s,
        // A restore writes 0 where the engine left NULL: the same to every reader.
        u"SELECT TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME), RF.RDB$FIELD_POSITION, F.RDB$FIELD_TYPE, "
        u"COALESCE(F.RDB$FIELD_SUB_TYPE, 0), F.RDB$FIELD_LENGTH, COALESCE(F.RDB$FIELD_SCALE, 0), "
        u"COALESCE(F.RDB$FIELD_PRECISION, 0), COALESCE(F.RDB$CHARACTER_LENGTH, 0), "
        u"COALESCE(F.RDB$CHARACTER_SET_ID, 0), COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0), "
        u"CAST(COALESCE(RF.RDB$DEFAULT_SOURCE, F.RDB$DEFAULT_SOURCE) AS VARCHAR(200)) "
        u"FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        u"WHERE COALESCE(RF.RDB$SYSTEM_FLAG, 0) = 0"_s);
    // Names the engine makes up (RDB$PRIMARY12) differ between databases; what they index does not.
    m << o.lines(u"index"_s,
                 u"SELECT IIF(I.RDB$INDEX_NAME STARTING WITH 'RDB$', '(engine)', TRIM(I.RDB$INDEX_NAME)), "
                 u"TRIM(I.RDB$RELATION_NAME), COALESCE(I.RDB$UNIQUE_FLAG, 0), COALESCE(I.RDB$INDEX_TYPE, 0), "
                 u"COALESCE(I.RDB$INDEX_INACTIVE, 0), TRIM(I.RDB$FOREIGN_KEY), "
                 u"(SELECT LIST(TRIM(S.RDB$FIELD_NAME)) FROM (SELECT S2.RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS S2 "
                 u"WHERE S2.RDB$INDEX_NAME = I.RDB$INDEX_NAME ORDER BY S2.RDB$FIELD_POSITION) S) "
                 u"FROM RDB$INDICES I WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0"_s);
    // Constraint names starting with INTEG_ and index names starting with RDB$ are made by the
    // engine, so both are masked as "(engine)". This table is filtered by the RDB$, MON$ and SEC$
    // relation-name prefixes rather than by a system flag.
    m << o.lines(u"constraint"_s,
                 u"SELECT IIF(RDB$CONSTRAINT_NAME STARTING WITH 'INTEG_', '(engine)', TRIM(RDB$CONSTRAINT_NAME)), "
                 u"TRIM(RDB$CONSTRAINT_TYPE), TRIM(RDB$RELATION_NAME), "
                 u"IIF(RDB$INDEX_NAME STARTING WITH 'RDB$', '(engine)', TRIM(RDB$INDEX_NAME)) "
                 u"FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME NOT STARTING WITH 'RDB$' "
                 u"AND RDB$RELATION_NAME NOT STARTING WITH 'MON$' AND RDB$RELATION_NAME NOT STARTING WITH 'SEC$'"_s);
    // Trigger and procedure sources are cast to VARCHAR(8000) so the text blob compares as a plain
    // string.
    m << o.lines(u"trigger"_s, u"SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
                               u"RDB$TRIGGER_SEQUENCE, COALESCE(RDB$TRIGGER_INACTIVE, 0), "
                               u"TRIM(CAST(RDB$TRIGGER_SOURCE AS VARCHAR(8000))) FROM RDB$TRIGGERS "
                               u"WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"_s);
    m << o.lines(u"procedure"_s, u"SELECT TRIM(RDB$PROCEDURE_NAME), COALESCE(RDB$PROCEDURE_TYPE, 0), "
                                 u"TRIM(CAST(RDB$PROCEDURE_SOURCE AS VARCHAR(8000))) FROM RDB$PROCEDURES "
                                 u"WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"_s);
    m << o.lines(u"parameter"_s,
                 u"SELECT TRIM(P.RDB$PROCEDURE_NAME), TRIM(P.RDB$PARAMETER_NAME), P.RDB$PARAMETER_TYPE, "
                 u"P.RDB$PARAMETER_NUMBER, F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH, F.RDB$FIELD_SCALE "
                 u"FROM RDB$PROCEDURE_PARAMETERS P JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE "
                 u"WHERE COALESCE(P.RDB$SYSTEM_FLAG, 0) = 0"_s);
    m << o.lines(u"generator"_s, u"SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
                                 u"WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"_s);
    m << o.lines(u"exception"_s, u"SELECT TRIM(RDB$EXCEPTION_NAME), TRIM(RDB$MESSAGE) FROM RDB$EXCEPTIONS "
                                 u"WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"_s);
    m << o.lines(u"function"_s, u"SELECT TRIM(RDB$FUNCTION_NAME), TRIM(RDB$MODULE_NAME), TRIM(RDB$ENTRYPOINT), "
                                u"RDB$RETURN_ARGUMENT FROM RDB$FUNCTIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"_s);
    // Arguments have no system-flag filter of their own, so they are limited to functions that
    // pass the user-function filter above.
    m << o.lines(u"function argument"_s,
                 u"SELECT TRIM(RDB$FUNCTION_NAME), RDB$ARGUMENT_POSITION, RDB$MECHANISM, RDB$FIELD_TYPE, "
                 u"RDB$FIELD_LENGTH, RDB$CHARACTER_SET_ID FROM RDB$FUNCTION_ARGUMENTS "
                 u"WHERE RDB$FUNCTION_NAME IN (SELECT RDB$FUNCTION_NAME FROM RDB$FUNCTIONS "
                 u"WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0)"_s);
    // Grants use the same relation-name prefix filter as constraints, so privileges on system
    // objects are left out.
    m << o.lines(u"grant"_s,
                 u"SELECT TRIM(RDB$USER), TRIM(RDB$GRANTOR), TRIM(RDB$PRIVILEGE), COALESCE(RDB$GRANT_OPTION, 0), "
                 u"TRIM(RDB$RELATION_NAME), TRIM(RDB$FIELD_NAME), RDB$USER_TYPE, RDB$OBJECT_TYPE "
                 u"FROM RDB$USER_PRIVILEGES WHERE RDB$RELATION_NAME NOT STARTING WITH 'RDB$' "
                 u"AND RDB$RELATION_NAME NOT STARTING WITH 'MON$' "
                 u"AND RDB$RELATION_NAME NOT STARTING WITH 'SEC$'"_s);
    // The sort interleaves all categories alphabetically by prefix, as in "constraint: ..." before
    // "field: ...".
    m.sort();
    return m;
}

// Membership is checked with contains, so repeated lines are not counted. A line present twice in
// a and once in b yields nothing. For a = {x, y} and b = {y, z}, the result is {"- x", "+ z"}.
QStringList Difference(const QStringList& a, const QStringList& b)
{
    QStringList out;
    for (const QString& line : a)
        if (!b.contains(line))
            out << u"- "_s + line;
    for (const QString& line : b)
        if (!a.contains(line))
            out << u"+ "_s + line;
    return out;
}

// The table and column lists are read from the same database whose rows are returned.
QMap<QString, QStringList> Rows(const QString& path)
{
    OpenedDatabase o(path);
    QMap<QString, QStringList> columns;
    for (const QString& t : UserTables(o))
        columns[t] = Columns(o, t);
    return RowsOf(o, columns);
}

// The inner block destroys old's connection before path is opened. Columns that exist only in path
// are not read, so rows compare against what before held.
QMap<QString, QStringList> RowsLike(const QString& path, const QString& before)
{
    QMap<QString, QStringList> columns;
    {
        OpenedDatabase old(before);
        for (const QString& t : UserTables(old))
            columns[t] = Columns(old, t);
    }
    OpenedDatabase o(path);
    return RowsOf(o, columns);
}

} // namespace zelvo::test
