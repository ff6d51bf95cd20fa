#pragma once
// Named parameters ":NAME" in statement texts, turned into positional "?".
#include <QString>
#include <QStringList>

namespace zelvo::db {

struct ParsedSql {
    QString sql;            // the text with every parameter token replaced by "?"
    QStringList positional; // upper-cased name of each "?", in text order (repeats kept)
    QStringList names;      // unique names as written, first-appearance order
};

// Tokens inside '...' literals, "..." identifiers, -- and /* */ comments are
// left alone; "::" is not a parameter. Names are letters, digits, '_' and '$'.
ParsedSql parseNamedParams(const QString& sql);

} // namespace zelvo::db
