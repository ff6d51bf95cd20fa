/*
 * Reads the exchange server's refusal and invoice files into the database. The local helpers turn
 * fields into values or NULLs, and each failure throws ExchangeInputError naming the file and
 * line. LoadRefusalFile inserts into the caller's open transaction and commits nothing.
 * SplitInvoiceList cuts the invoice list into one file per invoice, and LoadInvoiceFiles then
 * loads those files. Each file is its own write unit on the shared transaction and is removed only
 * after its commit.
 */
#include "exchange/DocumentLoader.h"

#include "core/WritePattern.h"

#include "core/Locale.h"
#include "exchange/ExchangeError.h"
#include "exchange/ExchangeFolders.h"
#include "exchange/ExchangeLineReader.h"
#include "exchange/FieldReading.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/net/ExchangeText.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <climits>
#include <memory>
#include <optional>

namespace zelvo::exchange {

namespace {

// Prepared once per load and run once per head; its values are bound by parameter name for each
// row.
const char* const kInsertOtkazHead =
    "insert into t_otkaz_head (OTKAZ_HEAD_ID, OTKAZ_HEAD_NUMBER, OTKAZ_HEAD_DATE, PROVIDER_PARTNER_ID, "
    "FOR_PARTNER_ID, PROVIDER_ZAKAZ_HEAD_ID, OTKAZ_HEAD_COMMENT) values (:OTKAZ_HEAD_ID, :OTKAZ_HEAD_NUMBER, "
    ":OTKAZ_HEAD_DATE, :PROVIDER_PARTNER_ID, :FOR_PARTNER_ID, :PROVIDER_ZAKAZ_HEAD_ID, :OTKAZ_HEAD_COMMENT)";

const char* const kInsertOtkazDetail =
    "insert into T_OTKAZ_DETAIL (OTKAZ_DETAIL_ID, OTKAZ_HEAD_ID, PRODUCT_CODE, PRODUCT_NAME, VENDOR_NAME, "
    "COUNTRY_NAME, PRODUCT_PRICE, OTKAZ_COUNT, PROVIDER_ZAKAZ_COUNT, PRODUCT_NAME_UPPER) values (:OTKAZ_DETAIL_ID, "
    ":OTKAZ_HEAD_ID, :PRODUCT_CODE, :PRODUCT_NAME, :VENDOR_NAME, :COUNTRY_NAME, :PRODUCT_PRICE, :OTKAZ_COUNT, "
    ":PROVIDER_ZAKAZ_COUNT, :PRODUCT_NAME_UPPER)";

const char* const kInsertIncomeHead =
    "insert into t_income_head (INCOME_HEAD_ID, INCOME_HEAD_NUMBER, INCOME_HEAD_DATE, INCOME_HEAD_DATE_PAY, "
    "INCOME_HEAD_FACTURA_NUMBER, INCOME_HEAD_FACTURA_DATE, INCOME_HEAD_SUM_NO_NDS, INCOME_HEAD_SUM_NDS, "
    "INCOME_HEAD_SUM_W_NDS, INCOME_HEAD_COMMENT, PROVIDER_ZAKAZ_HEAD_ID, INCOME_HEAD_DATE_EXCHANGE, FOR_PARTNER_ID, "
    "PROVIDER_PARTNER_ID) values (:INCOME_HEAD_ID, :INCOME_HEAD_NUMBER, :INCOME_HEAD_DATE, :INCOME_HEAD_DATE_PAY, "
    ":INCOME_HEAD_FACTURA_NUMBER, :INCOME_HEAD_FACTURA_DATE, :INCOME_HEAD_SUM_NO_NDS, :INCOME_HEAD_SUM_NDS, "
    ":INCOME_HEAD_SUM_W_NDS, :INCOME_HEAD_COMMENT, :PROVIDER_ZAKAZ_HEAD_ID, :INCOME_HEAD_DATE_EXCHANGE, "
    ":FOR_PARTNER_ID, :PROVIDER_PARTNER_ID)";

const char* const kInsertIncomeDetail =
    "insert into t_income_detail (INCOME_DETAIL_ID, INCOME_HEAD_ID, PRODUCT_CODE, PRODUCT_NAME, SCAN_CODE, "
    "VENDOR_NAME, COUNTRY_NAME, MEASURE_NAME, INCOME_COUNT, INCOME_PRICE_NO_NDS, INCOME_PRICE_W_NDS, "
    "INCOME_NDS_SIZE, INCOME_SUM_NO_NDS, INCOME_SUM_NDS, INCOME_SUM_W_NDS, INCOME_PROVIDER_PROCENT, "
    "INCOME_VENDOR_PRICE, INCOME_DATE_OLD, INCOME_DATE_MADE, INCOME_SERIA, INCOME_GTD, INCOME_SERTIF_NUMBER, "
    "INCOME_SERTIF_DATE, INCOME_SERTIF_DATE_END, INCOME_SERTIF_FROM, INCOME_SERTIF_REG_NUMBER, "
    "INCOME_SERTIF_REG_DATE, PRODUCT_KIND, PRODUCT_IN_PACK, PROVIDER_ZAKAZ_DETAIL_ID) values (:INCOME_DETAIL_ID, "
    ":INCOME_HEAD_ID, :PRODUCT_CODE, :PRODUCT_NAME, :SCAN_CODE, :VENDOR_NAME, :COUNTRY_NAME, :MEASURE_NAME, "
    ":INCOME_COUNT, :INCOME_PRICE_NO_NDS, :INCOME_PRICE_W_NDS, :INCOME_NDS_SIZE, :INCOME_SUM_NO_NDS, "
    ":INCOME_SUM_NDS, :INCOME_SUM_W_NDS, :INCOME_PROVIDER_PROCENT, :INCOME_VENDOR_PRICE, :INCOME_DATE_OLD, "
    ":INCOME_DATE_MADE, :INCOME_SERIA, :INCOME_GTD, :INCOME_SERTIF_NUMBER, :INCOME_SERTIF_DATE, "
    ":INCOME_SERTIF_DATE_END, :INCOME_SERTIF_FROM, :INCOME_SERTIF_REG_NUMBER, :INCOME_SERTIF_REG_DATE, "
    ":PRODUCT_KIND, :PRODUCT_IN_PACK, :PROVIDER_ZAKAZ_DETAIL_ID)";

// These are minimum field counts. The highest index each loader reads is one less than its count,
// and any further fields are ignored.
constexpr int kRefusalFields = 10;
constexpr int kInvoiceFields = 17;

// Once this passes, f[i] is in range for every i below count, which the callers rely on when they
// index fields directly.
void needFields(const QString& path, qint64 lineNo, const net::FieldList& f, int count)
{
    if (f.Count() < count)
        throw ExchangeInputError(path, lineNo,
                                 QStringLiteral("полей %1, нужно не меньше %2").arg(f.Count()).arg(count));
}

// Refusal numbers follow the workstation's own decimal separator.
std::optional<double> readLocalDecimal(const QByteArray& field)
{
    // With ',' as the separator, "12,5" becomes "12.5" and reads as 12.5. "12.5" is rejected, so a
    // dot is never taken as the decimal point on such a workstation.
    const char sep = core::DecimalSeparator().toLatin1();
    QByteArray t = field;
    if (sep != '.') {
        if (t.contains('.'))
            return std::nullopt;
        t.replace(sep, '.');
    }
    return ReadDecimal(t);
}

// Turns an unreadable number into an error that gives the field index and its text.
double requireLocalDecimal(const QString& path, qint64 lineNo, const net::FieldList& f, int index)
{
    const auto v = readLocalDecimal(f[index]);
    if (!v)
        throw ExchangeInputError(path, lineNo, QStringLiteral("поле %1 «%2» не число").arg(index).arg(f.Text(index)));
    return *v;
}

// Empty gives NULL; anything else must read.
QVariant decimalOrNull(const QString& path, qint64 lineNo, const net::FieldList& f, int index)
{
    // A blank or whitespace-only field is stored as NULL. Unlike refusal numbers, the text goes
    // straight to ReadDecimal, with no separator swap.
    if (f[index].trimmed().isEmpty())
        return {};
    const auto v = ReadDecimal(f[index]);
    if (!v)
        throw ExchangeInputError(path, lineNo, QStringLiteral("поле %1 «%2» не число").arg(index).arg(f.Text(index)));
    return *v;
}

QVariant wholeOrNull(const QString& path, qint64 lineNo, const net::FieldList& f, int index)
{
    if (f[index].trimmed().isEmpty())
        return {};
    const auto v = ReadWhole(f[index]);
    // The range is checked before the narrowing cast, so 3000000000 throws instead of wrapping to
    // a negative int.
    if (!v || *v < INT_MIN || *v > INT_MAX)
        throw ExchangeInputError(path, lineNo,
                                 QStringLiteral("поле %1 «%2» не целое число").arg(index).arg(f.Text(index)));
    return static_cast<int>(*v);
}

QVariant dateOrNull(const QString& path, qint64 lineNo, const net::FieldList& f, int index)
{
    const QString text = f.Text(index).trimmed();
    if (text.isEmpty())
        return {};
    // The short date format is tried exactly first. A text with a one-digit day or month fails the
    // "dd"/"MM" pattern and is tried again with "d"/"M".
    const QString format = core::ShortDateFormat();
    QDate d = QDate::fromString(text, format);
    if (!d.isValid()) {
        // One-digit days and months read too, as the short format's parser allows.
        QString loose = format;
        loose.replace(QStringLiteral("dd"), QStringLiteral("d")).replace(QStringLiteral("MM"), QStringLiteral("M"));
        d = QDate::fromString(text, loose);
    }
    if (!d.isValid())
        throw ExchangeInputError(path, lineNo, QStringLiteral("поле %1 «%2» не дата").arg(index).arg(text));
    return d;
}

} // namespace

// Reads the whole file into memory and cuts it at each LF. For "a\r\nb\n" the result is ["a",
// "b"], and for "a\n\nb" it is ["a", "", "b"]. An empty file gives an empty list.
QList<QByteArray> ReadExchangeLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ExchangeInputError(path, 0, QStringLiteral("файл не открывается: %1").arg(file.errorString()));
    const QByteArray data = file.readAll();
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        qsizetype stop = end;
        // Only a CR directly before the LF is dropped. A CR elsewhere stays in the line text.
        if (stop > start && data[stop - 1] == '\r')
            --stop;
        lines.append(data.mid(start, stop - start));
        // Stepping past the last LF ends the loop, so a line end at the very end of the file adds
        // no empty line.
        start = end + 1;
    }
    return lines;
}

// A file that does not open gives the same empty result as an empty file. Every trailing CR and LF
// is stripped.
QByteArray ReadFirstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Both statements are prepared once. A head is inserted whenever a line's id differs from the
// previous line's, so the lines of one refusal must come together. The server's refusal number
// itself becomes OTKAZ_HEAD_ID.
RefusalLoadResult LoadRefusalFile(db::Database& database, db::Transaction& tr, const QString& path, int clientId,
                                  int providerId)
{
    ExchangeLineReader reader(path);
    db::Query head(database, tr);
    head.setSql(QString::fromLatin1(kInsertOtkazHead));
    head.prepare();
    db::Query detail(database, tr);
    detail.setSql(QString::fromLatin1(kInsertOtkazDetail));
    detail.prepare();

    RefusalLoadResult result;
    std::optional<qint64> current;
    net::FieldList f;
    QByteArray text;
    while (reader.Next(text)) {
        const qint64 lineNo = reader.LineNo();
        net::SplitFields(text, f);
        needFields(path, lineNo, f, kRefusalFields);
        // The id must fit an int, because it is bound directly as the head's key.
        const auto id = ReadWhole(f[0]);
        if (!id || *id < INT_MIN || *id > INT_MAX)
            throw ExchangeInputError(path, lineNo, QStringLiteral("номер отказа «%1» не целое число").arg(f.Text(0)));
        // All three numbers are read before anything is inserted for the line, so a bad number
        // throws before this line writes a head or a detail.
        const double price = requireLocalDecimal(path, lineNo, f, 7);
        const double refused = requireLocalDecimal(path, lineNo, f, 8);
        const double ordered = requireLocalDecimal(path, lineNo, f, 9);
        // Ids 7, 7, 9 give two heads and three lines: the second 7 matches current and only adds a
        // detail.
        if (!current || *current != *id) {
            head.clearParams();
            head.setParam(QStringLiteral("OTKAZ_HEAD_ID"), static_cast<int>(*id));
            head.setParam(QStringLiteral("OTKAZ_HEAD_NUMBER"), TextOrNull(f[2], 20));
            head.setParam(QStringLiteral("PROVIDER_PARTNER_ID"), providerId);
            head.setParam(QStringLiteral("FOR_PARTNER_ID"), clientId);
            head.setParam(QStringLiteral("OTKAZ_HEAD_COMMENT"), TextOrNull(f[3], 200));
            head.exec();
            current = *id;
            result.heads++;
        }
        detail.clearParams();
        detail.setParam(QStringLiteral("OTKAZ_HEAD_ID"), static_cast<int>(*id));
        detail.setParam(QStringLiteral("PRODUCT_CODE"), TextOrNull(f[4], 200));
        detail.setParam(QStringLiteral("PRODUCT_NAME"), TextOrNull(f[5], 200));
        detail.setParam(QStringLiteral("VENDOR_NAME"), TextOrNull(f[6], 100));
        detail.setParam(QStringLiteral("PRODUCT_PRICE"), price);
        detail.setParam(QStringLiteral("OTKAZ_COUNT"), refused);
        detail.setParam(QStringLiteral("PROVIDER_ZAKAZ_COUNT"), ordered);
        detail.exec();
        result.lines++;
    }
    // The rows are still uncommitted here; committing or rolling back is the caller's part.
    return result;
}

// An empty first line means no invoices, and then no file is created. QSaveFile writes each
// invoice to a temporary file that takes its final name only on commit, so an interrupted split
// never leaves a partial INC_ file under that name.
QStringList SplitInvoiceList(const QString& incomePath, const QString& naklDir)
{
    QStringList written;
    if (ReadFirstLine(incomePath).isEmpty())
        return written;
    ExchangeLineReader reader(incomePath);
    std::unique_ptr<QSaveFile> out;
    qint64 current = 0;
    // Commits the open invoice file and records its name. It runs on each key change and once
    // after the last line.
    auto finish = [&] {
        if (out && !out->commit())
            throw ExchangeFailure(
                QStringLiteral("Не удается записать файл накладной %1: %2").arg(out->fileName(), out->errorString()));
        if (out)
            written.append(out->fileName());
        out.reset();
    };
    net::FieldList f;
    QByteArray text;
    while (reader.Next(text)) {
        net::SplitFields(text, f);
        const auto key = ReadWhole(f[0]);
        if (!key)
            throw ExchangeInputError(incomePath, reader.LineNo(),
                                     QStringLiteral("номер накладной «%1» не целое число").arg(f.Text(0)));
        // The !out test catches the first line, since current starts at 0. Keys 5, 5, 8 give
        // INC_5.TXT with two lines and INC_8.TXT with one.
        if (!out || *key != current) {
            finish();
            current = *key;
            // The name comes from the number read, never from the raw text, so
            // the server's text cannot steer the path.
            out = std::make_unique<QSaveFile>(
                QDir(naklDir).filePath(QStringLiteral("INC_") + QString::number(current) + QStringLiteral(".TXT")));
            if (!out->open(QIODevice::WriteOnly))
                throw ExchangeFailure(QStringLiteral("Не удается создать файл накладной %1: %2")
                                          .arg(out->fileName(), out->errorString()));
        }
        // Each line is written back with CR LF after it.
        out->write(text + "\r\n");
    }
    // Without this call the last invoice's file would never be committed.
    finish();
    return written;
}

// QDir::Name sorts the names as text, so INC_10.TXT loads before INC_9.TXT.
InvoiceLoadResult LoadInvoiceFiles(db::Database& database, db::Transaction& tr, const QString& naklDir, int clientId,
                                   int providerId)
{
    InvoiceLoadResult result;
    QDir dir(naklDir);
    const QStringList names = dir.entryList({QStringLiteral("INC_*.TXT")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        // The queries are built inside the unit, so each file starts with freshly prepared
        // statements on the shared transaction.
        core::WithWritePattern(tr, [&] {
            ExchangeLineReader reader(path);
            db::Query head(database, tr);
            head.setSql(QString::fromLatin1(kInsertIncomeHead));
            head.prepare();
            db::Query detail(database, tr);
            detail.setSql(QString::fromLatin1(kInsertIncomeDetail));
            detail.prepare();
            std::optional<QByteArray> key;
            int headId = 0;
            net::FieldList f;
            QByteArray text;
            while (reader.Next(text)) {
                // Blank lines are skipped, but reader.LineNo() still counts them, so error line
                // numbers match the file.
                if (text.isEmpty())
                    continue;
                const qint64 lineNo = reader.LineNo();
                net::SplitFields(text, f);
                needFields(path, lineNo, f, kInvoiceFields);
                // Every value is read before anything is written for the line.
                const QVariant number = TextOrNull(f[1], 100);
                const QVariant date = dateOrNull(path, lineNo, f, 2);
                const QVariant count = decimalOrNull(path, lineNo, f, 4);
                const QVariant priceNoNds = decimalOrNull(path, lineNo, f, 5);
                const QVariant nds = decimalOrNull(path, lineNo, f, 6);
                const QVariant priceWNds = decimalOrNull(path, lineNo, f, 7);
                const QVariant sumNds = decimalOrNull(path, lineNo, f, 8);
                const QVariant sumWNds = decimalOrNull(path, lineNo, f, 9);
                const QVariant vendorPrice = decimalOrNull(path, lineNo, f, 14);
                const QVariant markup = wholeOrNull(path, lineNo, f, 15);
                // A new head starts when the raw key text differs from the previous line's. Its id
                // comes from the GE_INCOME_HEAD_ID generator rather than from the server's number,
                // and every following line with the same key goes under headId.
                if (!key || *key != f[0]) {
                    headId = db::SelectValue(database, tr,
                                             QStringLiteral("select gen_id(GE_INCOME_HEAD_ID, 1) from rdb$database"))
                                 .toInt();
                    head.clearParams();
                    head.setParam(QStringLiteral("INCOME_HEAD_ID"), headId);
                    head.setParam(QStringLiteral("INCOME_HEAD_NUMBER"), number);
                    head.setParam(QStringLiteral("INCOME_HEAD_DATE"), date);
                    head.setParam(QStringLiteral("FOR_PARTNER_ID"), clientId);
                    head.setParam(QStringLiteral("PROVIDER_PARTNER_ID"), providerId);
                    head.exec();
                    key = f[0];
                    result.heads++;
                }
                detail.clearParams();
                detail.setParam(QStringLiteral("INCOME_HEAD_ID"), headId);
                detail.setParam(QStringLiteral("PRODUCT_CODE"), TextOrNull(f[3], 200));
                detail.setParam(QStringLiteral("INCOME_COUNT"), count);
                detail.setParam(QStringLiteral("INCOME_PRICE_NO_NDS"), priceNoNds);
                detail.setParam(QStringLiteral("INCOME_NDS_SIZE"), nds);
                detail.setParam(QStringLiteral("INCOME_PRICE_W_NDS"), priceWNds);
                detail.setParam(QStringLiteral("INCOME_SUM_NDS"), sumNds);
                detail.setParam(QStringLiteral("INCOME_SUM_W_NDS"), sumWNds);
                detail.setParam(QStringLiteral("SCAN_CODE"), TextOrNull(f[10], 50));
                detail.setParam(QStringLiteral("VENDOR_NAME"), TextOrNull(f[11], 150));
                detail.setParam(QStringLiteral("COUNTRY_NAME"), TextOrNull(f[12], 100));
                detail.setParam(QStringLiteral("PRODUCT_NAME"), TextOrNull(f[13], 200));
                detail.setParam(QStringLiteral("INCOME_VENDOR_PRICE"), vendorPrice);
                detail.setParam(QStringLiteral("PROVIDER_ZAKAZ_DETAIL_ID"), markup);
                detail.setParam(QStringLiteral("INCOME_SERIA"), TextOrNull(f[16], 100));
                detail.exec();
                result.lines++;
            }
        });
        // Only now is the invoice safe in the database; a file that stayed
        // would be loaded a second time by the next run.
        if (!QFile::remove(path))
            throw ExchangeFailure(QStringLiteral("Накладная загружена, но файл %1 не удается удалить; удалите его, "
                                                 "иначе следующий обмен загрузит ее еще раз")
                                      .arg(path));
        // A file is counted only after it has been both committed and removed.
        result.files++;
    }
    return result;
}

} // namespace zelvo::exchange
