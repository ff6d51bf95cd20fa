#include "exchange/ExWindowRegistration.h"

// Only inline parts of the program shell are used here (the data module's
// fields, the main window's accessor): this library must not link the shell,
// which links it.
#include "app/DataModule.h"
#include "app/MainWindow.h"
#include "app/WindowRegistry.h"
#include "core/ErrorHandler.h"
#include "exchange/ExchangeFolders.h"
#include "exchange/TfmExNew.h"

namespace zelvo::exchange {

namespace {

QWidget* openExchange(app::TfmMain& main) {
    app::TDM& dm = main.dataModule();
    if (!dm.IniFile)
        return nullptr;
    try {
        return new TfmExNew(ExWindowContext{dm.IBDatabase, dm.IBTransaction, *dm.IniFile, dm.ProviderID,
                                            [&dm] { return OwnPoint{dm.ClientID, dm.ClientName}; }, {}, {}},
                            &main);
    } catch (const std::exception& e) {
        // The window does not open; the error box tells why.
        core::ShowErrorBox(FailureText(e));
        return nullptr;
    }
}

struct AtStart {
    AtStart() { RegisterExchangeWindow(); }
};
const AtStart atStart;

} // namespace

void RegisterExchangeWindow() { app::RegisterWindowFactory(QStringLiteral("acExchange"), openExchange); }

} // namespace zelvo::exchange
