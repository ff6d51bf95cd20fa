/*
 * Finds which schema version a database has and brings it up to the newest. UpgradeSteps lists
 * numbered steps. RunUpgradeSteps runs those above a starting version, passing each one a
 * StepContext that holds the shared connection, transaction and progress callback, and records the
 * version after each step. ReadSchemaVersion reads the recorded version, or for a database without
 * one infers the first release or an earlier build from tables, an index and a column. The first
 * step checks each statement of the first release's scripts against the catalogue instead of
 * running it blindly; later steps run one compiled-in script each.
 */
#include "schema/Upgrade.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "schema/Schema.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

// Registers the compiled-in scripts before any resource path in this file is opened.
static void initUpgradeResources()
{
    Q_INIT_RESOURCE(schema);
}

namespace zelvo::schema {

namespace {

// A missing script throws SchemaVersionError with its file name rather than a database error.
QStringList ScriptStatements(const QString& resourceDir, const QString& fileName)
{
    initUpgradeResources();
    QFile f(resourceDir + u'/' + fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw SchemaVersionError(u"Нет встроенного сценария схемы: %1"_s.arg(fileName));
    return SplitScript(QString::fromUtf8(f.readAll()));
}

// Every .sql file of the folder in name order; an empty folder gives no statements.
QStringList DirectoryStatements(const QString& resourceDir)
{
    initUpgradeResources();
    QStringList out;
    const QStringList files = QDir(resourceDir).entryList({u"*.sql"_s}, QDir::Files, QDir::Name);
    for (const QString& name : files)
        out += ScriptStatements(resourceDir, name);
    return out;
}

// Each statement is committed on its own, so a failure rolls back only that statement; the ones
// before it stay in the database.
void Exec(StepContext& c, const QString& sql)
{
    c.tr.ensureStarted();
    try {
        db::ExecSQLText(c.db, c.tr, sql);
        c.tr.commit();
    } catch (const db::DbError& e) {
        if (c.tr.isActive())
            c.tr.rollback();
        throw db::DbError(e.message() + u"\n--- in statement:\n"_s + sql.left(400), e.sqlCode(), e.gdsCode());
    }
}

// The callers select the constant 1, so a non-null result means a matching catalogue row was
// found.
bool Exists(StepContext& c, const QString& sql, const QVariantMap& params)
{
    c.tr.ensureStarted();
    return !db::SelectValue(c.db, c.tr, sql, params).isNull();
}

// The name is compared exactly as passed; callers pass names in upper case, the form in which
// unquoted Firebird names are stored.
bool HasRelation(db::Database& db, db::Transaction& tr, const QString& name)
{
    tr.ensureStarted();
    return !db::SelectValue(db, tr, u"SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :N"_s, {{u"N"_s, name}})
                .isNull();
}

bool HasField(db::Database& db, db::Transaction& tr, const QString& relation, const QString& field)
{
    tr.ensureStarted();
    return !db::SelectValue(db, tr,
                            u"SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :R AND RDB$FIELD_NAME = :F"_s,
                            {{u"R"_s, relation}, {u"F"_s, field}})
                .isNull();
}

bool HasIndex(db::Database& db, db::Transaction& tr, const QString& name)
{
    tr.ensureStarted();
    return !db::SelectValue(db, tr, u"SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = :N"_s, {{u"N"_s, name}})
                .isNull();
}

// The index as "RELATION|DESC|UNIQUE|COL,COL", to tell an index an earlier
// build made differently from the one wanted.
QString IndexShape(StepContext& c, const QString& name)
{
    // Each row carries the same head, so only the last one is kept; the columns are gathered in
    // segment order. For a descending, non-unique index on T over A and B this gives "T|1|0|A,B".
    c.tr.ensureStarted();
    db::Query q(c.db, c.tr);
    q.setSql(u"SELECT TRIM(I.RDB$RELATION_NAME), COALESCE(I.RDB$INDEX_TYPE, 0), COALESCE(I.RDB$UNIQUE_FLAG, 0), "
             u"TRIM(S.RDB$FIELD_NAME) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = "
             u"I.RDB$INDEX_NAME WHERE I.RDB$INDEX_NAME = :N ORDER BY S.RDB$FIELD_POSITION"_s);
    q.setParam(u"N"_s, name);
    QString head;
    QStringList cols;
    for (q.open(); !q.eof(); q.next()) {
        head = q.value(0).toString() + u'|' + q.value(1).toString() + u'|' + q.value(2).toString();
        cols << q.value(3).toString();
    }
    q.close();
    return head + u'|' + cols.join(u',');
}

QString StripComments(QString s)
{
    // The lazy match removes each block comment separately instead of everything between the first
    // and last one.
    static const QRegularExpression block(u"/\\*.*?\\*/"_s, QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression line(u"--[^\n]*"_s);
    return s.remove(block).remove(line);
}

// Top-level comma-separated parts of a table body.
QStringList SplitTableBody(const QString& body)
{
    // Depth keeps commas inside parentheses from splitting, so "ID INTEGER, P NUMERIC(15,2),
    // PRIMARY KEY (ID)" gives three parts.
    QStringList parts;
    int depth = 0;
    QString cur;
    for (const QChar ch : body) {
        if (ch == u'(')
            ++depth;
        else if (ch == u')')
            --depth;
        if (ch == u',' && depth == 0) {
            parts << cur.simplified();
            cur.clear();
        } else {
            cur += ch;
        }
    }
    // A trailing comma or an empty body adds no empty part.
    if (!cur.simplified().isEmpty())
        parts << cur.simplified();
    return parts;
}

// Brings whatever an earlier build made to the first release's schema: builds
// before the first release changed the schema many times on one day and none of
// them recorded what it had, so each object of the first release is compared
// with what is there. Tables and columns that are missing are added, indexes
// made differently are made again, code (triggers, procedures, exceptions) is
// replaced, and the rows a script adds go only into a table made here.
void BringToFirstRelease(StepContext& c)
{
    // The greedy body reaches the last ")" and may span several lines, so nested parentheses stay
    // inside it.
    static const QRegularExpression createTable(u"^CREATE\\s+TABLE\\s+(\\w+)\\s*\\((.*)\\)\\s*$"_s,
                                                QRegularExpression::DotMatchesEverythingOption |
                                                    QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression alterAdd(u"^ALTER\\s+TABLE\\s+(\\w+)\\s+ADD\\s+(\\w+)\\s"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression createIndex(
        u"^CREATE\\s+(UNIQUE\\s+)?(ASC\\w*\\s+|DESC\\w*\\s+)?INDEX\\s+(\\w+)\\s+ON\\s+(\\w+)\\s*\\(([^)]*)\\)"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression createCode(u"^CREATE\\s+(TRIGGER|PROCEDURE|EXCEPTION)\\s"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression createGenerator(u"^CREATE\\s+(GENERATOR|SEQUENCE)\\s+(\\w+)"_s,
                                                    QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression declareFunction(u"^DECLARE\\s+EXTERNAL\\s+FUNCTION\\s+(\\w+)"_s,
                                                    QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression insertInto(u"^INSERT\\s+INTO\\s+(\\w+)"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    // First words of table-level constraints; a part starting with one of them is not a column and
    // is never added.
    static const QSet<QString> notColumns{u"CONSTRAINT"_s, u"PRIMARY"_s, u"UNIQUE"_s, u"FOREIGN"_s, u"CHECK"_s};

    // Tables created by this step; only they receive the script's INSERT rows, so rows are not
    // added a second time to a table that already has data.
    QSet<QString> madeHere;
    for (const QString& sql : DirectoryStatements(u":/schema_release1"_s)) {
        if (auto mt = createTable.match(sql); mt.hasMatch()) {
            const QString table = mt.captured(1).toUpper();
            if (!HasRelation(c.db, c.tr, table)) {
                Exec(c, sql);
                madeHere.insert(table);
                continue;
            }
            // The first word of each part is the column name; a missing column is added with the
            // whole part as its definition, for example "ALTER TABLE X ADD NOTE VARCHAR(100)".
            for (const QString& part : SplitTableBody(StripComments(mt.captured(2)))) {
                const QString column = part.section(u' ', 0, 0).toUpper();
                if (!notColumns.contains(column) && !HasField(c.db, c.tr, table, column))
                    Exec(c, u"ALTER TABLE "_s + table + u" ADD "_s + part);
            }
        } else if (auto ma = alterAdd.match(sql); ma.hasMatch()) {
            if (!HasField(c.db, c.tr, ma.captured(1).toUpper(), ma.captured(2).toUpper()))
                Exec(c, sql);
        } else if (auto mi = createIndex.match(sql); mi.hasMatch()) {
            const QString name = mi.captured(3).toUpper();
            if (HasIndex(c.db, c.tr, name)) {
                QStringList cols;
                for (const QString& col : mi.captured(5).split(u','))
                    cols << col.trimmed().toUpper();
                // Built in the same form as IndexShape. For example, "CREATE UNIQUE DESC INDEX I
                // ON T (A, B)" gives "T|1|1|A,B".
                const QString wanted = mi.captured(4).toUpper() + u'|' +
                                       (mi.captured(2).trimmed().toUpper().startsWith(u"DESC"_s) ? u"1"_s : u"0"_s) +
                                       u'|' + (mi.captured(1).isEmpty() ? u"0"_s : u"1"_s) + u'|' + cols.join(u',');
                if (IndexShape(c, name) == wanted)
                    continue;
                // Drop and create again when the shape differs; a missing index goes straight to
                // the create.
                Exec(c, u"DROP INDEX "_s + name);
            }
            Exec(c, sql);
        } else if (auto mc = createCode.match(sql); mc.hasMatch()) {
            // "CREATE TRIGGER X ..." becomes "CREATE OR ALTER TRIGGER X ...", which replaces the
            // code whether or not it already exists.
            Exec(c, u"CREATE OR ALTER "_s + sql.mid(mc.capturedStart(1)));
        } else if (auto mg = createGenerator.match(sql); mg.hasMatch()) {
            if (!Exists(c, u"SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = :N"_s,
                        {{u"N"_s, mg.captured(2).toUpper()}}))
                Exec(c, sql);
        } else if (auto mf = declareFunction.match(sql); mf.hasMatch()) {
            if (!Exists(c, u"SELECT 1 FROM RDB$FUNCTIONS WHERE RDB$FUNCTION_NAME = :N"_s,
                        {{u"N"_s, mf.captured(1).toUpper()}}))
                Exec(c, sql);
        } else if (auto mn = insertInto.match(sql); mn.hasMatch()) {
            if (madeHere.contains(mn.captured(1).toUpper()))
                Exec(c, sql);
        } else {
            // Any other kind of statement stops the step instead of being skipped without notice.
            throw SchemaVersionError(u"Неизвестная инструкция схемы первого выпуска:\n"_s + sql.left(200));
        }
    }

    // The stored discounted price: the trigger computes it on every write of a
    // line, so touching each line fills it. In slices, so a million lines
    // neither hold one huge transaction nor leave the user without progress.
    // The two name and price indexes are built once afterwards in one sorted
    // pass: kept up line by line, their random inserts made a 200,000-line
    // list take over ten minutes.
    static const QStringList kRebuilt{u"IX_PRICE_NAME_SKIDKA"_s, u"IX_PRICE_NAME_SKIDKA_DESC"_s};
    for (const QString& index : kRebuilt)
        Exec(c, u"ALTER INDEX "_s + index + u" INACTIVE"_s);
    c.tr.ensureStarted();
    // MIN and MAX of an empty table are null and read as 0; the check on total in the loop keeps
    // it from running then.
    const qint64 lo = db::SelectValue(c.db, c.tr, u"SELECT MIN(PRICE_ID) FROM T_PRICE"_s).toLongLong();
    const qint64 hi = db::SelectValue(c.db, c.tr, u"SELECT MAX(PRICE_ID) FROM T_PRICE"_s).toLongLong();
    const qint64 total = db::SelectValue(c.db, c.tr, u"SELECT COUNT(*) FROM T_PRICE"_s).toLongLong();
    constexpr qint64 kSlice = 20000;
    qint64 done = 0;
    const QString text = u"Цены со скидкой в строках прайс-листа"_s;
    if (c.progress)
        c.progress(text, 0, total);
    // Slices follow ID ranges, not row counts. With lo 1 and hi 45000 the ranges are 1–20000,
    // 20001–40000 and 40001–60000, so there are three commits. Gaps in the IDs only make slices
    // smaller, and done counts the real rows.
    for (qint64 from = lo; total > 0 && from <= hi; from += kSlice) {
        db::Query q(c.db, c.tr);
        q.setSql(u"UPDATE T_PRICE SET PRODUCT_PRICE = PRODUCT_PRICE WHERE PRICE_ID BETWEEN :A AND :B"_s);
        q.setParam(u"A"_s, from);
        q.setParam(u"B"_s, from + kSlice - 1);
        // Each slice starts again because the previous slice's commit ended the transaction.
        c.tr.ensureStarted();
        q.exec();
        done += q.rowsAffected();
        c.tr.commit();
        if (c.progress)
            c.progress(text, done, total);
    }
    // Making the index active builds it in one pass over the filled prices.
    for (const QString& index : kRebuilt)
        Exec(c, u"ALTER INDEX "_s + index + u" ACTIVE"_s);
    // Every name a line has, in the name list the search reads.
    Exec(c, u"INSERT INTO T_PRICE_NAME (NAME_UPPER) SELECT DISTINCT P.PRODUCT_NAME_UPPER FROM T_PRICE P "
            u"WHERE P.PRODUCT_NAME_UPPER IS NOT NULL AND NOT EXISTS(SELECT 1 FROM T_PRICE_NAME N "
            u"WHERE N.NAME_UPPER = P.PRODUCT_NAME_UPPER AND N.DOOMED_TX IS NULL)"_s);
}

} // namespace

// The file name is captured by value, so the returned step can run long after the argument is
// gone.
std::function<void(StepContext&)> RunSchemaFile(const QString& fileName)
{
    return [fileName](StepContext& c) {
        for (const QString& sql : ScriptStatements(u":/schema"_s, fileName))
            Exec(c, sql);
    };
}

// Versions ascend. RunUpgradeSteps skips each step at or below its starting version, and
// CurrentSchemaVersion takes the last entry, so new steps go at the end with higher numbers.
const std::vector<UpgradeStep>& UpgradeSteps()
{
    // Append only: a step, once released, never changes.
    static const std::vector<UpgradeStep> steps{
        {kFirstReleaseVersion, u"Схема первого выпуска"_s, BringToFirstRelease},
        {2, u"Версия схемы в базе данных"_s, RunSchemaFile(u"15_schema_version.sql"_s)},
        {3, u"Отметки о передаче накладных на склад"_s, RunSchemaFile(u"60_income_sklad.sql"_s)},
        // The two grant scripts cover every table there is, so they run after the steps that add tables.
        {4, u"Пользователь отчетов"_s, RunSchemaFile(u"95_report_user.sql"_s)},
        {5, u"Пользователь рабочих мест"_s, RunSchemaFile(u"99_workstation_user.sql"_s)},
    };
    return steps;
}

int CurrentSchemaVersion()
{
    // The last step's version, which is 5 with the steps listed above.
    return UpgradeSteps().back().version;
}

int ReadSchemaVersion(db::Database& db, db::Transaction& tr)
{
    if (HasRelation(db, tr, u"T_SCHEMA_VERSION"_s)) {
        // MAX gives the highest version even if several rows exist; an empty table falls through
        // to the checks in the catalogue.
        const QVariant v = db::SelectValue(db, tr, u"SELECT MAX(VERSION) FROM T_SCHEMA_VERSION"_s);
        if (!v.isNull())
            return v.toInt();
    }
    // Without both core tables the file is refused rather than upgraded.
    if (!HasRelation(db, tr, u"T_PARTNER"_s) || !HasRelation(db, tr, u"T_PRICE"_s))
        throw SchemaVersionError(u"Это не база данных программы: в ней нет таблиц прайс-листа и партнёров."_s);
    // The first release is the first to have the backwards name index and the
    // name sweep's resume point; builds before it lack one or both.
    if (HasIndex(db, tr, u"IX_PRICE_NAME_SKIDKA_DESC"_s) && HasField(db, tr, u"T_PRICE_NAME_SWEEP"_s, u"LAST_NAME"_s))
        return kFirstReleaseVersion;
    return kPreReleaseVersion;
}

void WriteSchemaVersion(db::Database& db, db::Transaction& tr, int version)
{
    tr.ensureStarted();
    // Delete and insert commit together, leaving exactly one row with the new version.
    db::ExecSQLText(db, tr, u"DELETE FROM T_SCHEMA_VERSION"_s);
    db::Query q(db, tr);
    q.setSql(u"INSERT INTO T_SCHEMA_VERSION (VERSION) VALUES (:V)"_s);
    q.setParam(u"V"_s, version);
    q.exec();
    tr.commit();
}

void RunUpgradeSteps(db::Database& db, db::Transaction& tr, int from, const std::vector<UpgradeStep>& steps,
                     const UpgradeProgress& progress)
{
    // Every step shares this one connection, transaction and progress callback.
    StepContext c{db, tr, progress};
    for (const UpgradeStep& step : steps) {
        // For example, a start at the first release skips that step and runs versions 2 to 5.
        if (step.version <= from)
            continue;
        if (progress)
            progress(u"Обновление базы данных до версии %1: %2"_s.arg(step.version).arg(step.title), 0, 0);
        step.run(c);
        // Nothing is recorded until a step has made T_SCHEMA_VERSION. Until then ReadSchemaVersion
        // infers the version again from the catalogue.
        if (HasRelation(db, tr, u"T_SCHEMA_VERSION"_s))
            WriteSchemaVersion(db, tr, step.version);
    }
}

QString NewerDatabaseMessage(int databaseVersion, int programVersion)
{
    // Names both numbers, for a database whose schema version is above the newest one this program
    // knows.
    return u"База данных сделана более новой версией программы (версия схемы %1, программа знает версию %2).\n"
           u"Обновите программу на этом рабочем месте: с этой версией работа с базой данных невозможна."_s
               .arg(databaseVersion)
               .arg(programVersion);
}

} // namespace zelvo::schema
