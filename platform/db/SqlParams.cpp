/*
 * Rewrites a statement text in one left-to-right pass, copying quoted literals and identifiers,
 * line comments and block comments through unchanged and replacing each :name outside them with
 * '?'. For every replacement it records the upper-cased name in order, and adds the name as
 * written to the unique list when no case-insensitive match is already there.
 */
#include "platform/db/SqlParams.h"

namespace zelvo::db {

namespace {
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}
} // namespace

ParsedSql parseNamedParams(const QString& sql)
{
    ParsedSql out;
    out.sql.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // copyUntil appends the untouched span from i to end and moves i there; every skipped region
    // goes through it.
    auto copyUntil = [&](qsizetype end) {
        out.sql += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // A doubled quote inside stays inside the literal.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote runs to the end of the text; j + 1 takes in the closing quote.
            // Example: 'it''s' is copied whole, as one literal.
            copyUntil(qMin(j + 1, n));
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            qsizetype j = sql.indexOf(u'\n', i);
            // A line comment stops before the newline, which is then copied as an ordinary
            // character; without a newline the rest of the text is comment.
            copyUntil(j < 0 ? n : j);
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            copyUntil(j < 0 ? n : j + 2);
        } else if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            // Both colons are copied and skipped together, so in "x::int" the name after them is
            // copied character by character and never becomes a parameter.
            copyUntil(i + 2);
        } else if (c == u':' && i + 1 < n && isNameChar(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            // Example: ":Id" and later ":ID" give positional "ID", "ID" and names "Id" only.
            const QString name = sql.mid(i + 1, j - i - 1);
            const QString upper = name.toUpper();
            out.positional.append(upper);
            bool known = false;
            for (const QString& k : out.names)
                if (k.compare(name, Qt::CaseInsensitive) == 0)
                    known = true;
            if (!known)
                out.names.append(name);
            out.sql += u'?';
            i = j;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}

} // namespace zelvo::db
