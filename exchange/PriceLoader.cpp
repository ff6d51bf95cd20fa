#include "exchange/PriceLoader.h"

#include "core/WritePattern.h"
#include "exchange/ExchangeError.h"
#include "exchange/FieldReading.h"
#include "platform/db/Query.h"
#include "platform/net/ExchangeText.h"

#include <QFile>

namespace zelvo::exchange {

namespace {

constexpr int kPriceFields = 17;

const char* const kInsertPrice =
    "insert into T_PRICE (PRICE_ID, PRICE_DATE, PARTNER_ID, PRODUCT_CODE, PRODUCT_NAME, VENDOR_NAME, COUNTRY_NAME, "
    "MEASURE_NAME, PRODUCT_PRICE, PRODUCT_COUNT, PRODUCT_NDS_SIZE, PRODUCT_DATE_OLD, PRODUCT_GROUP_ID, BIT_FLAG, "
    "BLOB_ID, PRODUCT_NAME_UPPER, PRODUCT_COUNT_WAY, SKLAD_STATE_ID, PRODUCT_TYPE_NAME, IN_PACK,IS_LIFE,REESTR_PRICE) "
    "values (:PRICE_ID, :PRICE_DATE, :PARTNER_ID, :PRODUCT_CODE, :PRODUCT_NAME, :VENDOR_NAME, :COUNTRY_NAME, "
    ":MEASURE_NAME, :PRODUCT_PRICE, :PRODUCT_COUNT, :PRODUCT_NDS_SIZE, :PRODUCT_DATE_OLD, :PRODUCT_GROUP_ID, "
    ":BIT_FLAG, :BLOB_ID, :PRODUCT_NAME_UPPER, :PRODUCT_COUNT_WAY, :SKLAD_STATE_ID, :PRODUCT_TYPE_NAME, "
    ":IN_PACK,:IS_LIFE,:REESTR_PRICE)";

// Lines of a file: CR LF (a bare LF is accepted too); the line end after the
// last line does not start another line.
QList<QByteArrayView> splitLines(const QByteArray& data) {
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    const qsizetype n = data.size();
    while (start < n) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = n;
        qsizetype stop = end;
        if (stop > start && data[stop - 1] == '\r')
            --stop;
        lines.append(QByteArrayView(data.constData() + start, stop - start));
        start = end + 1;
    }
    return lines;
}

QVariant wholeOrZero(const QByteArray& f) { return QVariant(static_cast<int>(ReadWhole(f).value_or(0))); }
QVariant decimalOrZero(const QByteArray& f) { return QVariant(ReadDecimal(f).value_or(0.0)); }

} // namespace

PriceLoadResult LoadPriceFile(db::Database& database, db::Transaction& tr, const QString& path, int providerId) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ExchangeInputError(path, 0, QStringLiteral("файл не открывается: %1").arg(file.errorString()));
    const QByteArray data = file.readAll();
    file.close();
    const QList<QByteArrayView> lines = splitLines(data);

    PriceLoadResult result;
    core::WithWritePattern(tr, [&] {
        db::Query remove(database, tr);
        remove.setSql(QStringLiteral("delete from t_price where partner_id = :partner_id"));
        remove.setParam(QStringLiteral("partner_id"), providerId);
        remove.exec();

        db::Query insert(database, tr);
        insert.setSql(QString::fromLatin1(kInsertPrice));
        insert.prepare();
        // The columns the database fills itself stay NULL in every row.
        for (const char* name : {"PRICE_ID", "PRICE_DATE", "BLOB_ID", "PRODUCT_NAME_UPPER", "PRODUCT_COUNT_WAY"})
            insert.setParam(QLatin1String(name), QVariant());
        insert.setParam(QStringLiteral("PARTNER_ID"), providerId);

        net::FieldList f;
        QByteArray lastId;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const qint64 lineNo = i + 1;
            net::SplitFields(lines[i].toByteArray(), f);
            if (f.Count() < kPriceFields)
                throw ExchangeInputError(path, lineNo,
                                         QStringLiteral("полей %1, нужно не меньше %2").arg(f.Count()).arg(kPriceFields));
            const auto price = ReadDecimal(f[4]);
            if (!price)
                throw ExchangeInputError(path, lineNo, QStringLiteral("цена «%1» не число").arg(f.Text(4)));
            const auto group = ReadWhole(f[5]);
            insert.setParam(QStringLiteral("PRODUCT_NAME"), TextOrNull(f[0], 200));
            insert.setParam(QStringLiteral("VENDOR_NAME"), TextOrNull(f[1], 100));
            insert.setParam(QStringLiteral("COUNTRY_NAME"), TextOrNull(f[2], 50));
            insert.setParam(QStringLiteral("PRODUCT_CODE"), TextOrNull(f[3], 200));
            insert.setParam(QStringLiteral("PRODUCT_PRICE"), *price);
            insert.setParam(QStringLiteral("PRODUCT_GROUP_ID"),
                            group && *group != 0 ? QVariant(static_cast<int>(*group)) : QVariant());
            insert.setParam(QStringLiteral("PRODUCT_TYPE_NAME"), TextOrNull(f[6], 100));
            insert.setParam(QStringLiteral("PRODUCT_DATE_OLD"), TextOrNull(f[7], 20));
            insert.setParam(QStringLiteral("PRODUCT_COUNT"), decimalOrZero(f[9]));
            insert.setParam(QStringLiteral("BIT_FLAG"), wholeOrZero(f[10]));
            insert.setParam(QStringLiteral("MEASURE_NAME"), TextOrNull(f[11], 25));
            insert.setParam(QStringLiteral("PRODUCT_NDS_SIZE"), QVariant(double(ReadWhole(f[12]).value_or(0))));
            insert.setParam(QStringLiteral("SKLAD_STATE_ID"), wholeOrZero(f[13]));
            insert.setParam(QStringLiteral("IN_PACK"), TextOrNull(f[14], 50));
            insert.setParam(QStringLiteral("IS_LIFE"), decimalOrZero(f[15]));
            insert.setParam(QStringLiteral("REESTR_PRICE"), decimalOrZero(f[16]));
            insert.exec();
            lastId = f[8];
            result.lines++;
        }
        if (result.lines > 0) {
            const auto id = ReadWhole(lastId);
            if (!id)
                throw ExchangeInputError(path, result.lines,
                                         QStringLiteral("номер прайс-листа «%1» не целое число")
                                             .arg(QString::fromLatin1(lastId)));
            result.priceListId = *id;
            db::Query mark(database, tr);
            mark.setSql(QStringLiteral("update t_partner set price_id = :price_id where partner_id = :partner_id"));
            mark.setParam(QStringLiteral("price_id"), static_cast<int>(*id));
            mark.setParam(QStringLiteral("partner_id"), providerId);
            mark.exec();
        }
        result.partnerName = db::SelectValue(database, tr,
                                             QStringLiteral("select partner_name from t_partner where partner_id = :id"),
                                             {{QStringLiteral("id"), providerId}})
                                 .toString();
    });
    return result;
}

} // namespace zelvo::exchange
