/*
 * Builds the order-type dictionary window: an editable list with insert, modify, delete and
 * refresh statements, where new ids come from a generator when a row is inserted. On its first
 * show the window widens to fit both columns. In selection mode it then places the cursor on the
 * session's current type. Choosing a type writes its id and name into the session and notifies
 * listeners before the base selection runs.
 */
#include "orders/TfmProviderZakazType.h"

#include "core/DictionaryEdit.h"
#include "core/Session.h"
#include "orders/OrdersCommon.h"
#include "platform/db/DataSet.h"
#include "platform/grid/DataGrid.h"

#include <QToolBar>

namespace zelvo::orders {

TfmProviderZakazType::TfmProviderZakazType(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow,
                                           int windowStyle)
    : T_fmBase(owner, viewMode, allowDictionaryEdit, openNow, windowStyle)
{
    setWindowTitle(QStringLiteral("Типы заявок"));
    resize(480, 360);
    qDataSet->setSelectSql(
        QStringLiteral("select * from t_provider_zakaz_type where (0=0) order by provider_zakaz_type_name"));
    qDataSet->setInsertSql(
        QStringLiteral("insert into t_provider_zakaz_type (PROVIDER_ZAKAZ_TYPE_ID, PROVIDER_ZAKAZ_TYPE_NAME) values "
                       "(:PROVIDER_ZAKAZ_TYPE_ID, :PROVIDER_ZAKAZ_TYPE_NAME)"));
    // The modify statement may change the id itself; it finds the row by
    // :OLD_PROVIDER_ZAKAZ_TYPE_ID, which the data set binds from the values before the edit.
    qDataSet->setModifySql(QStringLiteral(
        "update t_provider_zakaz_type set PROVIDER_ZAKAZ_TYPE_ID = :PROVIDER_ZAKAZ_TYPE_ID, PROVIDER_ZAKAZ_TYPE_NAME = "
        ":PROVIDER_ZAKAZ_TYPE_NAME where PROVIDER_ZAKAZ_TYPE_ID = :OLD_PROVIDER_ZAKAZ_TYPE_ID"));
    qDataSet->setDeleteSql(
        QStringLiteral("delete from t_provider_zakaz_type where PROVIDER_ZAKAZ_TYPE_ID = :OLD_PROVIDER_ZAKAZ_TYPE_ID"));
    // After a post, the data set binds the refresh's parameters from the new values. A row whose
    // id was just changed is therefore found under its new id.
    qDataSet->setRefreshSql(
        QStringLiteral("Select * from t_provider_zakaz_type where PROVIDER_ZAKAZ_TYPE_ID = :PROVIDER_ZAKAZ_TYPE_ID"));
    // On insert, a null id is filled from GEN_ID of this generator before onNewRecord runs.
    qDataSet->setGeneratorField(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"), QStringLiteral("GE_PROVIDER_ZAKAZ_TYPE_ID"));

    core::SetFieldDisplayLabel(*qDataSet, QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"), QStringLiteral("Код"));
    core::SetFieldDisplayLabel(*qDataSet, QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME"), QStringLiteral("Тип заявки"));
    core::SetFieldEditorMark(*qDataSet, QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME"), core::emPlain);

    // The two widths add up to 435; showEvent compares that sum with the grid's viewport.
    dbgGrid->setColumns({grid::ColumnDef(QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME"), QStringLiteral("Тип заявки"), 348),
                         grid::ColumnDef(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"), QStringLiteral("Код"), 87)});

    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    AddToolButtons(*ToolBar, {acAdd, acEdit, acDel, acSelect, acClose}, QSize(57, 44));
}

// The base handler runs first. The resize and FormShow happen on the first show only, which
// m_shown tracks. For example, with columns summing to 435 and a viewport 400 wide, the frame
// grows by 35 + 4 = 39.
void TfmProviderZakazType::showEvent(QShowEvent* event)
{
    T_fmBase::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Both columns in view from the start: the window grows by what the grid lacks.
    int columns = 0;
    for (int c = 0; c < dbgGrid->columnCount(); ++c)
        if (!dbgGrid->isColumnHidden(c))
            columns += dbgGrid->columnWidth(c);
    const int missing = columns - dbgGrid->viewport()->width();
    if (missing > 0) {
        // Inside an MDI sub-window the sub-window is the frame that is resized; otherwise the
        // window resizes itself.
        QWidget* frame = parentWidget() && parentWidget()->inherits("QMdiSubWindow") ? parentWidget() : this;
        frame->resize(frame->width() + missing + 4, frame->height());
    }
    Guarded([this] { FormShow(); });
}

// This needs a current session and an open list. If no row has the session's type id, locate
// returns false and the current row stays where it was.
void TfmProviderZakazType::FormShow()
{
    core::Session* dm = core::CurrentSession();
    if (ViewMode == browse::vmSelect && dm && qDataSet->isOpen())
        qDataSet->locate(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"), dm->ZakazTypeID);
}

void TfmProviderZakazType::acSelectExecute()
{
    // The choice holds for the rest of the run, whatever the caller does with the result.
    if (core::Session* dm = core::CurrentSession(); dm && qDataSet->isOpen() && qDataSet->recNo() >= 0) {
        dm->ZakazTypeID = qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID")).toInt();
        dm->ZakazTypeName = qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME")).toString();
        dm->notifyCurrentChanged();
    }
    T_fmBase::acSelectExecute();
}

} // namespace zelvo::orders
