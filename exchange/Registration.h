#pragma once
// How the program reaches the exchange window.
#include "core/WindowRegistry.h"

namespace zelvo::exchange {

// "Обмен" (acExchange).
void RegisterExchangeWindows(core::WindowRegistry& registry);

} // namespace zelvo::exchange
