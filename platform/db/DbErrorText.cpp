/*
 * Turns a DbError into text for the user: ClassifyDbError sorts the engine's status codes into a
 * few kinds of failure, DbErrorColumn pulls a column name out of the message, and
 * DbFailureSentence builds a Russian sentence that names that column by the caller's title when
 * one is given. DbErrorText puts that sentence before the engine's own text, or returns the
 * engine's text alone when the failure has no sentence.
 */
#include "platform/db/DbErrorText.h"

#include <QRegularExpression>

#include <ibase.h>

namespace zelvo::db {

namespace {

// Only the engine's own status counts: an error the program raised with an
// explanation of its own (it may copy the engine's first code) is shown as it stands.
bool hasAny(const DbError& error, std::initializer_list<long> codes)
{
    for (const long code : codes) {
        if (error.gdsCodes().contains(int(code)))
            return true;
    }
    return false;
}

QString fieldName(const DbError& error, const ColumnTitle& title)
{
    const QString column = DbErrorColumn(error);
    if (column.isEmpty())
        return {};
    // A title callback that is empty, or that returns an empty string, falls back to the raw
    // column name.
    const QString shown = title ? title(column) : QString();
    return shown.isEmpty() ? column : shown;
}

} // namespace

DbFailure ClassifyDbError(const DbError& error)
{
    // The groups are tried in order and the first match wins, so a status that carries both a
    // conflict code and a network code is reported as a Conflict.
    if (hasAny(error, {isc_lock_conflict, isc_update_conflict, isc_deadlock, isc_concurrent_transaction}))
        return DbFailure::Conflict;
    if (hasAny(error, {isc_network_error, isc_net_connect_err, isc_net_read_err, isc_net_write_err, isc_conn_lost,
                       isc_lost_db_connection, isc_shutdown, isc_att_shutdown}))
        return DbFailure::ConnectionLost;
    if (hasAny(error, {isc_string_truncation, isc_trunc_limits}))
        return DbFailure::ValueTooLong;
    // Any check of a column may fail; only a NULL in a required one is this case.
    if (hasAny(error, {isc_not_valid, isc_not_valid_for, isc_not_valid_for_var}) &&
        error.message().contains(QLatin1String("*** null ***")))
        return DbFailure::RequiredFieldEmpty;
    return DbFailure::Other;
}

QString DbErrorColumn(const DbError& error)
{
    // Firebird 3: validation error for column "TABLE"."COLUMN", value "..."
    static const QRegularExpression quoted(QStringLiteral(R"re(column\s+(?:"[^"]*"\.)?"([^"]+)")re"));
    static const QRegularExpression bare(QStringLiteral(R"re(column\s+(?:\w+\.)?(\w+))re"));
    // The quoted form is tried first, so that a table-qualified quoted name yields only the
    // column: column "T_PARTNER"."PARTNER_NAME" captures PARTNER_NAME. The bare pattern catches
    // unquoted names, so column T.NAME gives NAME.
    QRegularExpressionMatch m = quoted.match(error.message());
    if (!m.hasMatch())
        m = bare.match(error.message());
    return m.hasMatch() ? m.captured(1) : QString();
}

QString DbFailureSentence(const DbError& error, const ColumnTitle& title)
{
    switch (ClassifyDbError(error)) {
    case DbFailure::RequiredFieldEmpty: {
        const QString field = fieldName(error, title);
        return field.isEmpty() ? QStringLiteral("Не заполнено обязательное поле.")
                               : QStringLiteral("Не заполнено обязательное поле «%1».").arg(field);
    }
    case DbFailure::ValueTooLong: {
        const QString field = fieldName(error, title);
        return field.isEmpty() ? QStringLiteral("Введённый текст длиннее, чем помещается в поле базы данных.")
                               : QStringLiteral("Текст в поле «%1» длиннее, чем помещается в базе данных.").arg(field);
    }
    case DbFailure::Conflict:
        return QStringLiteral("Эти данные сейчас изменяет другое рабочее место. Изменения не сохранены: "
                              "повторите действие через несколько секунд.");
    case DbFailure::ConnectionLost:
        return QStringLiteral("Нет связи с базой данных. Проверьте сеть и сервер базы данных, "
                              "затем перезапустите программу.");
    case DbFailure::Other:
        break;
    }
    return {};
}

QString DbErrorText(const DbError& error, const ColumnTitle& title)
{
    const QString sentence = DbFailureSentence(error, title);
    // Only the Other case yields an empty sentence, so every classified failure gets its sentence,
    // a blank line, then the engine's text.
    if (sentence.isEmpty())
        return error.message();
    return sentence + QStringLiteral("\n\n") + error.message();
}

} // namespace zelvo::db
