/*
 * Argument handling for the two template functions: the amount for CURRENCYTOSTR and the path for
 * SetCustomDataSet.
 */
#include "reports/ReportFunctions.h"

#include "reports/AmountInWords.h"
#include "reports/ReportsError.h"

namespace zelvo::reports {

QVariant CurrencyToStr(const QVariantList& args)
{
    if (args.isEmpty())
        throw ReportsError(QStringLiteral("CURRENCYTOSTR: не задана сумма."));
    // Only the first argument is used. A null amount is zero money and prints "  00 копеек".
    return AmountInWords(MoneyFromVariant(args.first()));
}

QString CustomDataSetPath(const QVariantList& args)
{
    QString path = args.isEmpty() ? QString() : args.first().toString().trimmed();
    // Quotes are removed only when the text is one quoted piece: 'DM.qOwner' becomes DM.qOwner,
    // while 'a'.'b' stays as it is because the quote recurs inside.
    if (path.size() >= 2 && (path.front() == QLatin1Char('\'') || path.front() == QLatin1Char('"')) &&
        path.back() == path.front() && path.indexOf(path.front(), 1) == path.size() - 1)
        path = path.mid(1, path.size() - 2).trimmed();
    return path;
}

} // namespace zelvo::reports
