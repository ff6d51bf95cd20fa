#pragma once
// How the program reaches this folder's windows.
#include "core/WindowRegistry.h"

namespace zelvo::receiving {

// "Приход" (acIncome: the invoice list) and "Отказы" (acOtkazHead).
void RegisterReceivingWindows(core::WindowRegistry& registry);

} // namespace zelvo::receiving
