#include "orders/Registration.h"

#include "app/DataModule.h"
#include "app/MainWindow.h"
#include "app/WindowRegistry.h"
#include "browse/Context.h"
#include "browse/Hooks.h"
#include "core/Columns.h"
#include "core/DictionaryEdit.h"
#include "orders/TfmOwner.h"
#include "orders/TfmProviderZakazType.h"

#include <QMdiArea>

namespace zelvo::orders {

namespace {

QWidget* openProviderZakazType(app::TfmMain& main) {
  browse::CreateView<TfmProviderZakazType>(&main, browse::vmWorking, true, true, browse::wsMdiChild);
  return nullptr;  // the window placed itself in the MDI area
}

QWidget* openOwner(app::TfmMain& main) {
  browse::CreateView<TfmOwner>(&main, browse::vmWorking, true, true, browse::wsMdiChild);
  return nullptr;
}

struct AtStart {
  AtStart() {
    InstallSharedEditors();
    RegisterOrdersWindows();
  }
};
const AtStart atStart;

}  // namespace

void RegisterOrdersWindows() {
  app::RegisterWindowFactory(QStringLiteral("acProviderZakazType"), openProviderZakazType);
  app::RegisterWindowFactory(QStringLiteral("acOwner"), openOwner);
}

void RegisterOrdersWindows(app::TfmMain& main) {
  RegisterOrdersWindows();
  main.setWindowFactory(QStringLiteral("acProviderZakazType"), openProviderZakazType);
  main.setWindowFactory(QStringLiteral("acOwner"), openOwner);
}

void InstallSharedEditors() {
  browse::SetEditRecord([](QWidget* form, db::DataSet& dataSet, int mode, const QString& title) {
    return core::DictionaryEdit(form, dataSet, mode, title);
  });
  browse::SetShowColumnsSettings([](QWidget* form, grid::DataGrid& grid) {
    core::ShowColumnsWindow(form, grid, browse::ColumnsFileName(form, grid));
  });
  browse::SetRestoreColumnsSettings([](QWidget* form, grid::DataGrid& grid) {
    core::RestoreGridLayout(grid, browse::ColumnsFileName(form, grid));
  });
}

}  // namespace zelvo::orders
