#pragma once

// The price-list windows the program shell opens by action name.

#include "core/WindowRegistry.h"

namespace zelvo::prices {

void RegisterPricesWindows(core::WindowRegistry& registry);

} // namespace zelvo::prices
