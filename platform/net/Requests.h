#pragma once
// The request texts of the exchange server: each is what follows the server's
// base address ("ServerName") on the request line, built byte for byte from
// fixed fragments and values. Nothing here percent-encodes: order values
// arrive already passed through EncodeParam by the order file writer.
#include "platform/net/ExchangeText.h"

#include <QByteArray>

namespace zelvo::net {

inline constexpr char kRequestPrefix[] = "zelvo/zelvo.";
inline constexpr char kProtocolVersion[] = "2";

// 1: update check, answer "URL.TXT".
QByteArray RequestGetUrlNewVersion(qint64 clientId, const QByteArray& stationId,
                                   const QByteArray& version = kProtocolVersion);
// 2: price list newer than lastPriceId, answer "P_<ProviderID>.TXT".
QByteArray RequestGetPrice(qint64 clientId, qint64 lastPriceId, const QByteArray& stationId);
// 3: refusals, answer "OTKAZ.TXT".
QByteArray RequestGetOtkaz(qint64 clientId, const QByteArray& stationId, const QByteArray& version = kProtocolVersion);
// 4: invoices, answer "INCOME.TXT".
QByteArray RequestGetIncome(qint64 clientId, const QByteArray& stationId);
// 5: invoices received, answer "complete.TXT".
QByteArray RequestGetIncomeComplete(qint64 clientId, const QByteArray& stationId);

// 6 to 8 take the fields of an order file line (HTTP layout); a field the line
// lacks throws FieldIndexError, as reading the line would.
// 6: fields 0, 2, 3.
QByteArray RequestDelOldZakaz(const FieldList& fields);
// 7: fields 0 to 8.
QByteArray RequestGetZakaz(const FieldList& fields);
// 8: fields 0, 2, 3 and the version.
QByteArray RequestZakazIsUploadComplete(const FieldList& fields, const QByteArray& version = kProtocolVersion);

} // namespace zelvo::net
