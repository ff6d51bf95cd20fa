/*
 * Turns the compiled-in schema scripts into single statements and runs them on a new database.
 * SplitScript walks the text one character at a time: it copies quoted text and block comments
 * whole, drops line comments and cuts at the current terminator. SchemaStatements feeds it each
 * .sql resource in name order. ApplySchema runs each statement in its own committed transaction
 * and then records the newest schema version. CreateDatabase makes the file, opens it and applies
 * the schema.
 */
#include "schema/Schema.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "schema/Upgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

// The scripts live in a static library: its resource initialiser must be
// referenced or the linker drops it.
static void initSchemaResources()
{
    Q_INIT_RESOURCE(schema);
}

namespace zelvo::schema {

QStringList SplitScript(const QString& script)
{
    QStringList out;
    // Starts as ";" and is replaced inside flush() when a SET TERM line is seen, so all later text
    // is cut at the new terminator.
    QString term = QStringLiteral(";");
    QString cur;
    const qsizetype n = script.size();
    qsizetype i = 0;
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Closes the current statement. For example, "SET TERM ^ ;" is cut at the old ";", leaving
    // "SET TERM ^", which matches setTerm and makes "^" the terminator without being returned.
    auto flush = [&] {
        QString s = cur.trimmed();
        cur.clear();
        // Leading comments go, so a statement starts with its verb.
        while (s.startsWith(QStringLiteral("/*"))) {
            const qsizetype end = s.indexOf(QStringLiteral("*/"));
            // An unclosed comment stops the stripping and leaves the rest of the text in the
            // statement.
            if (end < 0)
                break;
            s = s.mid(end + 2).trimmed();
        }
        if (s.isEmpty())
            return;
        if (auto m = setTerm.match(s); m.hasMatch()) {
            term = m.captured(1);
            return;
        }
        // COMMIT is dropped because ApplySchema and the upgrade steps commit after every statement
        // themselves.
        if (s.compare(QStringLiteral("COMMIT"), Qt::CaseInsensitive) == 0)
            return;
        out << s;
    };
    while (i < n) {
        const QChar c = script[i];
        // A quote with no closing partner takes the rest of the script, so a terminator inside
        // quoted text never ends a statement.
        if (c == u'\'' || c == u'"') {
            const qsizetype end = script.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            cur += script.mid(i, stop - i);
            i = stop;
        } else if (c == u'/' && i + 1 < n && script[i + 1] == u'*') {
            const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            cur += script.mid(i, stop - i);
            i = stop;
        } else if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
            // Skips up to but not including the newline, so the lines on either side stay apart.
            const qsizetype end = script.indexOf(u'\n', i);
            i = end < 0 ? n : end;
        } else if (script.mid(i, term.size()) == term) {
            i += term.size();
            flush();
        } else {
            // "SET TERM x y" itself ends with the old terminator; it is handled by flush().
            cur += c;
            ++i;
        }
    }
    // The last statement may have no terminator; this final flush keeps it.
    flush();
    return out;
}

QStringList SchemaStatements()
{
    initSchemaResources();
    QStringList statements;
    QDir dir(QStringLiteral(":/schema"));
    // QDir::Name sorts the names, so the file names alone fix the run order.
    QStringList files = dir.entryList(QStringList{QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        throw std::runtime_error("no schema scripts compiled in");
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read compiled-in schema script " + name.toStdString());
        statements += SplitScript(QString::fromUtf8(f.readAll()));
    }
    return statements;
}

void ApplySchema(db::Database& database, db::Transaction& tr)
{
    for (const QString& sql : SchemaStatements()) {
        // Each statement needs a fresh start because the previous commit ended the transaction.
        tr.ensureStarted();
        try {
            db::ExecSQLText(database, tr, sql);
            tr.commit();
        } catch (const db::DbError& e) {
            if (tr.isActive())
                tr.rollback();
            // Rethrown with the first 400 characters of the failing statement, keeping both error
            // codes.
            throw db::DbError(e.message() + QStringLiteral("\n--- in statement:\n") + sql.left(400), e.sqlCode(),
                              e.gdsCode());
        }
    }
    WriteSchemaVersion(database, tr, CurrentSchemaVersion());
}

void CreateDatabase(const QString& path, const QString& user, const QString& password)
{
    // A path with ':' that is not absolute, such as "host:/data/x.fdb", names a file on a server
    // and cannot be checked or removed locally.
    const bool remote = path.contains(u':') && !QFileInfo(path).isAbsolute();
    if (!remote && QFileInfo::exists(path))
        throw db::DbError(QStringLiteral("Файл уже существует: %1").arg(path));
    db::Database::createDatabase(path, user, password);
    try {
        db::Database database;
        database.setDatabaseName(path);
        database.setUser(user);
        database.setPassword(password);
        database.open();
        db::Transaction tr(database);
        ApplySchema(database, tr);
        database.close();
    } catch (...) {
        // A half-made database would pass for a good one later.
        if (!remote)
            QFile::remove(path);
        throw;
    }
}

} // namespace zelvo::schema
