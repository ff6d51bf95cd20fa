#include "orders/OrdersCommon.h"

#include <QAction>
#include <QToolBar>
#include <QWidget>

namespace zelvo::orders {

void AddToolButtons(QToolBar& bar, const QList<QAction*>& actions, QSize size) {
  for (QAction* a : actions) {
    bar.addAction(a);
    if (QWidget* w = bar.widgetForAction(a)) {
      // The designed width, or more where a caption needs it in this font.
      if (size.width() > 0) w->setMinimumWidth(size.width());
      if (size.height() > 0) w->setFixedHeight(size.height());
    }
  }
}

}  // namespace zelvo::orders
