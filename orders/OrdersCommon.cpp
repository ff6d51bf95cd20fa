#include "orders/OrdersCommon.h"

#include "platform/db/DbError.h"

#include <QAction>
#include <QToolBar>
#include <QWidget>

namespace zelvo::orders {

void AddToolButtons(QToolBar& bar, const QList<QAction*>& actions, QSize size)
{
    for (QAction* a : actions) {
        bar.addAction(a);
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
    constexpr int kDeadlock = 335544336, kLockConflict = 335544345, kUpdateConflict = 335544451;
    return error.gdsCode() == kDeadlock || error.gdsCode() == kLockConflict || error.gdsCode() == kUpdateConflict ||
           error.sqlCode() == -913;
}

void WithConflictMessage(const QString& explanation, const std::function<void()>& write)
{
    try {
        write();
    } catch (const db::DbError& e) {
        if (!IsLockConflict(e))
            throw;
        throw db::DbError(explanation + QLatin1Char('\n') + e.message(), e.sqlCode(), e.gdsCode());
    }
}

} // namespace zelvo::orders
