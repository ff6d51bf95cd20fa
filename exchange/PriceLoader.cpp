#include "exchange/PriceLoader.h"

#include "core/WritePattern.h"
#include "exchange/ExchangeError.h"
#include "exchange/ExchangeLineReader.h"
#include "exchange/FieldReading.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/net/ExchangeText.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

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

// The values of a line that need checking; the text fields go in as they are.
struct CheckedLine {
    double price = 0;
    std::optional<int> group;
    int bitFlag = 0;
    int skladState = 0;
};

CheckedLine checkLine(const QString& path, qint64 lineNo, const net::FieldList& f)
{
    if (f.Count() < kPriceFields)
        throw ExchangeInputError(path, lineNo,
                                 QStringLiteral("полей %1, нужно не меньше %2").arg(f.Count()).arg(kPriceFields));
    const auto price = ReadDecimal(f[4]);
    if (!price)
        throw ExchangeInputError(path, lineNo, QStringLiteral("цена «%1» не число").arg(f.Text(4)));
    if (!std::isfinite(*price) || std::fabs(*price) >= kMaxPrice)
        throw ExchangeInputError(path, lineNo,
                                 QStringLiteral("цена «%1» слишком велика для прайс-листа").arg(f.Text(4)));
    CheckedLine c;
    c.price = *price;
    c.group = wholeInRange(path, lineNo, f, 5, "группа");
    wholeInRange(path, lineNo, f, 8, "номер прайс-листа");
    c.bitFlag = wholeInRange(path, lineNo, f, 10, "признак BIT_FLAG").value_or(0);
    c.skladState = wholeInRange(path, lineNo, f, 13, "состояние склада").value_or(0);
    return c;
}

// Where a line of the file is, and its product name for the order of the insert.
struct LinePlace {
    qint64 offset = 0;
    qint32 length = 0;
    qint32 lineNo = 0;
    quint32 nameAt = 0;
    quint8 nameLength = 0;
};

// A list arrives in no particular order, but five of the price table's indexes
// are keyed by the name: inserted as they come, every line lands on another
// index page, and with the engine's page cache smaller than those indexes each
// insert waits for a page read and, forced writes on, for a page write. In
// name order consecutive lines share their index pages. Only the name bytes
// and each line's place are held (some 60 bytes a line); the lines are read
// again from the file in the new order. Equal names keep the file's order, so
// lines alike in name and price still show in the order of the file.
class NameOrder {
public:
    void add(qint64 offset, qint32 length, qint64 lineNo, const QByteArray& name)
    {
        const auto n = std::min<qsizetype>(name.size(), kMaxNameKey);
        m_lines.push_back(LinePlace{offset, length, qint32(lineNo), quint32(m_names.size()), quint8(n)});
        m_names.append(name.constData(), n);
    }
    void sort()
    {
        const char* names = m_names.constData();
        std::stable_sort(m_lines.begin(), m_lines.end(), [names](const LinePlace& a, const LinePlace& b) {
            const int c = std::memcmp(names + a.nameAt, names + b.nameAt, std::min(a.nameLength, b.nameLength));
            return c != 0 ? c < 0 : a.nameLength < b.nameLength;
        });
    }
    const std::vector<LinePlace>& lines() const { return m_lines; }

private:
    // Names share their first bytes with their neighbours far less often than
    // this; a longer key only costs memory.
    static constexpr qsizetype kMaxNameKey = 200;
    std::vector<LinePlace> m_lines;
    QByteArray m_names;
};

// The old list's lines are dead once the load is committed, but the engine
// removes a dead line (and its entries in six indexes) only when a reader
// meets it: the pharmacist's first price list would pay seconds for it.
// Reading the supplier's lines once here does that work as part of the load.
// Housekeeping: another connection's older transaction may keep the lines
// alive for now, and no trouble here undoes the committed load.
void collectOldList(db::Database& database, db::Transaction& tr, int providerId)
{
    try {
        db::SelectValue(database, tr, QStringLiteral("select count(*) from t_price where partner_id = :id"),
                        {{QStringLiteral("id"), providerId}});
    } catch (const db::DbError&) {
    }
}

} // namespace

PriceLoadResult LoadPriceFile(db::Database& database, db::Transaction& tr, const QString& path, int providerId)
{
    ExchangeLineReader reader(path);
    PriceLoadResult result;
    core::WithWritePattern(tr, [&] {
        // Every line is checked before the old list is touched.
        NameOrder order;
        net::FieldList f;
        QByteArray lastId;
        QByteArray text;
        while (reader.Next(text)) {
            net::SplitFields(text, f);
            checkLine(path, reader.LineNo(), f);
            order.add(reader.LineStart(), qint32(text.size()), reader.LineNo(), f[0]);
            lastId = f[8];
            result.lines++;
        }
        std::optional<qint64> listId;
        if (result.lines > 0) {
            listId = ReadWhole(lastId);
            if (!listId || *listId < INT_MIN || *listId > INT_MAX)
                throw ExchangeInputError(
                    path, result.lines,
                    QStringLiteral("номер прайс-листа «%1» не целое число").arg(QString::fromLatin1(lastId)));
        }
        order.sort();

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

        QFile again(path);
        if (!again.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw ExchangeInputError(path, 0, QStringLiteral("файл не открывается: %1").arg(again.errorString()));
        for (const LinePlace& place : order.lines()) {
            text.resize(place.length);
            if (!again.seek(place.offset) || again.read(text.data(), place.length) != place.length)
                throw ExchangeInputError(path, place.lineNo, QStringLiteral("файл изменился во время загрузки"));
            net::SplitFields(text, f);
            // Read twice, the file is checked twice: a line changed meanwhile fails the load too.
            const CheckedLine c = checkLine(path, place.lineNo, f);
            insert.setParam(QStringLiteral("PRODUCT_NAME"), TextOrNull(f[0], 200));
            insert.setParam(QStringLiteral("VENDOR_NAME"), TextOrNull(f[1], 100));
            insert.setParam(QStringLiteral("COUNTRY_NAME"), TextOrNull(f[2], 50));
            insert.setParam(QStringLiteral("PRODUCT_CODE"), TextOrNull(f[3], 200));
            insert.setParam(QStringLiteral("PRODUCT_PRICE"), c.price);
            insert.setParam(QStringLiteral("PRODUCT_GROUP_ID"),
                            c.group && *c.group != 0 ? QVariant(*c.group) : QVariant());
            insert.setParam(QStringLiteral("PRODUCT_TYPE_NAME"), TextOrNull(f[6], 100));
            insert.setParam(QStringLiteral("PRODUCT_DATE_OLD"), TextOrNull(f[7], 20));
            insert.setParam(QStringLiteral("PRODUCT_COUNT"), decimalOrZero(f[9]));
            insert.setParam(QStringLiteral("BIT_FLAG"), c.bitFlag);
            insert.setParam(QStringLiteral("MEASURE_NAME"), TextOrNull(f[11], 25));
            insert.setParam(QStringLiteral("PRODUCT_NDS_SIZE"), QVariant(double(ReadWhole(f[12]).value_or(0))));
            insert.setParam(QStringLiteral("SKLAD_STATE_ID"), c.skladState);
            insert.setParam(QStringLiteral("IN_PACK"), TextOrNull(f[14], 50));
            insert.setParam(QStringLiteral("IS_LIFE"), decimalOrZero(f[15]));
            insert.setParam(QStringLiteral("REESTR_PRICE"), decimalOrZero(f[16]));
            insert.exec();
        }
        if (listId) {
            result.priceListId = *listId;
            db::Query mark(database, tr);
            mark.setSql(QStringLiteral("update t_partner set price_id = :price_id where partner_id = :partner_id"));
            mark.setParam(QStringLiteral("price_id"), static_cast<int>(*listId));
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
    collectOldList(database, tr, providerId);
    return result;
}

} // namespace zelvo::exchange
