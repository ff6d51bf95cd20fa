#include "exchange/PriceLoader.h"

#include "core/WritePattern.h"
#include "exchange/ExchangeError.h"
#include "exchange/ExchangeLineReader.h"
#include "exchange/FieldReading.h"
#include "platform/db/Query.h"
#include "platform/net/ExchangeText.h"

#include <QFile>

#include <climits>
#include <cmath>
#include <optional>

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

// A price the price list cannot show: it computes the discounted price in
// NUMERIC(18, 2), whose largest value is about 9.22e16.
constexpr double kMaxPrice = 9.2e16;

// Whole-number fields of INTEGER columns: a value that does not fit is a bad
// line, never a silently wrapped number.
std::optional<int> wholeInRange(const QString& path, qint64 lineNo, const net::FieldList& f, int index,
                                const char* what)
{
    const auto v = ReadWhole(f[index]);
    if (!v)
        return std::nullopt;
    if (*v < INT_MIN || *v > INT_MAX)
        throw ExchangeInputError(
            path, lineNo,
            QStringLiteral("%1 «%2» вне допустимого диапазона").arg(QString::fromUtf8(what), f.Text(index)));
    return static_cast<int>(*v);
}

QVariant decimalOrZero(const QByteArray& f)
{
    return QVariant(ReadDecimal(f).value_or(0.0));
}

} // namespace

PriceLoadResult LoadPriceFile(db::Database& database, db::Transaction& tr, const QString& path, int providerId)
{
    ExchangeLineReader reader(path);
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
        QByteArray text;
        while (reader.Next(text)) {
            const qint64 lineNo = reader.LineNo();
            net::SplitFields(text, f);
            if (f.Count() < kPriceFields)
                throw ExchangeInputError(
                    path, lineNo, QStringLiteral("полей %1, нужно не меньше %2").arg(f.Count()).arg(kPriceFields));
            const auto price = ReadDecimal(f[4]);
            if (!price)
                throw ExchangeInputError(path, lineNo, QStringLiteral("цена «%1» не число").arg(f.Text(4)));
            if (!std::isfinite(*price) || std::fabs(*price) >= kMaxPrice)
                throw ExchangeInputError(path, lineNo,
                                         QStringLiteral("цена «%1» слишком велика для прайс-листа").arg(f.Text(4)));
            const auto group = wholeInRange(path, lineNo, f, 5, "группа");
            wholeInRange(path, lineNo, f, 8, "номер прайс-листа");
            const int bitFlag = wholeInRange(path, lineNo, f, 10, "признак BIT_FLAG").value_or(0);
            const int skladState = wholeInRange(path, lineNo, f, 13, "состояние склада").value_or(0);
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
            insert.setParam(QStringLiteral("BIT_FLAG"), bitFlag);
            insert.setParam(QStringLiteral("MEASURE_NAME"), TextOrNull(f[11], 25));
            insert.setParam(QStringLiteral("PRODUCT_NDS_SIZE"), QVariant(double(ReadWhole(f[12]).value_or(0))));
            insert.setParam(QStringLiteral("SKLAD_STATE_ID"), skladState);
            insert.setParam(QStringLiteral("IN_PACK"), TextOrNull(f[14], 50));
            insert.setParam(QStringLiteral("IS_LIFE"), decimalOrZero(f[15]));
            insert.setParam(QStringLiteral("REESTR_PRICE"), decimalOrZero(f[16]));
            insert.exec();
            lastId = f[8];
            result.lines++;
        }
        if (result.lines > 0) {
            const auto id = ReadWhole(lastId);
            if (!id || *id < INT_MIN || *id > INT_MAX)
                throw ExchangeInputError(
                    path, result.lines,
                    QStringLiteral("номер прайс-листа «%1» не целое число").arg(QString::fromLatin1(lastId)));
            result.priceListId = *id;
            db::Query mark(database, tr);
            mark.setSql(QStringLiteral("update t_partner set price_id = :price_id where partner_id = :partner_id"));
            mark.setParam(QStringLiteral("price_id"), static_cast<int>(*id));
            mark.setParam(QStringLiteral("partner_id"), providerId);
            mark.exec();
        }
        // A new list leaves names no line has any more; the search would read them for ever.
        db::ExecSQLText(database, tr, QStringLiteral("execute procedure PR_PRICE_NAME_SWEEP(12, 20000)"));
        result.partnerName =
            db::SelectValue(database, tr, QStringLiteral("select partner_name from t_partner where partner_id = :id"),
                            {{QStringLiteral("id"), providerId}})
                .toString();
    });
    return result;
}

} // namespace zelvo::exchange
