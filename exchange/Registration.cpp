/*
 * Registers the exchange window with the program's window registry under "acExchange". The factory
 * builds the window from the current session's database, transaction, ini file and provider id. If
 * building the window throws, the factory shows the failure in an error box and opens nothing.
 */
#include "exchange/Registration.h"

#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include "core/Session.h"
#include "exchange/ExchangeFolders.h"
#include "exchange/TfmExNew.h"

namespace zelvo::exchange {

namespace {

QWidget* openExchange(QWidget* parent)
{
    core::Session* session = core::CurrentSession();
    // If any part of the session is missing, no window opens and no message is shown.
    if (!session || !session->IniFile || !session->database || !session->transaction)
        return nullptr;
    try {
        return new TfmExNew(ExWindowContext{*session->database,
                                            *session->transaction,
                                            *session->IniFile,
                                            session->ProviderID,
                                            [session] {
                                                // The own point is read from the session each time
                                                // this is called, so later changes to ClientID or
                                                // ClientName are seen.
                                                return OwnPoint{session->ClientID, session->ClientName};
                                            },
                                            {},
                                            {}},
                            parent);
    } catch (const std::exception& e) {
        // The window does not open; the error box tells why.
        core::ShowErrorBox(ShownFailureText(e));
        return nullptr;
    }
}

} // namespace

void RegisterExchangeWindows(core::WindowRegistry& registry)
{
    registry.setWindowFactory(QStringLiteral("acExchange"), openExchange);
}

} // namespace zelvo::exchange
