#include "orders/Registration.h"

#include "browse/T_fmBase.h"
#include "orders/TfmOwner.h"
#include "orders/TfmProviderZakazHead.h"
#include "orders/TfmProviderZakazType.h"

namespace zelvo::orders {

namespace {

template <class View>
QWidget* openWorkingView(QWidget* parent)
{
    browse::CreateView<View>(parent, browse::vmWorking, true, true, browse::wsMdiChild);
    return nullptr; // the window placed itself in the MDI area
}

// The orders list changes no head through the record editor.
QWidget* openOrders(QWidget* parent)
{
    browse::CreateView<TfmProviderZakazHead>(parent, browse::vmWorking, false, true, browse::wsMdiChild);
    return nullptr;
}

} // namespace

void RegisterOrdersWindows(core::WindowRegistry& registry)
{
    registry.setWindowFactory(QStringLiteral("acProviderZakazType"), openWorkingView<TfmProviderZakazType>);
    registry.setWindowFactory(QStringLiteral("acOwner"), openWorkingView<TfmOwner>);
    registry.setWindowFactory(QStringLiteral("acProviderZakazHead"), openOrders);
}

} // namespace zelvo::orders
