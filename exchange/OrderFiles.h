#pragma once
// Order files of the exchange: "out/O_<head id>.txt", one line per order line,
// Windows-1251 with CR LF, in the HTTP layout (9 fields, query values encoded)
// or the mail layout (11 fields, each followed by "|").
#include <QString>
#include <QVariant>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::exchange {

// The content of one order, one row per order line.
extern const char* const kOrderContentSql;

// "O_" + id + ".txt".
QString OrderFileName(int headId);

// A value as the order file holds it: whole numbers in decimal, dates in the
// short date format, other numbers in the shortest general form with the
// workstation's decimal separator, NULL empty. Texts lose the characters
// that would break the file's structure ("|", CR, LF and other control
// characters become blanks).
QString OrderValueText(const QVariant& value);

// Write (or overwrite) folder/O_<headId>.txt; an order without lines gives an
// empty file. Return the file's path.
QString WriteOrderFileHttp(db::Database& db, db::Transaction& tr, const QString& folder, int headId);
QString WriteOrderFileMail(db::Database& db, db::Transaction& tr, const QString& folder, int headId,
                           const QString& clientName);

} // namespace zelvo::exchange
