#pragma once
// Hooks the exchange window to the main window's action "Обмен".

namespace zelvo::exchange {

// Registers the factory of "acExchange". The program links this library whole,
// so a static object already calls it at start; calling it again is harmless.
void RegisterExchangeWindow();

} // namespace zelvo::exchange
