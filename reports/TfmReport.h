#pragma once

// The report store: the templates kept in the database, their names, copies and default-print
// marks, with the classes each is linked to in the detail pane. Templates are written to and read
// from template files unchanged, and opened in the designer.
//
//   CreateView<TfmReport>(main, vmWorking, true, true, wsMdiChild);          // "Справочник отчетов"
//   std::unique_ptr<TfmReport> p(CreateView<TfmReport>(this, vmSelect, true, true));
//   if (p->ShowModal() == core::mrOk) id = p->qDataSet->fieldValue("REPORT_ID");

#include "browse/T_fmBaseDetail.h"

class QToolBar;

namespace zelvo::reports {

class TfmReport : public browse::T_fmBaseDetail {
    Q_OBJECT
public:
    TfmReport(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle = 0);

    QToolBar* ToolBar2 = nullptr;
    QAction* acDesigner = nullptr;
    QAction* acSave = nullptr;
    QAction* acLoad = nullptr;

    void FormCreate() override;
    void ActionListUpdate() override;
    virtual void acDesignerExecute();
    virtual void acSaveExecute();
    virtual void acLoadExecute();

    // The file to write to / read from; empty when the user cancelled. Tests answer them through
    // the input answer queue.
    virtual QString ChooseSaveFile(const QString& title, const QString& proposed);
    virtual QString ChooseLoadFile(const QString& title);
};

} // namespace zelvo::reports
