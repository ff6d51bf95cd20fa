#pragma once

// "Просмотр и распечатка отчетов": the reports linked to one window class, with the default
// reports preselected. From here the user prints, previews, designs, prints the calling view's
// grid as a table, and links or unlinks reports.

#include "browse/T_fmBase.h"

#include <QPointer>

namespace zelvo::grid {
class DataGrid;
}

namespace zelvo::reports {

class TfmReportLink : public browse::T_fmBase {
    Q_OBJECT
public:
    TfmReportLink(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle = 0);

    QAction* acPrintDefault = nullptr;
    QAction* acView = nullptr;
    QAction* acDesigner = nullptr;
    QAction* acGridPrint = nullptr;

    // The class the list is kept to, and the grid "Таблица" prints (none from the main window).
    QString FormClassName;
    QPointer<grid::DataGrid> Grid;

    // Keeps the list to the reports of one class under every statement the window runs.
    void SetClassName(const QString& className);

    void FormCreate() override;
    void ActionListUpdate() override;
    void qDataSetAfterOpen(db::DataSet& dataSet) override;
    void acPrintExecute() override;
    void acAddExecute() override;
    void acSelectExecute() override;
    virtual void acPrintDefaultExecute();
    virtual void acViewExecute();
    virtual void acDesignerExecute();
    virtual void acGridPrintExecute();

    // The rows the report actions work on, in list order: the selected ones, else the current one.
    QList<int> SelectedRowsOrCurrent();
    // Rows of the list marked for default printing are selected.
    void SelectDefaultReports();

    // Picks a report of the store to link; 0 when none was picked. Tests replace it.
    std::function<int(TfmReportLink&)> pickReport;

private:
    void printRow(int row);
    void selectRows(const QList<int>& rows);
};

// Opens the links window for a class and a grid (or none), modally, and frees it afterwards.
void ShowReportLinks(QWidget* caller, const QString& className, grid::DataGrid* grid);

} // namespace zelvo::reports
