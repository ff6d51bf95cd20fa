/*
 * Small builders that each take a grid::ColumnDef by value, change one property and return the
 * copy, so a window's column list can nest them, as in Bold(Money(Column(...))). AddToolButtons
 * puts actions on a tool bar and gives each button a minimum width.
 */
#include "receiving/ReceivingColumns.h"

#include <QAction>
#include <QToolBar>
#include <QWidget>

namespace zelvo::receiving {

grid::ColumnDef Column(const char16_t* field, const char16_t* title, int width)
{
    return grid::ColumnDef(QString::fromUtf16(field), QString::fromUtf16(title), width);
}

grid::ColumnDef Money(grid::ColumnDef column)
{
    column.displayFormat = QStringLiteral("0.00");
    return column;
}

grid::ColumnDef Bold(grid::ColumnDef column)
{
    QFont font;
    font.setBold(true);
    column.font = font;
    return column;
}

grid::ColumnDef Centred(grid::ColumnDef column)
{
    column.alignment = Qt::AlignCenter;
    return column;
}

grid::ColumnDef SortedBy(grid::ColumnDef column, bool descending)
{
    column.sortMarker = descending ? grid::SortMarker::Descending : grid::SortMarker::Ascending;
    // Every column passed through here gets sortIndex 1.
    column.sortIndex = 1;
    return column;
}

void AddToolButtons(QToolBar& bar, const QList<QAction*>& actions, int width)
{
    for (QAction* a : actions) {
        bar.addAction(a);
        // When the action has no button widget on the bar, that action gets no width.
        if (QWidget* w = bar.widgetForAction(a))
            w->setMinimumWidth(width);
    }
}

} // namespace zelvo::receiving
