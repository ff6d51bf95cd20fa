#pragma once
// What a database failure means to the person at the workstation: a Russian
// sentence first, then the engine's own text for whoever has to look into it.
#include "platform/db/DbError.h"

#include <QString>
#include <functional>

namespace zelvo::db {

enum class DbFailure {
    Other,
    RequiredFieldEmpty, // a NOT NULL column left empty
    ValueTooLong,       // text longer than its column
    Conflict,           // another workstation holds the same record
    ConnectionLost,     // the server or the network went away, or cannot be reached
};

DbFailure ClassifyDbError(const DbError& error);

// The column a validation error names ("T_PARTNER"."PARTNER_NAME" gives
// PARTNER_NAME), or empty when the engine named none.
QString DbErrorColumn(const DbError& error);

// Column name -> the title the window shows for it (empty when unknown).
using ColumnTitle = std::function<QString(const QString& column)>;

// The Russian sentence alone, naming the field by its title where one is known.
QString DbFailureSentence(const DbError& error, const ColumnTitle& title = {});

// The sentence, an empty line, and the engine's text; the engine's text alone
// for failures without a sentence of their own.
QString DbErrorText(const DbError& error, const ColumnTitle& title = {});

} // namespace zelvo::db
