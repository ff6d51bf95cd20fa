#pragma once
// Lets a child window's "Действия" menu take the place of the main menu's
// placeholder while the child is active. List windows implement it; the main
// window asks the active child for it.
class QMenu;

namespace zelvo::core {

class IChildActions {
public:
    virtual ~IChildActions() = default;
    virtual QMenu* actionsMenu() = 0;
};

} // namespace zelvo::core
