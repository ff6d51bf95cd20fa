/*
 * Runs the report store window: a list of report templates kept in the database, with the form
 * classes each report is linked to in the detail pane. The constructor sets the list's statements,
 * labels and grid columns, makes the detail query follow the list as its master, and adds three
 * template actions on a second toolbar row. All three work on the current row's REPORT_BLOB: the
 * designer stores what the user saved, saving writes the bytes to a file, and loading posts a
 * file's bytes back into the row. ActionListUpdate disables the three while the list is empty.
 */
#include "reports/TfmReport.h"

#include "browse/Context.h"
#include "core/CustomMessage.h"
#include "core/DictionaryEdit.h"
#include "core/WritePattern.h"
#include "platform/db/DataSet.h"
#include "platform/db/Transaction.h"
#include "platform/grid/DataGrid.h"
#include "reports/ReportStore.h"
#include "reports/ReportUi.h"
#include "reports/ReportsError.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QStyle>
#include <QToolBar>

namespace zelvo::reports {

namespace {

// Gives the button the bar made for each action a minimum width so the text buttons line up; an
// action shown without a widget is added but left unsized.
void addButtons(QToolBar& bar, const QList<QAction*>& actions, int width)
{
    for (QAction* a : actions) {
        bar.addAction(a);
        if (QWidget* w = bar.widgetForAction(a))
            w->setMinimumWidth(width);
    }
}

} // namespace

TfmReport::TfmReport(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle)
    : T_fmBaseDetail(owner, viewMode, allowDictionaryEdit, openNow, windowStyle)
{
    setWindowTitle(QStringLiteral("Отчеты"));
    resize(640, 480);
    qDataSet->setSelectSql(sql::kReportSelect);
    qDataSet->setInsertSql(sql::kReportInsert);
    qDataSet->setModifySql(sql::kReportUpdate);
    qDataSet->setDeleteSql(sql::kReportDelete);
    qDataSet->setRefreshSql(sql::kReportRefresh);
    qDataSet->setGeneratorField(QStringLiteral("REPORT_ID"), QStringLiteral("GE_REPORT_ID"));
    // Every new report row starts with APPLICATION_ID 0.
    qDataSet->onNewRecord = [](db::DataSet& ds) { ds.setFieldValue(QStringLiteral("APPLICATION_ID"), 0); };

    core::SetFieldDisplayLabel(*qDataSet, QStringLiteral("REPORT_ID"), QStringLiteral("Код"));
    core::SetFieldDisplayLabel(*qDataSet, QStringLiteral("REPORT_NAME"), QStringLiteral("Отчет"));
    core::SetFieldDisplayLabel(*qDataSet, QStringLiteral("REPORT_COPIES"), QStringLiteral("Копий"));
    core::SetFieldDisplayLabel(*qDataSet, QStringLiteral("REPORT_PRINT_DEFAULT"),
                               QStringLiteral("Печать по умолчанию"));
    core::SetFieldEditorMark(*qDataSet, QStringLiteral("REPORT_NAME"), core::emPlain);
    core::SetFieldEditorMark(*qDataSet, QStringLiteral("REPORT_COPIES"), core::emPlain);
    core::SetFieldEditorMark(*qDataSet, QStringLiteral("REPORT_PRINT_DEFAULT"), core::emCheckBox);

    grid::ColumnDef printDefault(QStringLiteral("REPORT_PRINT_DEFAULT"), QStringLiteral("Печать по умолчанию"), 120);
    printDefault.kind = grid::ColumnKind::CheckBox;
    dbgGrid->setColumns({grid::ColumnDef(QStringLiteral("REPORT_NAME"), QStringLiteral("Отчет"), 350),
                         grid::ColumnDef(QStringLiteral("REPORT_COPIES"), QStringLiteral("Копий"), 64), printDefault});

    // With the list as master, the linked form classes shown follow whichever report is current.
    qDetail->setSelectSql(sql::kReportLinksOfReport);
    qDetail->setMasterSource(qDataSet);
    dbgDetail->setColumns({grid::ColumnDef(QStringLiteral("FORM_CLASS_NAME"), QStringLiteral("Форма"), 350)});

    acDesigner = AddAction(QStringLiteral("acDesigner"), QStringLiteral("Дизайнер"), QStringLiteral("Дизайнер"));
    acSave = AddAction(QStringLiteral("acSave"), QStringLiteral("Сохранить"), QStringLiteral("Сохранить отчет в файл"),
                       QKeySequence(Qt::CTRL | Qt::Key_S));
    acLoad = AddAction(QStringLiteral("acLoad"), QStringLiteral("Загрузить"),
                       QStringLiteral("Загрузить отчет из файла"), QKeySequence(Qt::CTRL | Qt::Key_O));
    acDesigner->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    acSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    acLoad->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    Bind(acDesigner, [this] { acDesignerExecute(); });
    Bind(acSave, [this] { acSaveExecute(); });
    Bind(acLoad, [this] { acLoadExecute(); });
    MainMenu->addSeparator();
    MainMenu->addActions({acDesigner, acSave, acLoad});

    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addButtons(*ToolBar, {acAdd, acEdit, acDel, acDetail, acSelect}, 88);
    // The break puts ToolBar2 on its own row below ToolBar; it copies ToolBar's icon size so the
    // two rows match.
    addToolBarBreak(Qt::TopToolBarArea);
    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setMovable(false);
    ToolBar2->setFloatable(false);
    ToolBar2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar2->setIconSize(ToolBar->iconSize());
    ToolBar2->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar2);
    addButtons(*ToolBar2, {acDesigner, acSave, acLoad, acClose}, 88);
}

void TfmReport::FormCreate()
{
    T_fmBaseDetail::FormCreate();
    SetItemSearchKind(browse::iskNameFromBegin);
}

void TfmReport::ActionListUpdate()
{
    T_fmBaseDetail::ActionListUpdate();
    // Each handler checks for an empty list again, since a handler can also be called directly.
    const bool empty = IsDataSetEmpty();
    for (QAction* a : {acDesigner, acSave, acLoad})
        a->setEnabled(!empty);
}

void TfmReport::acDesignerExecute()
{
    if (IsDataSetEmpty())
        return;
    // The id is read before the designer opens, so a saved template is stored against the report
    // it was opened from. When the user does not save, nothing is written. StoreDesignedTemplate
    // shows its own error, so its result is not used.
    const QVariant reportId = qDataSet->fieldValue(QStringLiteral("REPORT_ID"));
    if (const auto saved = DesignTemplate(this, qDataSet->fieldValue(QStringLiteral("REPORT_BLOB")).toByteArray()))
        StoreDesignedTemplate(*qDataSet, reportId, *saved);
}

void TfmReport::acSaveExecute()
{
    if (IsDataSetEmpty())
        return;
    const QString name = qDataSet->fieldValue(QStringLiteral("REPORT_NAME")).toString();
    // Example: a name "A/B: C" proposes "A_B_ C.frf", which the user can still change in the
    // dialog.
    QString proposed = name;
    // The name is only a proposal for the file name: path separators in it must not pick a folder.
    for (QChar bad : QStringLiteral("/\\:*?\"<>|"))
        proposed.replace(bad, QLatin1Char('_'));
    const QString file = ChooseSaveFile(SaveDialogTitle(name), proposed + QStringLiteral(".frf"));
    if (file.isEmpty())
        return;
    // The stored bytes go to the file unchanged, so an empty REPORT_BLOB gives an empty file. A
    // failed open, a short write or a failed flush all throw ReportsError with the file name and
    // Qt's error text.
    const QByteArray bytes = qDataSet->fieldValue(QStringLiteral("REPORT_BLOB")).toByteArray();
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush())
        throw ReportsError(QStringLiteral("Не удалось записать файл %1: %2").arg(file, out.errorString()));
}

void TfmReport::acLoadExecute()
{
    if (IsDataSetEmpty())
        return;
    const QString file =
        ChooseLoadFile(LoadDialogTitle(qDataSet->fieldValue(QStringLiteral("REPORT_NAME")).toString()));
    if (file.isEmpty())
        return;
    // One handler covers everything from opening the file to re-reading the row, so an unreadable
    // file and a refused write end in the same message.
    try {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw ReportsError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(file, in.errorString()));
        // The whole file becomes the new template; the engine is not asked whether it can read it.
        const QByteArray bytes = in.readAll();
        core::WithWritePattern(qDataSet->transaction(), [&] {
            qDataSet->edit();
            qDataSet->setFieldValue(QStringLiteral("REPORT_BLOB"), bytes);
            qDataSet->post();
        });
        // Re-reads the row from the database after the post.
        qDataSet->refreshRecord();
    } catch (const std::exception& e) {
        try {
            // A failed post can leave the row in Edit; it is cancelled so the list can be used
            // again. Any error from the cancel is swallowed so that the original error is the one
            // shown.
            if (qDataSet->state() == db::DataSet::Edit)
                qDataSet->cancel();
        } catch (...) {
        }
        core::ShowCustomMessage(QStringLiteral("Ошибка.\n") + ErrorText(e), {core::btnOk}, core::mkError);
    }
}

QString TfmReport::ChooseSaveFile(const QString& title, const QString& proposed)
{
    // A queued test answer comes first. Accepted, its text is the file name; refused, the result
    // is empty, as from a cancelled dialog. The dialog opens only when the queue holds no answer.
    if (auto answer = dialogs::takeInputAnswer({title, QString(), proposed, false, true}))
        return answer->accepted ? answer->text : QString();
    QFileDialog dialog(this, title, proposed, TemplateFileFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A typed name without a suffix, such as "monthly", becomes "monthly.frf". The result is empty
    // when the dialog is cancelled or gives no file.
    dialog.setDefaultSuffix(QStringLiteral("frf"));
    dialog.selectFile(proposed);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                   : QString();
}

QString TfmReport::ChooseLoadFile(const QString& title)
{
    if (auto answer = dialogs::takeInputAnswer({title, QString(), QString(), false, true}))
        return answer->accepted ? answer->text : QString();
    QFileDialog dialog(this, title, QString(), TemplateFileFilter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile accepts only a file that already exists, so a mistyped name is turned away in
    // the dialog itself.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("frf"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                   : QString();
}

} // namespace zelvo::reports
