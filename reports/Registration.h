#pragma once

// How the program reaches the reports: the report functions the engine offers templates, the
// windows behind the main window's "Справочник отчетов" (acReport) and "Отчеты" (acPrint), and
// "Печать" of every list window.

#include "core/WindowRegistry.h"

namespace zelvo::reports {

// Adds "CURRENCYTOSTR" and "SetCustomDataSet" to the report engine with their designer
// descriptions, and lets component paths find the open windows. Part of the program's start.
void RegisterReportFunctions();

// Registers acReport and acPrint and points every list window's "Печать" at the report links
// window.
void RegisterReportsWindows(core::WindowRegistry& registry);

} // namespace zelvo::reports
