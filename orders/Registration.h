#pragma once
// How the program reaches this folder's windows.
#include "core/WindowRegistry.h"

namespace zelvo::orders {

// "Заявки" (acProviderZakazHead), "Типы заявки" (acProviderZakazType) and "Собственные
// реквизиты" (acOwner).
void RegisterOrdersWindows(core::WindowRegistry& registry);

} // namespace zelvo::orders
