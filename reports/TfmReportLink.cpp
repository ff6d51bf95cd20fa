/*
 * Shows the reports linked to one window class and prints, previews or designs them. SetClassName
 * narrows the list statement to that class and reopens the list. Every open then runs
 * SelectDefaultReports, which selects the rows marked for default printing and puts the current
 * record on the first row. Printing and preview work on SelectedRowsOrCurrent. They move the
 * current record to each row in turn, because the template and copies are read through it, and
 * then select the same rows again. Linking a report goes through pickReport, which by default
 * opens the report store for a choice.
 */
#include "reports/TfmReportLink.h"

#include "core/CustomMessage.h"
#include "core/WritePattern.h"
#include "platform/db/DataSet.h"
#include "platform/db/Transaction.h"
#include "platform/grid/DataGrid.h"
#include "platform/report/Report.h"
#include "reports/ReportStore.h"
#include "reports/ReportUi.h"
#include "reports/ReportsError.h"
#include "reports/TfmReport.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace zelvo::reports {

namespace {

// Read both by the grid's check box column and by the default-print scans; a row counts as marked
// only when the field holds exactly 1.
const QString kPrintDefaultField = QStringLiteral("REPORT_PRINT_DEFAULT");

// Opens the report store modally in select mode as this window's child and frees it on return. The
// result is 0 when the user cancels or the store has no current row, and the chosen REPORT_ID
// otherwise.
int pickFromStore(TfmReportLink& window)
{
    std::unique_ptr<TfmReport> store(
        browse::CreateView<TfmReport>(&window, browse::vmSelect, true, true, browse::wsNormal));
    if (store->ShowModal() != core::mrOk || store->qDataSet->recNo() < 0)
        return 0;
    return store->qDataSet->fieldValue(QStringLiteral("REPORT_ID")).toInt();
}

} // namespace

TfmReportLink::TfmReportLink(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle)
    : T_fmBase(owner, viewMode, allowDictionaryEdit, openNow, windowStyle)
{
    setWindowTitle(QStringLiteral("Просмотр и распечатка отчетов"));
    resize(700, 360);
    qDataSet->setSelectSql(sql::kLinkSelect);
    qDataSet->setInsertSql(sql::kLinkInsert);
    qDataSet->setDeleteSql(sql::kLinkDelete);
    qDataSet->setRefreshSql(sql::kLinkRefresh);
    qDataSet->setGeneratorField(QStringLiteral("REPORT_LINK_ID"), QStringLiteral("GE_REPORT_LINK_ID"));

    grid::ColumnDef printDefault(kPrintDefaultField, QStringLiteral("Печать по умолчанию"), 120);
    printDefault.kind = grid::ColumnKind::CheckBox;
    dbgGrid->setColumns({grid::ColumnDef(QStringLiteral("REPORT_NAME"), QStringLiteral("Отчет"), 280),
                         grid::ColumnDef(QStringLiteral("REPORT_COPIES"), QStringLiteral("Кол-во копий"), 80),
                         printDefault});
    dbgGrid->setMultiSelect(true);

    acPrintDefault = AddAction(QStringLiteral("acPrintDefault"), QStringLiteral("Печать по умолчанию"),
                               QStringLiteral("Печать по умолчанию"));
    acView = AddAction(QStringLiteral("acView"), QStringLiteral("Просмотр"), QStringLiteral("Просмотр отчетов"),
                       QKeySequence(Qt::CTRL | Qt::Key_V));
    acDesigner = AddAction(QStringLiteral("acDesigner"), QStringLiteral("Дизайнер"), QStringLiteral("Дизайнер"),
                           QKeySequence(Qt::CTRL | Qt::Key_D));
    acGridPrint =
        AddAction(QStringLiteral("acGridPrint"), QStringLiteral("Таблица"), QStringLiteral("Печать экранной формы"));
    acView->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    acDesigner->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    acGridPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    for (QAction* a : {acPrintDefault, acView, acDesigner})
        SetActionTag(a, 1); // enabled by this window's own rules
    SetActionTag(acPrint, 1);
    SetActionTag(acDel, 1);
    SetActionTag(acSelect, 1);
    Bind(acPrintDefault, [this] { acPrintDefaultExecute(); });
    Bind(acView, [this] { acViewExecute(); });
    Bind(acDesigner, [this] { acDesignerExecute(); });
    Bind(acGridPrint, [this] { acGridPrintExecute(); });

    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // acPrintDefault sits under acPrint as its menu. With MenuButtonPopup, the button's face
    // prints the selection and its arrow opens that menu.
    auto* printMenu = new QMenu(this);
    printMenu->addAction(acPrintDefault);
    acPrint->setMenu(printMenu);
    const auto add = [this](QAction* a) {
        ToolBar->addAction(a);
        if (QWidget* w = ToolBar->widgetForAction(a))
            w->setMinimumWidth(86);
    };
    add(acPrint);
    if (auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(acPrint)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    add(acView);
    add(acDesigner);
    add(acGridPrint);
    ToolBar->addSeparator();
    add(acAdd);
    add(acDel);
    ToolBar->addSeparator();
    add(acClose);

    pickReport = pickFromStore;
}

void TfmReportLink::SetClassName(const QString& className)
{
    FormClassName = className;
    // The class condition goes beside the search place rather than over it, so a search still
    // narrows the list and never widens it beyond the class.
    const QString statement =
        ReplaceZeroCondition(DesignSelectSQL, ClassFilter(className) + QStringLiteral(") and (0=0"));
    // Only a list that was open is reopened, and reopening selects the default reports again. The
    // narrowed statement is kept in BaseSelectSQL as well as in the data set.
    const bool wasOpen = qDataSet->isOpen();
    qDataSet->close();
    qDataSet->setSelectSql(statement);
    BaseSelectSQL = statement;
    if (wasOpen)
        qDataSet->open();
    // The status bar's second panel shows the class the list is kept to.
    StatusPanels[1]->setText(className);
    ActionListUpdate();
}

void TfmReportLink::FormCreate()
{
    T_fmBase::FormCreate();
    SetItemSearchKind(browse::iskNameFromBegin);
}

void TfmReportLink::ActionListUpdate()
{
    T_fmBase::ActionListUpdate();
    const bool empty = IsDataSetEmpty();
    for (QAction* a : {acPrint, acView, acDesigner, acDel, acSelect})
        a->setEnabled(!empty);
    // Select is shown only in select mode. Default printing and grid printing stay enabled on an
    // empty list: the first checks for rows itself, and the second needs only a grid.
    acSelect->setVisible(ViewMode == browse::vmSelect);
    acPrintDefault->setEnabled(true);
    acGridPrint->setEnabled(true);
}

void TfmReportLink::qDataSetAfterOpen(db::DataSet& dataSet)
{
    T_fmBase::qDataSetAfterOpen(dataSet);
    // Runs after every open, so reopening for another class selects that class's default reports.
    SelectDefaultReports();
}

void TfmReportLink::SelectDefaultReports()
{
    if (!qDataSet->isOpen())
        return;
    // Fetching all rows first makes rowCount cover the whole list, not only the rows fetched so
    // far. first() puts the current record on row 0 before the marks are drawn.
    qDataSet->fetchAll();
    QList<int> rows;
    for (int row = 0; row < qDataSet->rowCount(); ++row)
        if (qDataSet->value(row, kPrintDefaultField).toInt() == 1)
            rows << row;
    qDataSet->first();
    selectRows(rows);
}

void TfmReportLink::selectRows(const QList<int>& rows)
{
    QItemSelectionModel* selection = dbgGrid->selectionModel();
    if (!selection || !dbgGrid->model())
        return;
    // Replaces the selection with whole rows; with no model or selection model, nothing happens.
    selection->clearSelection();
    for (int row : rows)
        selection->select(dbgGrid->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QList<int> TfmReportLink::SelectedRowsOrCurrent()
{
    QList<int> rows;
    for (int row : dbgGrid->selectedRows())
        rows << row;
    // With nothing selected, the current row is used when there is one. A closed list or a recNo
    // below 0 gives an empty list, and the report actions then do nothing.
    if (rows.isEmpty() && qDataSet->isOpen() && qDataSet->recNo() >= 0)
        rows << qDataSet->recNo();
    return rows;
}

void TfmReportLink::printRow(int row)
{
    // Moving the current record makes the field reads that follow refer to this row. An unreadable
    // template throws from LoadReport at this row.
    qDataSet->setRecNo(row);
    auto report = LoadReport(qDataSet->fieldValue(QStringLiteral("REPORT_BLOB")).toByteArray());
    report->prepare();
    // Example: REPORT_COPIES 3 prints three collated copies, while 0 or an empty field prints one.
    const int copies = std::max(1, qDataSet->fieldValue(QStringLiteral("REPORT_COPIES")).toInt());
    CurrentReportOutput().print(*report, copies, qDataSet->fieldValue(QStringLiteral("REPORT_NAME")).toString());
}

void TfmReportLink::acPrintExecute()
{
    if (IsDataSetEmpty())
        return;
    const QList<int> rows = SelectedRowsOrCurrent();
    for (int row : rows)
        printRow(row);
    // Printing leaves the current record on the last row printed; the same rows are selected again
    // afterwards.
    selectRows(rows);
}

void TfmReportLink::acPrintDefaultExecute()
{
    if (IsDataSetEmpty())
        return;
    // The selection is cleared and then rebuilt only from the rows printed. After the run, exactly
    // the default reports are marked and the current record is back on row 0.
    dbgGrid->selectionModel()->clearSelection();
    qDataSet->fetchAll();
    QList<int> printed;
    for (int row = 0; row < qDataSet->rowCount(); ++row) {
        if (qDataSet->value(row, kPrintDefaultField).toInt() != 1)
            continue;
        printed << row;
        printRow(row);
    }
    qDataSet->first();
    selectRows(printed);
}

void TfmReportLink::acViewExecute()
{
    if (IsDataSetEmpty())
        return;
    const QList<int> rows = SelectedRowsOrCurrent();
    // Each row gets its own loaded and prepared report and its own preview, in the order
    // SelectedRowsOrCurrent gives.
    for (int row : rows) {
        qDataSet->setRecNo(row);
        auto report = LoadReport(qDataSet->fieldValue(QStringLiteral("REPORT_BLOB")).toByteArray());
        report->prepare();
        CurrentReportOutput().preview(*report, this, qDataSet->fieldValue(QStringLiteral("REPORT_NAME")).toString());
    }
    selectRows(rows);
}

void TfmReportLink::acDesignerExecute()
{
    if (IsDataSetEmpty())
        return;
    // The designer works on the current row only, so the multi-row selection is dropped first. The
    // id is read before the designer opens, so a saved template goes to the report it came from.
    dbgGrid->selectionModel()->clearSelection();
    const QVariant reportId = qDataSet->fieldValue(QStringLiteral("REPORT_ID"));
    if (const auto saved = DesignTemplate(this, qDataSet->fieldValue(QStringLiteral("REPORT_BLOB")).toByteArray()))
        StoreDesignedTemplate(*qDataSet, reportId, *saved);
}

void TfmReportLink::acGridPrintExecute()
{
    // Grid is a guarded pointer and becomes null once its grid is gone; without a grid or a model,
    // nothing is printed.
    if (!Grid || !Grid->model())
        return;
    // The list window's own caption, not the main window's its MDI frame sits in.
    QString title;
    // Walks up from the grid to the nearest list window; the title stays empty if there is none.
    for (QWidget* w = Grid; w && title.isEmpty(); w = w->parentWidget())
        if (qobject_cast<browse::T_fmBase*>(w))
            title = w->windowTitle();
    CurrentReportOutput().printGrid(Grid->model(), title, this);
}

void TfmReportLink::acAddExecute()
{
    // No picker, or a pick of 0, adds nothing.
    const int reportId = pickReport ? pickReport(*this) : 0;
    if (reportId == 0)
        return;
    try {
        // Inside the write pattern on the list's transaction, a closed list is opened and the new
        // link row gets the picked report and this window's class. The row is then posted and
        // re-read through the refresh statement, so columns the insert does not fill also show.
        core::WithWritePattern(qDataSet->transaction(), [&] {
            if (!qDataSet->isOpen())
                qDataSet->open();
            qDataSet->append();
            qDataSet->setFieldValue(QStringLiteral("REPORT_ID"), reportId);
            qDataSet->setFieldValue(QStringLiteral("FORM_CLASS_NAME"), FormClassName);
            qDataSet->post();
            qDataSet->refreshRecord();
        });
    } catch (const std::exception& e) {
        try {
            // A failed post can leave the row in Insert; it is cancelled, and errors from the
            // cancel are swallowed so the first error is the one shown.
            if (qDataSet->state() == db::DataSet::Insert)
                qDataSet->cancel();
        } catch (...) {
        }
        core::ShowCustomMessage(QStringLiteral("Ошибка.\n") + ErrorText(e), {core::btnOk}, core::mkError);
    }
    // Runs after success and after failure, so the first link added enables the row actions.
    ActionListUpdate();
}

void TfmReportLink::acSelectExecute()
{
    // In select mode, Select previews the chosen reports instead of returning a choice; on an
    // empty list it does nothing.
    if (acView->isEnabled())
        acViewExecute();
}

void ShowReportLinks(QWidget* caller, const QString& className, grid::DataGrid* grid)
{
    // While the links window is open, templates that name a window's query by instance name
    // resolve it to the caller. The calling window is cleared once the links window closes.
    SetCallingWindow(caller);
    std::unique_ptr<TfmReportLink> window(
        browse::CreateView<TfmReportLink>(caller, browse::vmSelect, false, true, browse::wsNormal));
    // The grid is set before SetClassName, whose reopen selects the default reports. The window
    // opens in select mode with dictionary editing off.
    window->Grid = grid;
    window->SetClassName(className);
    window->ShowModal();
    SetCallingWindow(nullptr);
}

} // namespace zelvo::reports
