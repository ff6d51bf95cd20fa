#pragma once

// The two functions report templates call: "CURRENCYTOSTR" (an amount in words) and
// "SetCustomDataSet" (binds the report's data source "frDBDataSet" to a query of an open window
// or of the data module). The engine glue lives in the window library; these are the rules.

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace zelvo::reports {

inline const QString kFunctionCategory = QStringLiteral("Brisol");
inline const QString kCurrencyToStrName = QStringLiteral("CURRENCYTOSTR");
inline const QString kCurrencyToStrDescription = QStringLiteral("CURRENCYTOSTR(<Число>)/Возвращает сумму прописью.");
inline const QString kSetCustomDataSetName = QStringLiteral("SetCustomDataSet");
inline const QString kSetCustomDataSetDescription =
    QStringLiteral("SetCustomDataSet(<TDataSet>)/Присваивает компоненту frDbDataSet набор данных из программы.");

// CURRENCYTOSTR(amount): throws ReportsError for a missing, negative or non-numeric amount.
QVariant CurrencyToStr(const QVariantList& args);

// The component path SetCustomDataSet's argument names: the text as written in the template,
// blanks around it dropped; a path written as one quoted text is taken without its quotes.
QString CustomDataSetPath(const QVariantList& args);

} // namespace zelvo::reports
