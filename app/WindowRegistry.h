#pragma once
// How the windows of the other modules reach the main window's actions
// without the main window knowing them. A module registers a factory under
// the action's name (e.g. "acPriceHead"); the action is enabled once a
// factory is there. Header-only, so a module can register from its own
// library without linking the program shell.
//
// A factory returns:
// - a new widget that is not a dialog: it becomes an MDI child and is shown;
// - a QDialog: it is shown modally and deleted afterwards;
// - nullptr: the factory did all there is to do (or nothing was to be done).
#include "core/ChildActions.h"

#include <QMap>
#include <QString>
#include <QWidget>

class QMenu;

#include <functional>

namespace zelvo::app {

class TfmMain;

using WindowFactory = std::function<QWidget*(TfmMain&)>;

// The factories registered so far, by action name.
inline QMap<QString, WindowFactory>& WindowFactories()
{
    static QMap<QString, WindowFactory> factories;
    return factories;
}

// Registers (or with an empty function removes) the factory of an action.
// Main windows created later pick it up; an existing one is told through
// TfmMain::setWindowFactory.
inline void RegisterWindowFactory(const QString& actionName, WindowFactory factory)
{
    if (factory)
        WindowFactories().insert(actionName, std::move(factory));
    else
        WindowFactories().remove(actionName);
}

// For a module's .cpp: `static zelvo::app::WindowFactoryRegistration reg("acOwner", ...);`
// The program links the module libraries whole, so such objects are kept.
struct WindowFactoryRegistration {
    WindowFactoryRegistration(const QString& actionName, WindowFactory factory)
    {
        RegisterWindowFactory(actionName, std::move(factory));
    }
};

using core::IChildActions;

} // namespace zelvo::app
