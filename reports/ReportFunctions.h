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
// The data source name templates use for what SetCustomDataSet bound.
inline const QString kCustomDataSetName = QStringLiteral("frDBDataSet");

// CURRENCYTOSTR(amount): throws ReportsError for a missing, negative or non-numeric amount.
QVariant CurrencyToStr(const QVariantList& args);

// SetCustomDataSet(path): remembers the path; "frDBDataSet" then names what it names at the
// moment the report reads it. Returns 0.
QVariant SetCustomDataSet(const QVariantList& args);
QString CustomDataSetPath();
void ClearCustomDataSet();

} // namespace zelvo::reports
