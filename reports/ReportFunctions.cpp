#include "reports/ReportFunctions.h"

#include "reports/AmountInWords.h"
#include "reports/ReportsError.h"

namespace zelvo::reports {

namespace {
QString& customPath()
{
    static QString path;
    return path;
}
} // namespace

QVariant CurrencyToStr(const QVariantList& args)
{
    if (args.isEmpty())
        throw ReportsError(QStringLiteral("CURRENCYTOSTR: не задана сумма."));
    return AmountInWords(MoneyFromVariant(args.first()));
}

QVariant SetCustomDataSet(const QVariantList& args)
{
    customPath() = args.isEmpty() ? QString() : args.first().toString().trimmed();
    return 0;
}

QString CustomDataSetPath() { return customPath(); }
void ClearCustomDataSet() { customPath().clear(); }

} // namespace zelvo::reports
