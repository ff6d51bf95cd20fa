#include "prices/Registration.h"

#include "prices/TfmPriceDetail.h"

namespace zelvo::prices {

void RegisterPricesWindows(core::WindowRegistry& registry)
{
    registry.setWindowFactory(QStringLiteral("acPriceHead"), [](QWidget* parent) -> QWidget* {
        browse::CreateView<TfmPriceDetail>(parent, browse::vmWorking, false, false, browse::wsMdiChild);
        return nullptr; // the window placed itself in the MDI area
    });
}

} // namespace zelvo::prices
