/*
 * Builds the exchange server's request texts by plain concatenation. Each text is kRequestPrefix
 * and a procedure name, followed by query parameters whose values are appended exactly as given,
 * with numbers in decimal. The order requests take their values from fixed positions in an order
 * file line's fields.
 */
#include "platform/net/Requests.h"

namespace zelvo::net {
namespace {

QByteArray Num(qint64 v)
{
    return QByteArray::number(v);
}

// For example, Proc("PK_zelvo.get_price?v_partner_id=") gives
// "zelvo/zelvo.PK_zelvo.get_price?v_partner_id=".
QByteArray Proc(const char* fragment)
{
    return QByteArray(kRequestPrefix) + fragment;
}

} // namespace

QByteArray RequestGetUrlNewVersion(qint64 clientId, const QByteArray& stationId, const QByteArray& version)
{
    // For example, client 17 with station "abc" gives
    // "...get_url_new_version?v_partner_id=17&v_guid=abc&v_version=2" by default.
    return Proc("PK_zelvo.get_url_new_version?v_partner_id=") + Num(clientId) + "&v_guid=" + stationId +
           "&v_version=" + version;
}

QByteArray RequestGetPrice(qint64 clientId, qint64 lastPriceId, const QByteArray& stationId)
{
    return Proc("PK_zelvo.get_price?v_partner_id=") + Num(clientId) + "&v_last_id=" + Num(lastPriceId) +
           "&v_guid=" + stationId;
}

QByteArray RequestGetOtkaz(qint64 clientId, const QByteArray& stationId, const QByteArray& version)
{
    return Proc("PK_zelvo.GetOTKAZ?V_PARTNER_ID=") + Num(clientId) + "&v_guid=" + stationId + "&v_version=" + version;
}

QByteArray RequestGetIncome(qint64 clientId, const QByteArray& stationId)
{
    return Proc("PK_zelvo.GetIncome?V_PARTNER_ID=") + Num(clientId) + "&v_guid=" + stationId;
}

QByteArray RequestGetIncomeComplete(qint64 clientId, const QByteArray& stationId)
{
    return Proc("PK_zelvo.GetIncomeComplete?V_PARTNER_ID=") + Num(clientId) + "&v_guid=" + stationId;
}

QByteArray RequestDelOldZakaz(const FieldList& f)
{
    // Field 1 is not sent here; only GetZakaz sends it, along with fields 4 to 8.
    return Proc("PK_zelvo.DelOldZakaz?V_ZAKAZ_ID=") + f[0] + "&v_FROM_ID=" + f[2] + "&v_PROVIDER=" + f[3];
}

QByteArray RequestGetZakaz(const FieldList& f)
{
    return Proc("PK_zelvo.GetZakaz?V_ZAKAZ_ID=") + f[0] + "&v_Z_DATE=" + f[1] + "&v_FROM_ID=" + f[2] +
           "&v_PROVIDER=" + f[3] + "&v_ITEM_CODE=" + f[4] + "&v_ITEM_NAME=" + f[5] + "&v_Z_COUNT=" + f[6] +
           "&v_PRICE=" + f[7] + "&v_ORDER_COMMENT=" + f[8];
}

QByteArray RequestZakazIsUploadComplete(const FieldList& f, const QByteArray& version)
{
    // Uses the same three order keys as DelOldZakaz, plus the version.
    return Proc("PK_zelvo.ZakazIsUploadComplete?V_ZAKAZ_ID=") + f[0] + "&v_FROM_ID=" + f[2] + "&v_PROVIDER=" + f[3] +
           "&v_version=" + version;
}

} // namespace zelvo::net
