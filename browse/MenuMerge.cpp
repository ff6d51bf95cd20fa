#include "browse/MenuMerge.h"

#include "browse/T_fmBase.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <memory>

namespace zelvo::browse {

void MergeChildMenus(QMdiArea* area, QMenuBar* menuBar, QAction* before) {
  auto shown = std::make_shared<QPointer<QMenu>>();
  QPointer<QAction> placeholder(before);
  QObject::connect(area, &QMdiArea::subWindowActivated, menuBar, [area, menuBar, shown, placeholder](QMdiSubWindow* sub) {
    // The area reports no active window while the program is in the background; the menu stays.
    if (!sub) sub = area->currentSubWindow();
    T_fmBase* view = sub ? ViewOf(sub) : nullptr;
    QMenu* next = view ? view->MainMenu : nullptr;
    if (*shown == next) return;
    if (*shown) menuBar->removeAction((*shown)->menuAction());
    *shown = next;
    if (next) menuBar->insertAction(placeholder.data(), next->menuAction());
  });
}

}  // namespace zelvo::browse
