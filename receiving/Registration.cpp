/*
 * Registers the two receiving windows under their action names. Each factory creates its window as
 * an MDI child in working mode and returns nullptr, since the created view places itself.
 */
#include "receiving/Registration.h"

#include "browse/T_fmBase.h"
#include "receiving/TfmIncomeHead.h"
#include "receiving/TfmOtkazHead.h"

namespace zelvo::receiving {

namespace {

template <class View>
QWidget* openWorkingView(QWidget* parent)
{
    browse::CreateView<View>(parent, browse::vmWorking, false, true, browse::wsMdiChild);
    return nullptr; // the window placed itself in the MDI area
}

} // namespace

void RegisterReceivingWindows(core::WindowRegistry& registry)
{
    registry.setWindowFactory(QStringLiteral("acIncome"), openWorkingView<TfmIncomeHead>);
    registry.setWindowFactory(QStringLiteral("acOtkazHead"), openWorkingView<TfmOtkazHead>);
}

} // namespace zelvo::receiving
