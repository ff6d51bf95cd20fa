/*
 * Keeps the warehouse's heads and lines in memory for tests of the invoice hand-over. Each execute
 * and selectRow first goes through received. It records the call, plays any stall or failure the
 * test has set, and refuses a statement with an unbound marker. The statement text must then equal
 * one of the five statement constants exactly. beginTransaction copies heads and lines; rollback,
 * a dropped link and a failed commit put that copy back, while the sequence counters keep
 * counting.
 */
#include "platform/warehouse/WarehouseDouble.h"

#include <QStringList>
#include <QThread>

namespace zelvo::warehouse {

// These are compared with == against each statement received, so a single changed space makes a
// statement unknown.
const QString WarehouseDouble::kHeadSequence =
    QStringLiteral("select ORGANIZ.SQ_EXTERNAL_INCOME_HEAD.NEXTVAL from dual");
const QString WarehouseDouble::kLineSequence = QStringLiteral("select ORGANIZ.SQ_EXTERNAL_INCOME.NEXTVAL from dual");
const QString WarehouseDouble::kInsertHead = QStringLiteral(
    "begin organiz.pk_external.ins_ext_head(:EXT_INCOME_HEAD_ID, 100, :EXT_HEAD_NUMBER, :EXT_HEAD_DATE, "
    ":EXT_HEAD_DATE_PAY, :EXT_HEAD_SUMMA_BEZ_NDS, :EXT_HEAD_SUMMA_NDS, :EXT_HEAD_SUMMA_S_NDS, :EXT_COMMENT, "
    ":EXT_HEAD_IN_BASE, :PARTNER_NAME, :PARTNER_CODE); end;");
const QString WarehouseDouble::kInsertLine = QStringLiteral(
    "begin organiz.pk_external.insert_ext_detail(:EXT_INCOME_ID, :EXT_INCOME_HEAD_ID, null, :PRODUCT_CODE, "
    ":PRODUCT_NAME, :VENDOR_NAME, :COUNTRY_NAME, :MEASURE_NAME, :EXT_INCOME_COUNT, :EXT_VENDOR_PRICE_BEZ_NDS, "
    ":EXT_VENDOR_PRICE_S_NDS, :EXT_PROVIDER_PROCENT, :EXT_PRICE_BEZ_NDS, :EXT_PRICE_S_NDS, :EXT_NDS_SIZE, "
    ":EXT_SUMMA_BEZ_NDS, :EXT_SUMMA_NDS, :EXT_SUMMA_S_NDS, :EXT_REESTR_PRICE, :EXT_DATE_OLD, :EXT_SERIA, :EXT_GTD, "
    ":EXT_LOCAL_SERTIFICAT, :EXT_SCAN_CODE, :EXT_DATE_MADE, :EXT_SERTIF_NUMBER, :EXT_SERTIF_DATE, "
    ":EXT_SERTIF_DATE_END, :EXT_SERTIF_FROM, :EXT_SERTIF_REG_NUMBER, :EXT_SERTIF_REG_DATE); end;");
const QString WarehouseDouble::kReadHead =
    QStringLiteral("select * from organiz.t_external_income_head WHERE EXT_INCOME_HEAD_ID = :EXT_INCOME_HEAD_ID");

void WarehouseDouble::setLogin(const QString& s, const QString& u, const QString& p)
{
    server = s;
    user = u;
    password = p;
}

void WarehouseDouble::setTimeLimits(int login, int statement)
{
    loginSeconds = login;
    statementSeconds = statement;
}

// Any open transaction is rolled back first, so a second begin restarts from that transaction's
// snapshot rather than nesting.
bool WarehouseDouble::beginTransaction()
{
    if (!transactions)
        return false;
    rollback();
    inTransaction = true;
    m_headsAtBegin = heads;
    m_linesAtBegin = lines;
    return true;
}

void WarehouseDouble::commit()
{
    if (!inTransaction)
        return;
    inTransaction = false;
    // A failed commit keeps nothing and reports a lost link. The caller sees outcomeUnknown while
    // the double holds the state from before the transaction, and commits is not counted.
    if (failCommit) {
        heads = m_headsAtBegin;
        lines = m_linesAtBegin;
        throw WarehouseError(QStringLiteral("ORA-03113: end-of-file on communication channel"),
                             WarehouseError::Kind::ConnectionLost);
    }
    ++commits;
}

void WarehouseDouble::rollback()
{
    // Outside a transaction nothing happens and rollbacks is not counted, so received can call
    // this on any failure.
    if (!inTransaction)
        return;
    inTransaction = false;
    heads = m_headsAtBegin;
    lines = m_linesAtBegin;
    ++rollbacks;
}

void WarehouseDouble::received(const QString& sql, const Params& params)
{
    // The index is taken before the push, so the first statement is call 0 and the failing
    // statement still lands in calls.
    const int index = int(calls.size());
    calls.push_back({sql, params});
    // With no hook set the loop ends at once. Otherwise it polls every 10 ms, and 1000 polls come
    // to about ten seconds.
    if (index == stallAtCall) {
        // Ten seconds of nobody giving up is a test gone wrong: it fails instead of hanging.
        for (int waited = 0; waitHook && waitHook(); ++waited) {
            if (waited >= 1000)
                throw WarehouseError(QStringLiteral("WarehouseDouble: the wait was never given up"));
            QThread::msleep(10);
        }
        // The stalled statement drops the connection, so any open transaction is undone before
        // Cancelled is thrown.
        rollback();
        throw WarehouseError(QStringLiteral("Ожидание ответа базы склада прервано"), WarehouseError::Kind::Cancelled);
    }
    // A Refused failure leaves the transaction open, just as a statement the server refuses does.
    if (index == failAtCall) {
        // A lost link takes the open transaction with it, as a server does.
        if (failKind != WarehouseError::Kind::Refused)
            rollback();
        throw WarehouseError(failText, failKind);
    }
    // Every marker needs a value, as a driver would insist.
    QStringList names;
    // The names come from PositionalSql and are matched ignoring case. A literal such as the 100
    // in kInsertHead is no marker and needs no value.
    PositionalSql(sql, &names);
    for (const QString& name : names) {
        bool found = false;
        for (const auto& p : params)
            found = found || p.first.compare(name, Qt::CaseInsensitive) == 0;
        if (!found)
            throw WarehouseError(QStringLiteral("ORA-01008: not all variables bound (%1)").arg(name));
    }
}

namespace {
// Keys are upper-cased to match the column names selectRow returns; a name given twice keeps its
// last value.
QVariantMap byName(const Params& params)
{
    QVariantMap m;
    for (const auto& p : params)
        m.insert(p.first.toUpper(), p.second);
    return m;
}
} // namespace

void WarehouseDouble::execute(const QString& sql, const Params& params)
{
    received(sql, params);
    QVariantMap row = byName(params);
    if (sql == kInsertHead) {
        // Rejects a head that has no key.
        if (row.value(QStringLiteral("EXT_INCOME_HEAD_ID")).isNull())
            throw WarehouseError(QStringLiteral("ORA-01400: cannot insert NULL into EXT_INCOME_HEAD_ID"));
        // The head is stored with the literal 100 the statement passes, so a later read of the
        // head returns that column as well.
        row.insert(QStringLiteral("EXTERNAL_SYSTEM_ID"), 100);
        heads.push_back(row);
    } else if (sql == kInsertLine) {
        const QVariant head = row.value(QStringLiteral("EXT_INCOME_HEAD_ID"));
        bool known = false;
        // A line is accepted only when a stored head, committed or not, has an equal key.
        for (const QVariantMap& h : heads)
            known = known || h.value(QStringLiteral("EXT_INCOME_HEAD_ID")) == head;
        if (!known)
            throw WarehouseError(QStringLiteral("ORA-02291: integrity constraint violated - parent key not found"));
        lines.push_back(row);
    } else {
        throw WarehouseError(QStringLiteral("ORA-06550: unknown statement: %1").arg(sql));
    }
}

QVariantMap WarehouseDouble::selectRow(const QString& sql, const Params& params)
{
    received(sql, params);
    // The first head key is 1000 and the next 1001; line keys start at 5000. rollback does not
    // take keys back, so keys after an undone transaction keep counting up.
    if (sql == kHeadSequence)
        return {{QStringLiteral("NEXTVAL"), m_nextHead++}};
    if (sql == kLineSequence)
        return {{QStringLiteral("NEXTVAL"), m_nextLine++}};
    // Returns the stored head map with its keys upper-cased; an unknown id gives an empty map, as
    // a select with no row does.
    if (sql == kReadHead) {
        const QVariant id = byName(params).value(QStringLiteral("EXT_INCOME_HEAD_ID"));
        for (const QVariantMap& h : heads)
            if (h.value(QStringLiteral("EXT_INCOME_HEAD_ID")) == id)
                return h;
        return {};
    }
    throw WarehouseError(QStringLiteral("ORA-00942: table or view does not exist: %1").arg(sql));
}

} // namespace zelvo::warehouse
