#pragma once

// The active working window's "Действия" menu appears in the main window's menu bar, at the
// place the main window keeps for it, and goes when another window becomes active.

class QAction;
class QMdiArea;
class QMenuBar;

namespace zelvo::browse {

// Watches the MDI area: whenever the active sub-window changes, the menu bar shows that list
// window's MainMenu before `before` (or at the end when null), and no other window's.
void MergeChildMenus(QMdiArea* area, QMenuBar* menuBar, QAction* before = nullptr);

}  // namespace zelvo::browse
