/*
 * Hands a local income invoice over to the warehouse database and keeps a record of each attempt.
 * HandOverInvoice reads the head and every line from the local tables first. It then writes one
 * external head and one external line per income line through the warehouse connection, and stores
 * the outcome (whole, part or unknown) in T_INCOME_SKLAD. PastHandOvers reads those records back,
 * oldest first, and DescribePastHandOvers turns them into one text line each. WarehouseFailureText
 * puts a warning in front of the warehouse error's message according to its kind, and
 * HandOverInvoice uses it for its own errors.
 */
#include "receiving/HandOver.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/warehouse/Warehouse.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <vector>

namespace zelvo::receiving {

// Carries, next to the message, whether the warehouse kept the head, how many lines it kept and
// how many the invoice has, so the caller can say what is left on the warehouse side.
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

// Returns the first column of the sequence's single row as a 64-bit integer; no row or a null
// value throws a WarehouseError naming the statement.
QVariant nextKey(warehouse::Connection& wh, const QString& sql)
{
    const QVariantMap row = wh.selectRow(sql, {});
    if (row.isEmpty() || row.first().isNull())
        throw warehouse::WarehouseError(QStringLiteral("Последовательность склада не выдала ключ: %1").arg(sql));
    return row.first().toLongLong();
}

QVariant text(const QVariant& v)
{
    // Null stays null; any other value travels as its string form.
    return v.isNull() ? QVariant() : QVariant(v.toString());
}

// Numbers travel as the decimal of their 15 significant digits: bound as binary doubles they
// arrive as 79.120000000000005. The decimal point is the driver's, never a regional one.
QVariant decimal(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant::fromValue(warehouse::Decimal{warehouse::DecimalText(v.toDouble())});
}

QVariant zeroIfEmpty(const QVariant& v)
{
    // Counts, prices and sums that must not be null travel as the decimal "0" when the local field
    // is empty.
    return v.isNull() ? QVariant::fromValue(warehouse::Decimal{QStringLiteral("0")}) : decimal(v);
}

// An empty date travels as the date value 0 of the warehouse's clients: 30.12.1899.
QVariant dateOrZero(const QVariant& v)
{
    const QDate d = v.toDate();
    return QDateTime(d.isValid() ? d : QDate(1899, 12, 30), QTime(0, 0));
}

const QString kSelectPast =
    QStringLiteral("select * from T_INCOME_SKLAD where INCOME_HEAD_ID = :ID order by SKLAD_DATE");

// What reached the warehouse, kept whatever the program does next.
void rememberHandOver(db::Database& db, db::Transaction& tr, int incomeHeadId, PastHandOver::State state, int stored,
                      int total, const QVariant& extHeadId)
{
    // The record uses the local transaction, not the warehouse one, so it is written even when the
    // warehouse work is rolled back.
    db::Query q(db, tr);
    q.setSql(QStringLiteral("insert into T_INCOME_SKLAD (INCOME_HEAD_ID, SKLAD_DATE, SKLAD_STATE, LINES_STORED, "
                            "LINES_TOTAL, EXT_INCOME_HEAD_ID) values (:ID, :WHEN, :STATE, :STORED, :TOTAL, :EXT)"));
    q.setParam(QStringLiteral("ID"), incomeHeadId);
    q.setParam(QStringLiteral("WHEN"), QDateTime::currentDateTime());
    q.setParam(QStringLiteral("STATE"), int(state));
    q.setParam(QStringLiteral("STORED"), stored);
    q.setParam(QStringLiteral("TOTAL"), total);
    q.setParam(QStringLiteral("EXT"), extHeadId);
    q.exec();
    tr.commitRetaining();
}

} // namespace

int HandOverInvoice(warehouse::Connection& wh, db::Database& db, db::Transaction& tr, int incomeHeadId, int ownerId,
                    const QString& ownerName, const HandOverProgress& progress)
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
            // Reads a local column by its Latin-1 name.
            auto v = [&q](const char* name) { return q.value(QString::fromLatin1(name)); };
            // Warehouse fields the income line has no value for travel as null.
            const QVariant empty;
            lines.push_back({
                {QStringLiteral("PRODUCT_CODE"), text(v("PRODUCT_CODE"))},
                {QStringLiteral("PRODUCT_NAME"), text(v("PRODUCT_NAME"))},
                {QStringLiteral("VENDOR_NAME"), text(v("VENDOR_NAME"))},
                {QStringLiteral("COUNTRY_NAME"), text(v("COUNTRY_NAME"))},
                {QStringLiteral("MEASURE_NAME"), empty},
                {QStringLiteral("EXT_INCOME_COUNT"), zeroIfEmpty(v("INCOME_COUNT"))},
                {QStringLiteral("EXT_VENDOR_PRICE_BEZ_NDS"), decimal(v("INCOME_VENDOR_PRICE"))},
                {QStringLiteral("EXT_VENDOR_PRICE_S_NDS"), empty},
                {QStringLiteral("EXT_PROVIDER_PROCENT"), decimal(v("INCOME_PROVIDER_PROCENT"))},
                {QStringLiteral("EXT_PRICE_BEZ_NDS"), zeroIfEmpty(v("INCOME_PRICE_NO_NDS"))},
                {QStringLiteral("EXT_PRICE_S_NDS"), zeroIfEmpty(v("INCOME_PRICE_W_NDS"))},
                {QStringLiteral("EXT_NDS_SIZE"), decimal(v("INCOME_NDS_SIZE"))},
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

    // The line count is fixed before any warehouse call and is the total reported in every error
    // and record.
    const int total = int(lines.size());
    bool headStored = false;
    bool transactional = false;
    bool committing = false;
    bool inFlight = false; // a statement was sent and its answer is awaited
    int stored = 0;
    QVariant storedHeadId;
    // Before each statement, progress gets the lines stored so far, and a false answer cancels.
    // inFlight stays true only when the call itself throws. For 3 lines, the calls see (0,3) for
    // the head key, the head insert and the re-read. Each line's key and insert then see (0,3),
    // (1,3) and (2,3), and the commit sees (3,3).
    auto send = [&](auto&& call) {
        if (progress && !progress(stored, total))
            throw warehouse::WarehouseError(QStringLiteral("Передача накладной на склад прервана"),
                                            warehouse::WarehouseError::Kind::Cancelled);
        inFlight = true;
        auto result = call();
        inFlight = false;
        return result;
    };
    try {
        // When no transaction is begun, each statement stands on its own, so a later failure
        // leaves the rows already written in the warehouse.
        transactional = wh.beginTransaction();
        const QVariant headId = send([&] { return nextKey(wh, kExtHeadSequence); });
        const QDate headDate = date.toDate();
        send([&] {
            wh.execute(kInsertExtHead,
                       {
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
            return true;
        });
        headStored = true;
        // The key is kept before the re-read, so a failure while re-reading still records which
        // head was written.
        storedHeadId = headId.toLongLong();
        const QVariantMap reread = send([&] {
            return wh.selectRow(kReadExtHead, {{QStringLiteral("EXT_INCOME_HEAD_ID"), headId}});
        });
        if (reread.isEmpty())
            throw warehouse::WarehouseError(
                QStringLiteral("Шапка накладной %1 не найдена в базе склада после записи").arg(headId.toString()));
        // Oracle numbers come back as decimals; the key goes on as the integer it is.
        storedHeadId = reread.value(QStringLiteral("EXT_INCOME_HEAD_ID"), headId).toLongLong();
        for (warehouse::Params& line : lines) {
            // After both prepends, each line's parameters start with its own new key and then the
            // head key the warehouse gave back.
            line.prepend({QStringLiteral("EXT_INCOME_HEAD_ID"), storedHeadId});
            line.prepend({QStringLiteral("EXT_INCOME_ID"), send([&] { return nextKey(wh, kExtLineSequence); })});
            send([&] {
                wh.execute(kInsertExtDetail, line);
                return true;
            });
            // A line counts as stored only once its insert has returned.
            ++stored;
        }
        if (transactional) {
            committing = true;
            send([&] {
                wh.commit();
                return true;
            });
        }
    } catch (const warehouse::WarehouseError& e) {
        // An outcome is unknown only when the failing statement had been sent. A lost answer to
        // the commit leaves everything in doubt and is recorded as Unknown. Any other failure
        // inside a transaction rolls back. Without a transaction, a written head is recorded as
        // Part. An unsure head insert is recorded as Unknown, and anything else left nothing
        // behind.
        const bool unsure = inFlight && e.outcomeUnknown();
        QString left;
        PastHandOver::State state = PastHandOver::Part;
        bool remember = false;
        if (transactional && committing && unsure) {
            left = QStringLiteral("Связь прервалась при подтверждении передачи: неизвестно, сохранила ли база склада "
                                  "накладную (шапку и %1 строк). Проверьте это в базе склада перед повторной "
                                  "передачей.")
                       .arg(total);
            state = PastHandOver::Unknown;
            remember = true;
        } else if (transactional) {
            // After the rollback nothing stays on the warehouse side, so the error reports no head
            // and no lines.
            wh.rollback();
            left = QStringLiteral("В базу склада ничего не записано.");
            headStored = false;
            stored = 0;
        } else if (headStored) {
            left = QStringLiteral("В базе склада осталась шапка накладной и %1 из %2 строк.").arg(stored).arg(total);
            if (unsure)
                left += QStringLiteral(" Связь прервалась во время записи строки: возможно, записана и она.");
            remember = true;
        } else if (unsure) {
            left = QStringLiteral("Связь прервалась во время записи шапки накладной: неизвестно, записана ли она в "
                                  "базу склада.");
            state = PastHandOver::Unknown;
            remember = true;
        } else {
            left = QStringLiteral("В базу склада ничего не записано.");
        }
        if (remember) {
            // A failure to record the attempt does not replace the warehouse error; its text is
            // added to the message.
            try {
                rememberHandOver(db, tr, incomeHeadId, state, stored, total, storedHeadId);
            } catch (const Error& local) {
                left += QStringLiteral("\nОтметка о передаче не сохранена: ") + local.message();
            }
        }
        // The message is the warehouse error's text, a blank line, then what was left behind.
        throw HandOverError(WarehouseFailureText(e) + QStringLiteral("\n\n") + left, headStored, stored, total);
    }
    try {
        // Success is recorded as Whole. If that record fails, the error still tells the caller
        // that the head and every line reached the warehouse.
        rememberHandOver(db, tr, incomeHeadId, PastHandOver::Whole, stored, total, storedHeadId);
    } catch (const Error& local) {
        throw HandOverError(QStringLiteral("Накладная передана на склад, но отметка о передаче не сохранена:\n") +
                                local.message(),
                            true, stored, total);
    }
    // On success this equals the number of local lines, which can be zero, leaving only a head.
    return stored;
}

QList<PastHandOver> PastHandOvers(db::Database& db, db::Transaction& tr, int incomeHeadId)
{
    QList<PastHandOver> out;
    db::Query q(db, tr);
    q.setSql(kSelectPast);
    q.setParam(QStringLiteral("ID"), incomeHeadId);
    q.open();
    for (; !q.eof(); q.next()) {
        PastHandOver p;
        p.when = q.value(QStringLiteral("SKLAD_DATE")).toDateTime();
        const int state = q.value(QStringLiteral("SKLAD_STATE")).toInt();
        // Any stored state other than Part or Unknown reads back as Whole.
        p.state = state == PastHandOver::Part      ? PastHandOver::Part
                  : state == PastHandOver::Unknown ? PastHandOver::Unknown
                                                   : PastHandOver::Whole;
        p.linesStored = q.value(QStringLiteral("LINES_STORED")).toInt();
        p.lines = q.value(QStringLiteral("LINES_TOTAL")).toInt();
        out.push_back(p);
    }
    return out;
}

QString DescribePastHandOvers(const QList<PastHandOver>& past)
{
    QStringList lines;
    for (const PastHandOver& p : past) {
        QString what;
        switch (p.state) {
        case PastHandOver::Whole:
            what = QStringLiteral("целиком, строк: %1").arg(p.lines);
            break;
        case PastHandOver::Part:
            what = QStringLiteral("частично: шапка и %1 из %2 строк").arg(p.linesStored).arg(p.lines);
            break;
        case PastHandOver::Unknown:
            what = QStringLiteral("связь прервалась, результат неизвестен");
            break;
        }
        // Each attempt becomes one line such as "05.03.2024 14:07 — частично: шапка и 2 из 5
        // строк"; an empty list gives an empty string.
        lines << p.when.toString(QStringLiteral("dd.MM.yyyy hh:mm")) + QStringLiteral(" — ") + what;
    }
    return lines.join(u'\n');
}

QString WarehouseFailureText(const warehouse::WarehouseError& e)
{
    using Kind = warehouse::WarehouseError::Kind;
    // Missing configuration, a lost connection and a timeout each put a hint in front of the
    // message; a cancellation or a refusal returns the message alone.
    switch (e.kind()) {
    case Kind::NoDataSource:
        return QStringLiteral("База склада не настроена: в файле настроек, в разделе [DATABASE], укажите в ключе "
                              "ORACONNECT имя источника данных ODBC базы склада, в ключах USER и PSW — пользователя "
                              "и пароль.\n") +
               e.message();
    case Kind::ConnectionLost:
        return QStringLiteral("Связь с базой склада потеряна; при следующей передаче программа соединится заново.\n") +
               e.message();
    case Kind::TimedOut:
        return QStringLiteral("База склада не отвечает: проверьте, работает ли её сервер, и повторите передачу.\n") +
               e.message();
    case Kind::Cancelled:
    case Kind::Refused:
        break;
    }
    return e.message();
}

} // namespace zelvo::receiving
