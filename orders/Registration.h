#pragma once

// How the program reaches this folder's windows, and the shared editors the list windows call.

namespace zelvo::app {
class TfmMain;
}

namespace zelvo::orders {

// Registers the windows behind the main window's "Типы заявки" (acProviderZakazType) and
// "Собственные реквизиты" (acOwner) in the program's window registry. Linking this library
// whole does it at start already; calling it again is harmless.
void RegisterOrdersWindows();
// The same for a main window that already exists.
void RegisterOrdersWindows(app::TfmMain& main);

// Points the list windows' record editor, column settings window and saved-layout loading at
// the shared implementations in core/. Done at start with the registration above.
void InstallSharedEditors();

}  // namespace zelvo::orders
