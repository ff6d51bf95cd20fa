#include "receiving/HandOver.h"

#include "platform/db/Query.h"
#include "platform/warehouse/Warehouse.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <vector>

namespace zelvo::receiving {

HandOverError::HandOverError(const QString& message, bool headStored, int linesStored, int lines)
    : Error(message), m_headStored(headStored), m_linesStored(linesStored), m_lines(lines)
{}

const QString kExtHeadSequence = QStringLiteral("select ORGANIZ.SQ_EXTERNAL_INCOME_HEAD.NEXTVAL from dual");
const QString kExtLineSequence = QStringLiteral("select ORGANIZ.SQ_EXTERNAL_INCOME.NEXTVAL from dual");
const QString kInsertExtHead = QStringLiteral(
    "begin organiz.pk_external.ins_ext_head(:EXT_INCOME_HEAD_ID, 100, :EXT_HEAD_NUMBER, :EXT_HEAD_DATE, "
    ":EXT_HEAD_DATE_PAY, :EXT_HEAD_SUMMA_BEZ_NDS, :EXT_HEAD_SUMMA_NDS, :EXT_HEAD_SUMMA_S_NDS, :EXT_COMMENT, "
    ":EXT_HEAD_IN_BASE, :PARTNER_NAME, :PARTNER_CODE); end;");
const QString kInsertExtDetail = QStringLiteral(
    "begin organiz.pk_external.insert_ext_detail(:EXT_INCOME_ID, :EXT_INCOME_HEAD_ID, null, :PRODUCT_CODE, "
    ":PRODUCT_NAME, :VENDOR_NAME, :COUNTRY_NAME, :MEASURE_NAME, :EXT_INCOME_COUNT, :EXT_VENDOR_PRICE_BEZ_NDS, "
    ":EXT_VENDOR_PRICE_S_NDS, :EXT_PROVIDER_PROCENT, :EXT_PRICE_BEZ_NDS, :EXT_PRICE_S_NDS, :EXT_NDS_SIZE, "
    ":EXT_SUMMA_BEZ_NDS, :EXT_SUMMA_NDS, :EXT_SUMMA_S_NDS, :EXT_REESTR_PRICE, :EXT_DATE_OLD, :EXT_SERIA, :EXT_GTD, "
    ":EXT_LOCAL_SERTIFICAT, :EXT_SCAN_CODE, :EXT_DATE_MADE, :EXT_SERTIF_NUMBER, :EXT_SERTIF_DATE, "
    ":EXT_SERTIF_DATE_END, :EXT_SERTIF_FROM, :EXT_SERTIF_REG_NUMBER, :EXT_SERTIF_REG_DATE); end;");
const QString kReadExtHead = QStringLiteral("select * from organiz.t_external_income_head") +
                             QStringLiteral(" WHERE EXT_INCOME_HEAD_ID = :EXT_INCOME_HEAD_ID");
const QString kHandOverDone = QStringLiteral("Накладная для склада сформирована");

namespace {

const QString kSelectHead = QStringLiteral("select * from t_income_head where INCOME_HEAD_ID = :id");
const QString kSelectLines =
    QStringLiteral("select * from t_income_detail d where d.income_head_id = :income_head_id order by product_name");

QVariant nextKey(warehouse::Connection& wh, const QString& sql)
{
    const QVariantMap row = wh.selectRow(sql, {});
    if (row.isEmpty() || row.first().isNull())
        throw warehouse::WarehouseError(QStringLiteral("Последовательность склада не выдала ключ: %1").arg(sql));
    return row.first().toLongLong();
}

QVariant text(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(v.toString());
}

QVariant zeroIfEmpty(const QVariant& v)
{
    return v.isNull() ? QVariant(0.0) : QVariant(v.toDouble());
}

// The warehouse took these through their 15-digit text form; the value stays a number here,
// so no regional separator comes between.
QVariant fifteenDigits(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(QString::number(v.toDouble(), 'g', 15).toDouble());
}

// An empty date travels as the date value 0 of the warehouse's clients: 30.12.1899.
QVariant dateOrZero(const QVariant& v)
{
    const QDate d = v.toDate();
    return QDateTime(d.isValid() ? d : QDate(1899, 12, 30), QTime(0, 0));
}

} // namespace

int HandOverInvoice(warehouse::Connection& wh, db::Database& db, db::Transaction& tr, int incomeHeadId, int ownerId,
                    const QString& ownerName)
{
    // Everything is read before the warehouse sees the first call.
    QVariant number, date;
    {
        db::Query head(db, tr);
        head.setSql(kSelectHead);
        head.setParam(QStringLiteral("id"), incomeHeadId);
        head.open();
        if (head.eof())
            throw HandOverError(QStringLiteral("Накладная не найдена (код %1)").arg(incomeHeadId), false, 0, 0);
        number = head.value(QStringLiteral("INCOME_HEAD_NUMBER"));
        date = head.value(QStringLiteral("INCOME_HEAD_DATE"));
    }
    std::vector<warehouse::Params> lines;
    {
        db::Query q(db, tr);
        q.setSql(kSelectLines);
        q.setParam(QStringLiteral("income_head_id"), incomeHeadId);
        q.open();
        for (; !q.eof(); q.next()) {
            auto v = [&q](const char* name) { return q.value(QString::fromLatin1(name)); };
            const QVariant empty;
            lines.push_back({
                {QStringLiteral("PRODUCT_CODE"), text(v("PRODUCT_CODE"))},
                {QStringLiteral("PRODUCT_NAME"), text(v("PRODUCT_NAME"))},
                {QStringLiteral("VENDOR_NAME"), text(v("VENDOR_NAME"))},
                {QStringLiteral("COUNTRY_NAME"), text(v("COUNTRY_NAME"))},
                {QStringLiteral("MEASURE_NAME"), empty},
                {QStringLiteral("EXT_INCOME_COUNT"), zeroIfEmpty(v("INCOME_COUNT"))},
                {QStringLiteral("EXT_VENDOR_PRICE_BEZ_NDS"), fifteenDigits(v("INCOME_VENDOR_PRICE"))},
                {QStringLiteral("EXT_VENDOR_PRICE_S_NDS"), empty},
                {QStringLiteral("EXT_PROVIDER_PROCENT"), fifteenDigits(v("INCOME_PROVIDER_PROCENT"))},
                {QStringLiteral("EXT_PRICE_BEZ_NDS"), zeroIfEmpty(v("INCOME_PRICE_NO_NDS"))},
                {QStringLiteral("EXT_PRICE_S_NDS"), zeroIfEmpty(v("INCOME_PRICE_W_NDS"))},
                {QStringLiteral("EXT_NDS_SIZE"), fifteenDigits(v("INCOME_NDS_SIZE"))},
                {QStringLiteral("EXT_SUMMA_BEZ_NDS"), empty},
                {QStringLiteral("EXT_SUMMA_NDS"), zeroIfEmpty(v("INCOME_SUM_NDS"))},
                {QStringLiteral("EXT_SUMMA_S_NDS"), zeroIfEmpty(v("INCOME_SUM_W_NDS"))},
                {QStringLiteral("EXT_REESTR_PRICE"), empty},
                {QStringLiteral("EXT_DATE_OLD"), dateOrZero(v("INCOME_DATE_OLD"))},
                {QStringLiteral("EXT_SERIA"), text(v("INCOME_SERIA"))},
                {QStringLiteral("EXT_GTD"), text(v("INCOME_GTD"))},
                {QStringLiteral("EXT_LOCAL_SERTIFICAT"), empty},
                {QStringLiteral("EXT_SCAN_CODE"), text(v("SCAN_CODE"))},
                {QStringLiteral("EXT_DATE_MADE"), empty},
                {QStringLiteral("EXT_SERTIF_NUMBER"), text(v("INCOME_SERTIF_NUMBER"))},
                {QStringLiteral("EXT_SERTIF_DATE"), empty},
                {QStringLiteral("EXT_SERTIF_DATE_END"), empty},
                {QStringLiteral("EXT_SERTIF_FROM"), empty},
                {QStringLiteral("EXT_SERTIF_REG_NUMBER"), empty},
                {QStringLiteral("EXT_SERTIF_REG_DATE"), empty},
            });
        }
    }

    const int total = int(lines.size());
    bool headStored = false;
    int stored = 0;
    try {
        const QVariant headId = nextKey(wh, kExtHeadSequence);
        const QDate headDate = date.toDate();
        wh.execute(kInsertExtHead, {
                                       {QStringLiteral("EXT_INCOME_HEAD_ID"), headId},
                                       {QStringLiteral("EXT_HEAD_NUMBER"), text(number)},
                                       {QStringLiteral("EXT_HEAD_DATE"),
                                        headDate.isValid() ? QVariant(QDateTime(headDate, QTime(0, 0))) : QVariant()},
                                       {QStringLiteral("EXT_HEAD_DATE_PAY"), QVariant()},
                                       {QStringLiteral("EXT_HEAD_SUMMA_BEZ_NDS"), QVariant()},
                                       {QStringLiteral("EXT_HEAD_SUMMA_NDS"), QVariant()},
                                       {QStringLiteral("EXT_HEAD_SUMMA_S_NDS"), QVariant()},
                                       {QStringLiteral("EXT_COMMENT"), QVariant()},
                                       {QStringLiteral("EXT_HEAD_IN_BASE"), QVariant()},
                                       {QStringLiteral("PARTNER_NAME"), ownerName},
                                       {QStringLiteral("PARTNER_CODE"), QString::number(ownerId)},
                                   });
        headStored = true;
        const QVariantMap reread = wh.selectRow(kReadExtHead, {{QStringLiteral("EXT_INCOME_HEAD_ID"), headId}});
        if (reread.isEmpty())
            throw warehouse::WarehouseError(
                QStringLiteral("Шапка накладной %1 не найдена в базе склада после записи").arg(headId.toString()));
        // Oracle numbers come back as decimals; the key goes on as the integer it is.
        const QVariant storedHeadId = reread.value(QStringLiteral("EXT_INCOME_HEAD_ID"), headId).toLongLong();
        for (warehouse::Params& line : lines) {
            line.prepend({QStringLiteral("EXT_INCOME_HEAD_ID"), storedHeadId});
            line.prepend({QStringLiteral("EXT_INCOME_ID"), nextKey(wh, kExtLineSequence)});
            wh.execute(kInsertExtDetail, line);
            ++stored;
        }
    } catch (const warehouse::WarehouseError& e) {
        QString message = e.message();
        if (headStored)
            message +=
                QStringLiteral("\n\nВ базе склада осталась шапка накладной и %1 из %2 строк.").arg(stored).arg(total);
        else
            message += QStringLiteral("\n\nВ базу склада ничего не записано.");
        throw HandOverError(message, headStored, stored, total);
    }
    return stored;
}

} // namespace zelvo::receiving
