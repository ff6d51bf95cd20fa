#pragma once
// Column definitions as the receiving windows write them.
#include "platform/grid/GridColumn.h"

#include <QList>

class QAction;
class QToolBar;

namespace zelvo::receiving {

grid::ColumnDef Column(const char16_t* field, const char16_t* title, int width = 64);
grid::ColumnDef Money(grid::ColumnDef column);
grid::ColumnDef Bold(grid::ColumnDef column);
grid::ColumnDef Centred(grid::ColumnDef column);
// The column the list is sorted by, as its statement sorts it.
grid::ColumnDef SortedBy(grid::ColumnDef column, bool descending);

// Tool bar buttons of the designed width (wider where a caption needs it in this font).
void AddToolButtons(QToolBar& bar, const QList<QAction*>& actions, int width);

} // namespace zelvo::receiving
