/*
 * Reads and writes named parameters through the database procedures pr_param_read and
 * PR_PARAM_WRITE, on the context's connection and transaction. ParamRead is the base that lets
 * errors escape; the Str, Int and Bool readers wrap it and turn any exception into their default.
 * ParamWrite runs the procedure inside WithWritePattern and turns every failure into a message for
 * a process-wide sink, with stderr as the fallback. Booleans are written as "-1" or "0" and read
 * back as any plain nonzero number.
 */
#include "core/ParamStore.h"

#include "core/IniFile.h"

#include "core/WritePattern.h"
#include "platform/db/DbError.h"
#include "platform/db/DbErrorText.h"
#include "platform/db/Query.h"
#include "platform/db/StoredProc.h"

#include <QRegularExpression>

#include <climits>
#include <cstdio>

namespace zelvo::core {

namespace {

std::function<void(const QString&)>& errorSink()
{
    // The sink stays empty until SetParamErrorSink is called, and every write in the process
    // shares it.
    static std::function<void(const QString&)> sink;
    return sink;
}

void reportWriteError(const QString& errorText)
{
    const QString message = QStringLiteral("Ошибка") + QLatin1Char('\n') + errorText;
    if (errorSink()) {
        errorSink()(message);
        return;
    }
    // Without a sink, the message goes to stderr as UTF-8 followed by a newline.
    std::fputs(message.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

// A plain number: digits with an optional sign and fraction. Words that
// number parsers also accept ("inf", "nan", "1e5", "True") do not count.
bool parseNumber(const QString& text, double* value)
{
    // Accepts, for example, "-1", "3,5", ".5" and "7.", and rejects "", "+", "1e5" and " 1".
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    if (!number.match(text).hasMatch())
        return false;
    QString normal = text;
    normal.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    *value = normal.toDouble(&ok);
    return ok;
}

} // namespace

void PrepareStoredProc(db::StoredProc& sp, const QString& procName)
{
    // Unprepare comes first so that a reused caller can be pointed at another procedure. Setting
    // every parameter to NULL sends any parameter the caller leaves unset as NULL.
    sp.unprepare();
    sp.setStoredProcName(procName);
    sp.prepare();
    sp.setAllParamsNull();
}

QString ParamRead(const DbContext& ctx, const QString& name, const QString& def)
{
    // Name and default travel as parameters, so any text (an apostrophe
    // included) is a value and never part of the statement.
    db::Query q(ctx.db, ctx.tr);
    q.setSql(QStringLiteral("select param_value from pr_param_read(:param_name, :default_value)"));
    q.setParam(QStringLiteral("param_name"), name);
    q.setParam(QStringLiteral("default_value"), def);
    q.open();
    QString value;
    // When the procedure returns no row, the result is the empty string, not def.
    if (!q.eof())
        value = q.value(0).toString();
    q.close();
    return value;
}

QString ParamReadStr(const DbContext& ctx, const QString& name, const QString& def)
{
    try {
        return ParamRead(ctx, name, def);
    } catch (...) {
        return def;
    }
}

int ParamReadInt(const DbContext& ctx, const QString& name, int def)
{
    try {
        int value = 0;
        // The default is passed to the procedure as its decimal text, so a missing value parses
        // back to def. Stored text that is not a decimal integer also yields def.
        return ParseDecimalInt(ParamRead(ctx, name, QString::number(def)), &value) ? value : def;
    } catch (...) {
        return def;
    }
}

bool ParamReadBool(const DbContext& ctx, const QString& name, bool def)
{
    try {
        double value = 0;
        // For example, stored "-1" or "2" gives true, "0" gives false, and "yes" or "1e5" gives
        // the default.
        return parseNumber(ParamRead(ctx, name, def ? QStringLiteral("-1") : QStringLiteral("0")), &value) ? value != 0
                                                                                                           : def;
    } catch (...) {
        return def;
    }
}

void ParamWrite(const DbContext& ctx, const QString& name, const QString& value)
{
    try {
        db::StoredProc sp(ctx.db, ctx.tr);
        WithWritePattern(ctx.tr, [&] {
            PrepareStoredProc(sp, QStringLiteral("PR_PARAM_WRITE"));
            sp.setParam(QStringLiteral("PARAM_NAME"), name);
            sp.setParam(QStringLiteral("PARAM_VALUE"), value);
            sp.execProc();
        });
    } catch (const db::DbError& e) {
        // Database errors use the database layer's text and other standard exceptions use what().
        // An unknown exception gives empty text, so the message is only "Ошибка" and a line break.
        reportWriteError(db::DbErrorText(e));
    } catch (const std::exception& e) {
        reportWriteError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportWriteError(QString());
    }
}

void ParamWriteInt(const DbContext& ctx, const QString& name, int value)
{
    ParamWrite(ctx, name, QString::number(value));
}

void ParamWriteBool(const DbContext& ctx, const QString& name, bool value)
{
    ParamWrite(ctx, name, value ? QStringLiteral("-1") : QStringLiteral("0"));
}

void SetParamErrorSink(std::function<void(const QString&)> sink)
{
    // Replaces any earlier sink; an empty function brings back the stderr path.
    errorSink() = std::move(sink);
}

} // namespace zelvo::core
