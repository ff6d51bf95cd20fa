/*
 * Helpers shared by the order windows: sizing tool bar buttons, recognising lock-conflict database
 * errors and rethrowing them with a prefixed explanation, and building grid column definitions.
 * The column helpers take a ColumnDef by value and return the changed copy, so they chain, as in
 * Money(Bold(OrderColumn(field, title, 80))).
 */
#include "orders/OrdersCommon.h"

#include "platform/grid/GridColumn.h"

#include <QFont>

#include "platform/db/DbError.h"

#include <QAction>
#include <QToolBar>
#include <QWidget>

namespace zelvo::orders {

void AddToolButtons(QToolBar& bar, const QList<QAction*>& actions, QSize size)
{
    for (QAction* a : actions) {
        bar.addAction(a);
        // An action with no widget gets no sizing.
        if (QWidget* w = bar.widgetForAction(a)) {
            // The designed width, or more where a caption needs it in this font.
            if (size.width() > 0)
                w->setMinimumWidth(size.width());
            if (size.height() > 0)
                w->setFixedHeight(size.height());
        }
    }
}

bool IsLockConflict(const db::DbError& error)
{
    // A match on any of the three named gds codes, or an sqlCode of -913 whatever the gds code.
    constexpr int kDeadlock = 335544336, kLockConflict = 335544345, kUpdateConflict = 335544451;
    return error.gdsCode() == kDeadlock || error.gdsCode() == kLockConflict || error.gdsCode() == kUpdateConflict ||
           error.sqlCode() == -913;
}

void WithConflictMessage(const QString& explanation, const std::function<void()>& write)
{
    try {
        write();
    } catch (const db::DbError& e) {
        // Other database errors and all other exceptions pass through unchanged.
        if (!IsLockConflict(e))
            throw;
        // The rethrown error keeps both codes, so IsLockConflict still recognises it further up.
        throw db::DbError(explanation + QLatin1Char('\n') + e.message(), e.sqlCode(), e.gdsCode());
    }
}

grid::ColumnDef OrderColumn(const char16_t* field, const char16_t* title, int width)
{
    return grid::ColumnDef(QString::fromUtf16(field), QString::fromUtf16(title), width);
}

grid::ColumnDef Centred(grid::ColumnDef column)
{
    column.alignment = Qt::AlignCenter;
    return column;
}

grid::ColumnDef Bold(grid::ColumnDef column)
{
    // A default font made bold, replacing any font the column already had.
    QFont f;
    f.setBold(true);
    column.font = f;
    return column;
}

grid::ColumnDef Money(grid::ColumnDef column)
{
    column.displayFormat = QStringLiteral("0.00");
    return column;
}

} // namespace zelvo::orders
