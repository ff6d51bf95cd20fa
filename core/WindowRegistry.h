#pragma once
// How a subsystem hands its windows to the program shell without knowing it.
// Each subsystem has a `Register<Folder>Windows(WindowRegistry&)` that the
// program's main calls; the main window is the registry. An action whose name
// has a factory ("acPriceHead", "acIncome", ...) is enabled and opens it.
#include <QString>

#include <functional>

class QWidget;

namespace zelvo::core {

// A factory returns:
// - a new widget that is not a dialog: it becomes an MDI child and is shown;
// - a QDialog: it is shown modally and deleted afterwards;
// - nullptr: the factory did all there is to do (or nothing was to be done).
using WindowFactory = std::function<QWidget*(QWidget* parent)>;

class WindowRegistry {
public:
    virtual ~WindowRegistry() = default;
    // Installs (or with an empty function removes) the window behind an action.
    virtual void setWindowFactory(const QString& actionName, WindowFactory factory) = 0;
};

} // namespace zelvo::core
