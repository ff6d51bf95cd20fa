#pragma once

// Small pieces the windows of this folder share.

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

namespace zelvo::db {
class DbError;
}
namespace zelvo::grid {
struct ColumnDef;
}

class QAction;
class QToolBar;

namespace zelvo::orders {

// Puts the actions on the tool bar as buttons of at least the given width and of the given
// height (0 leaves a dimension free).
void AddToolButtons(QToolBar& bar, const QList<QAction*>& actions, QSize size);

// Another workstation holds the row (the shared transaction does not wait for locks).
bool IsLockConflict(const db::DbError& error);
// Runs a write; a lock conflict comes out as the given Russian explanation followed by the
// engine's text, so the user learns what happened and that retrying later is the way.
void WithConflictMessage(const QString& explanation, const std::function<void()>& write);

// Column definitions of the order windows' grids: a field with its title and width, and the
// looks the two windows give some of them.
grid::ColumnDef OrderColumn(const char16_t* field, const char16_t* title, int width);
grid::ColumnDef Centred(grid::ColumnDef column);
grid::ColumnDef Bold(grid::ColumnDef column);
grid::ColumnDef Money(grid::ColumnDef column);

} // namespace zelvo::orders
