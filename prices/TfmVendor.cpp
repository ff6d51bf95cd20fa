/*
 * A read-only picker of product types: the query lists each PRODUCT_TYPE_NAME found in t_price
 * once, in alphabetical order, in a single column. Adding, changing and deleting are hidden and
 * kept disabled, and the tool bar carries only select and close, so a caller can only choose a row
 * and read its name.
 */
#include "prices/TfmVendor.h"

#include "platform/db/DataSet.h"
#include "platform/grid/DataGrid.h"

#include <QAction>
#include <QToolBar>
#include <QWidget>

namespace zelvo::prices {

namespace {
const QString kTypeName = QStringLiteral("PRODUCT_TYPE_NAME");
} // namespace

TfmVendor::TfmVendor(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle)
    : T_fmBase(owner, viewMode, allowDictionaryEdit, openNow, windowStyle)
{
    setWindowTitle(QStringLiteral("Производители(БРЕНД)"));
    resize(420, 480);
    m_designWindowStyle = browse::wsNormal;
    qDataSet->setSelectSql(QStringLiteral("select product_type_name from t_price where (0=0) group by "
                                          "product_type_name order by product_type_name"));

    grid::ColumnDef type(kTypeName, QStringLiteral("Тип товара"), 360);
    // The list's order: also the field typing and F3 search in.
    type.sortMarker = grid::SortMarker::Ascending;
    type.sortIndex = 1;
    dbgGrid->setColumns({type});

    // A picker of derived values: nothing to add, change or delete.
    for (QAction* a : {acAdd, acEdit, acDel}) {
        SetActionTag(a, 1);
        a->setEnabled(false);
        a->setVisible(false);
    }

    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (QAction* a : {acSelect, acClose}) {
        ToolBar->addAction(a);
        if (QWidget* w = ToolBar->widgetForAction(a))
            w->setMinimumWidth(79);
    }
}

QString TfmVendor::SelectedTypeName() const
{
    // A closed list or no current row gives an empty string rather than a stale field value.
    if (!qDataSet->isOpen() || qDataSet->recNo() < 0)
        return QString();
    return qDataSet->fieldValue(kTypeName).toString();
}

void TfmVendor::ActionListUpdate()
{
    T_fmBase::ActionListUpdate();
    // The base update runs first, so these three stay disabled whatever it has just enabled.
    for (QAction* a : {acAdd, acEdit, acDel})
        a->setEnabled(false);
}

} // namespace zelvo::prices
