#pragma once

// How the program reaches the reports: the report functions the engine offers templates, the
// windows behind the main window's "Справочник отчетов" (acReport) and "Отчеты" (acPrint), and
// "Печать" of every list window.

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::reports {

// Adds "CURRENCYTOSTR" and "SetCustomDataSet" to the report engine with their designer
// descriptions, and lets component paths find the open windows. Part of the program's start.
void RegisterReportFunctions();

// A factory the main window runs for an action; returns a widget to show, or null when it did
// all there was to do.
using FactorySetter = std::function<void(const QString& actionName, std::function<QWidget*(QWidget* parent)>)>;

// Registers acReport and acPrint through the setter and points every list window's "Печать" at
// the report links window.
void RegisterReportsWindows(const FactorySetter& setFactory);

} // namespace zelvo::reports
