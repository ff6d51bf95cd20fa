#pragma once

// Small pieces the windows of this folder share.

#include <QList>
#include <QSize>

class QAction;
class QToolBar;

namespace zelvo::orders {

// Puts the actions on the tool bar as buttons of at least the given width and of the given
// height (0 leaves a dimension free).
void AddToolButtons(QToolBar& bar, const QList<QAction*>& actions, QSize size);

}  // namespace zelvo::orders
