#pragma once
// Invoices written straight into a test database, with the values a test cares about.
#include "platform/db/Query.h"
#include "tests/support/TestDb.h"

#include <QDate>
#include <QVariant>
#include <QVariantMap>

namespace zelvo::test {

// Adds an invoice head of the point 1001 and returns its id.
inline int AddInvoice(TestDb& t, const QString& number, const QDate& date = QDate(2026, 12, 1))
{
    db::Query q(t.db(), t.tr());
    q.setSql(QStringLiteral("insert into T_INCOME_HEAD (INCOME_HEAD_NUMBER, INCOME_HEAD_DATE, FOR_PARTNER_ID, "
                            "PROVIDER_PARTNER_ID) values (:NUM, :DT, 1001, 1) returning INCOME_HEAD_ID"));
    q.setParam(QStringLiteral("NUM"), number);
    q.setParam(QStringLiteral("DT"), date);
    q.exec();
    return q.value(0).toInt();
}

// Adds a line; `values` by column name (absent columns stay empty). Returns its id.
inline int AddLine(TestDb& t, int head, const QVariantMap& values)
{
    QStringList columns{QStringLiteral("INCOME_HEAD_ID")};
    QStringList markers{QStringLiteral(":INCOME_HEAD_ID")};
    for (auto it = values.begin(); it != values.end(); ++it) {
        columns << it.key();
        markers << u':' + it.key();
    }
    db::Query q(t.db(), t.tr());
    q.setSql(QStringLiteral("insert into T_INCOME_DETAIL (%1) values (%2) returning INCOME_DETAIL_ID")
                 .arg(columns.join(u','), markers.join(u',')));
    q.setParam(QStringLiteral("INCOME_HEAD_ID"), head);
    for (auto it = values.begin(); it != values.end(); ++it)
        q.setParam(it.key(), it.value());
    q.exec();
    return q.value(0).toInt();
}

// The sale price of a line as exact text ("119.60"), empty when none.
inline QString SalePrice(TestDb& t, int line)
{
    db::Query q(t.db(), t.tr());
    q.setSql(QStringLiteral("select OUTCOME_PRICE from T_INCOME_DETAIL where INCOME_DETAIL_ID = :ID"));
    q.setParam(QStringLiteral("ID"), line);
    q.open();
    return q.eof() ? QStringLiteral("<no line>") : q.valueText(0);
}

} // namespace zelvo::test
