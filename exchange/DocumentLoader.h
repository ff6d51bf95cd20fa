#pragma once
// Refusals and invoices that the exchange server sends: the refusal file is
// stored at once; the invoice list is split into one file per invoice in
// "nakl/", and those files are loaded into the database, each deleted only
// after its invoice was committed.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::exchange {

// Lines of an exchange file without their line ends (CR LF, or a bare LF);
// the line end after the last line does not start another line. A file that
// cannot be read throws ExchangeInputError.
QList<QByteArray> ReadExchangeLines(const QString& path);

// The first line of a file ("" for an empty or missing file).
QByteArray ReadFirstLine(const QString& path);

struct RefusalLoadResult {
    int heads = 0;
    int lines = 0;
};

// Inserts the refusal heads and lines of an "OTKAZ.TXT" file in the current
// transaction, without committing. Numbers use the workstation's decimal
// separator. A bad line throws ExchangeInputError naming the file and line.
RefusalLoadResult LoadRefusalFile(db::Database& db, db::Transaction& tr, const QString& path, int clientId,
                                  int providerId);

// Splits an "INCOME.TXT" into naklDir/INC_<key>.TXT files, one per run of
// lines with the same key. Returns the files written, none when the first line
// is empty. A line whose key is not a whole number throws ExchangeInputError;
// the invoice files completed before it stay.
QStringList SplitInvoiceList(const QString& incomePath, const QString& naklDir);

struct InvoiceLoadResult {
    int files = 0;
    int heads = 0;
    int lines = 0;
};

// Loads every naklDir/INC_*.TXT in name order. Each file is one unit: its
// heads and lines are committed (retaining) together, then the file is
// deleted. A failure rolls the file's rows back (retaining), keeps the file
// for the next run and throws; files loaded before it stay loaded.
InvoiceLoadResult LoadInvoiceFiles(db::Database& db, db::Transaction& tr, const QString& naklDir, int clientId,
                                   int providerId);

} // namespace zelvo::exchange
