/*
 * Builds the order files for suppliers. writeOrderFile runs kOrderContentSql for one order head
 * and writes one Windows-1251 line ending in CR LF per order line; the two public writers differ
 * only in the line builder they pass in. OrderValueText turns each database value into file text,
 * and the HTTP builder also passes most fields through net::EncodeParam. The whole file is built
 * in memory and written in one go, truncating any earlier file of the same name.
 */
#include "exchange/OrderFiles.h"

#include "core/Locale.h"
#include "exchange/ExchangeFolders.h"
#include "platform/base/Variant.h"
#include "platform/db/Query.h"
#include "platform/net/ExchangeText.h"
#include "platform/text/Cp1251.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <functional>

namespace zelvo::exchange {

const char* const kOrderContentSql =
    "select pzh.PROVIDER_ZAKAZ_HEAD_ID as ZAKAZ_ID, cast(pzh.PROVIDER_ZAKAZ_HEAD_ID as varchar(50)) as Z_NUMBER, "
    "pzh.PROVIDER_ZAKAZ_HEAD_DATE as Z_DATE, pzh.PROVIDER_PARTNER_ID as PROVIDER, pzh.PROVIDER_ZAKAZ_HEAD_SUM as "
    "HEAD_SUM, pzh.PROVIDER_ZAKAZ_HEAD_COMMENT as COMMENT, pzh.FROM_PARTNER_ID as FROM_ID, pzh.OWNER_ID as OWNER_ID, "
    "pzd.PRODUCT_CODE as ITEM_CODE, pzd.PRODUCT_NAME as ITEM_NAME, pzd.VENDOR_NAME as VENDOR, pzd.COUNTRY_NAME as "
    "COUNTRY, pzd.MEASURE_NAME as MEASURE, pzd.PRODUCT_NDS_SIZE as NDS_SIZE, pzd.PRODUCT_GROUP_ID as PR_GR_ID, "
    "pzd.PRODUCT_PRICE as PRICE, pzd.PROVIDER_ZAKAZ_COUNT as Z_COUNT, pzd.PRICE_DATE as PRICE_DATE, "
    "pzd.PRODUCT_DATE_OLD as DATE_OLD, pzd.PROVIDER_ZAKAZ_DETAIL_SUM as DETAIL_SUM, pzd.SKLAD_STATE_ID as SKLAD_ID "
    "from t_provider_zakaz_head pzh, t_provider_zakaz_detail pzd where (pzd.provider_zakaz_head_id = "
    "pzh.provider_zakaz_head_id) and (pzh.provider_zakaz_head_id = :provider_zakaz_head_id)";

QString OrderFileName(int headId)
{
    // Example: head 42 gives "O_42.txt".
    return QStringLiteral("O_") + QString::number(headId) + QStringLiteral(".txt");
}

QString OrderValueText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    // Integers are handled first, so an integer column never gets a decimal separator or an
    // exponent.
    if (IsIntegral(value))
        return QString::number(value.toLongLong());
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // Fifteen significant digits in 'g' form, then the point is swapped for the workstation's
        // separator: 12.5 prints "12.5" and becomes "12,5" where the separator is a comma.
        QString text = QString::number(value.toDouble(), 'g', 15);
        text.replace(QLatin1Char('.'), core::DecimalSeparator());
        return text;
    }
    case QMetaType::QDate:
        return core::FormatDate(value.toDate());
    case QMetaType::QDateTime:
        return core::FormatDate(value.toDateTime().date());
    default:
        break;
    }
    QString text = value.toString();
    // Characters are replaced one for one, so the text keeps its length.
    for (QChar& c : text)
        if (c == QLatin1Char('|') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return text;
}

namespace {

using LineBuilder = std::function<QString(const db::Query&)>;

QString writeOrderFile(db::Database& database, db::Transaction& tr, const QString& folder, int headId,
                       const LineBuilder& build)
{
    db::Query q(database, tr);
    q.setSql(QString::fromLatin1(kOrderContentSql));
    q.setParam(QStringLiteral("provider_zakaz_head_id"), headId);
    QByteArray data;
    q.open();
    while (!q.eof()) {
        // Each line is encoded separately and CR LF appended; an order with no rows leaves data
        // empty and the file is still created, empty.
        data += cp1251::encode(build(q)) + "\r\n";
        q.next();
    }
    q.close();
    const QString path = QDir(folder).filePath(OrderFileName(headId));
    QFile file(path);
    // A short write counts as a failure too; the message carries the path and Qt's error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw ExchangeFailure(QStringLiteral("Не удается записать файл заказа %1: %2").arg(path, file.errorString()));
    file.close();
    return path;
}

QString v(const db::Query& q, const char* field)
{
    return OrderValueText(q.value(QLatin1String(field)));
}
QString enc(const db::Query& q, const char* field)
{
    return net::EncodeParam(v(q, field));
}

} // namespace

QString WriteOrderFileHttp(db::Database& database, db::Transaction& tr, const QString& folder, int headId)
{
    return writeOrderFile(database, tr, folder, headId, [](const db::Query& q) {
        // Order id and date go in as they are; the other seven fields are encoded, and the fields
        // are joined by "|" with none after the last.
        const QStringList fields = {v(q, "ZAKAZ_ID"),   v(q, "Z_DATE"),      enc(q, "FROM_ID"),
                                    enc(q, "PROVIDER"), enc(q, "ITEM_CODE"), enc(q, "ITEM_NAME"),
                                    enc(q, "Z_COUNT"),  enc(q, "PRICE"),     enc(q, "COMMENT")};
        return fields.join(QLatin1Char('|'));
    });
}

QString WriteOrderFileMail(db::Database& database, db::Transaction& tr, const QString& folder, int headId,
                           const QString& clientName)
{
    // The client name is converted once, outside the builder, so its "|" and control characters
    // become blanks like any other text; the lambda captures it by reference and runs only within
    // this call.
    const QString point = OrderValueText(clientName);
    return writeOrderFile(database, tr, folder, headId, [&point](const db::Query& q) {
        // Z_DATE appears twice and the last field is always "0"; every field, the last included,
        // is followed by "|", so 11 fields give 11 separators.
        const QStringList fields = {
            v(q, "ZAKAZ_ID"),  v(q, "Z_DATE"),  v(q, "FROM_ID"), v(q, "Z_NUMBER"),  v(q, "Z_DATE"),     point,
            v(q, "ITEM_CODE"), v(q, "Z_COUNT"), v(q, "PRICE"),   v(q, "ITEM_NAME"), QStringLiteral("0")};
        QString line;
        for (const QString& f : fields)
            line += f + QLatin1Char('|');
        return line;
    });
}

} // namespace zelvo::exchange
