/*
 * Joins the report engine to the program's windows and database. Templates get data sets through
 * ResolveReportDataSet, and LoadReport sets them up with the current database and the report query
 * user. DesignTemplate and StoreDesignedTemplate run the designer and write back only the
 * template. Output runs through a static, replaceable set of functions that default to the engine.
 * A static calling window and findWindows decide which open window a component path means.
 */
#include "reports/ReportUi.h"

#include "browse/Context.h"
#include "browse/Placement.h"
#include "browse/T_fmBase.h"
#include "core/CustomMessage.h"
#include "core/IniFile.h"
#include "core/WritePattern.h"
#include "platform/base/Unattended.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/report/Report.h"
#include "reports/ComponentPaths.h"
#include "reports/DataModuleSets.h"
#include "reports/ReportStore.h"
#include "reports/ReportsError.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>

namespace zelvo::reports {

namespace {

// Held through QPointer, so a closed calling window just stops matching.
QPointer<QWidget>& callingWindow()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

// Returns null when the path names no data set; binding null leaves the band without rows. Data
// module sets are always reopened with current values, while other sets are opened only when
// closed.
std::unique_ptr<report::DataSource> ResolveReportDataSet(const QString& name)
{
    db::DataSet* dataSet = FindDataSet(name);
    if (!dataSet)
        return nullptr;
    RefreshIfDataModuleSet(*dataSet);
    if (!dataSet->isOpen())
        dataSet->open();
    return report::MakeDataSetSource(*dataSet);
}

namespace {

ReportOutput& output()
{
    static ReportOutput o;
    return o;
}

ReportOutput engineOutput()
{
    ReportOutput o;
    // The engine's print and preview take no use of the third argument.
    o.print = [](report::Report& r, int copies, const QString&) { r.print(copies); };
    o.preview = [](report::Report& r, QWidget* parent, const QString&) { r.showPreview(parent); };
    o.design = [](report::Report& r, QWidget* parent) { return r.design(parent); };
    o.printGrid = [](QAbstractItemModel* model, const QString& title, QWidget* parent) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
        QPageSetupDialog setup(&printer, parent);
        // When DialogUnattended answers true, nothing is printed.
        if (DialogUnattended(setup.windowTitle(), title))
            return;
        if (setup.exec() != QDialog::Accepted)
            return;
        QPrintPreviewDialog preview(&printer, parent);
        report::SetUpPreviewDialog(preview, parent);
        // Each page request of the preview paints the grid's model with its title.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [model, title](QPrinter* p) { report::Report::printGrid(model, title, p); });
        preview.exec();
    };
    return o;
}

// Open list windows of an instance name: the window the links window came from first, then the
// active one, then the others.
QList<QObject*> findWindows(const QString& instanceName)
{
    // Prefixing 'T' rebuilds the class name that InstanceNameOfClass strips.
    const QString className = QLatin1Char('T') + instanceName;
    QWidget* activeWindow = QApplication::activeWindow();
    QObject* activeChild = nullptr;
    // The active MDI child counts as active too, though the main window holds the focus.
    if (const browse::Context& ctx = browse::CurrentContext(); ctx.mdiArea && ctx.mdiArea->activeSubWindow())
        activeChild = browse::ViewOf(ctx.mdiArea->activeSubWindow());
    QList<std::pair<int, QObject*>> ranked;
    for (QWidget* w : QApplication::allWidgets()) {
        auto* view = qobject_cast<browse::T_fmBase*>(w);
        if (!view || browse::FormClassName(view).compare(className, Qt::CaseInsensitive) != 0)
            continue;
        // Rank 0 is the calling window, and rank 1 is the active window, the window containing it,
        // or the active MDI child; all others are rank 2. stable_sort keeps the allWidgets order
        // within each rank.
        int rank = 2;
        if (view == callingWindow().data())
            rank = 0;
        else if (view == activeChild || (activeWindow && (view == activeWindow || view->isAncestorOf(activeWindow))))
            rank = 1;
        ranked.append({rank, view});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QObject*> found;
    for (const auto& r : ranked)
        found << r.second;
    return found;
}

} // namespace

QString ReportLoginHint()
{
    return QStringLiteral("Пользователь %1 должен быть создан на сервере Firebird, а его пароль указан в файле "
                          "настроек: раздел [DATABASE], ключ REPORT_PASSWORD.")
        .arg(QString::fromLatin1(kReportQueryUser));
}

std::unique_ptr<report::Report> LoadReport(const QByteArray& templateBytes)
{
    auto report = std::make_unique<report::Report>();
    report->setDataSetResolver(ResolveReportDataSet);
    const browse::Context& ctx = browse::CurrentContext();
    report->setDatabase(ctx.database, ctx.transaction);
    // The password lives in the configuration file only: it is passed to the engine, never shown.
    const QString password =
        ctx.iniFile ? ctx.iniFile->ReadString(QStringLiteral("DATABASE"), QStringLiteral("REPORT_PASSWORD"), QString())
                    : QString();
    report->setQueryUser(QString::fromLatin1(kReportQueryUser), password, ReportLoginHint());
    // Empty bytes load the engine's empty template, so a new report can still be designed.
    report->loadTemplate(templateBytes.isEmpty() ? report::Report::emptyTemplate() : templateBytes);
    return report;
}

std::optional<QByteArray> DesignTemplate(QWidget* parent, const QByteArray& templateBytes)
{
    auto report = LoadReport(templateBytes);
    // When design returns false nothing is stored.
    if (!CurrentReportOutput().design(*report, parent))
        return std::nullopt;
    return report->templateBytes();
}

bool StoreDesignedTemplate(db::DataSet& list, const QVariant& reportId, const QByteArray& templateBytes)
{
    try {
        core::WithWritePattern(list.transaction(), [&] {
            db::Query update(list.database(), list.transaction());
            update.setSql(sql::kReportTemplateUpdate);
            update.setParam(QStringLiteral("REPORT_BLOB"), templateBytes);
            update.setParam(QStringLiteral("REPORT_ID"), reportId);
            update.exec();
            // Any count other than one row means the report row is gone, and the error is shown.
            if (update.rowsAffected() != 1)
                throw ReportsError(QStringLiteral("Отчет не найден в базе данных: возможно, его удалили на другом "
                                                  "рабочем месте. Шаблон не сохранен."));
        });
    } catch (const std::exception& e) {
        core::ShowCustomMessage(QStringLiteral("Ошибка.\n") + ErrorText(e), {core::btnOk}, core::mkError);
        return false;
    }
    // The list shows what the database now holds; a failed re-read does not undo the save.
    try {
        // The record is re-read only when the list is open and on a record. A failure here is
        // shown, but the save still returns true.
        if (list.isOpen() && list.recNo() >= 0)
            list.refreshRecord();
    } catch (const std::exception& e) {
        core::ShowCustomMessage(ErrorText(e), {core::btnOk}, core::mkError);
    }
    return true;
}

void SetReportOutput(ReportOutput o)
{
    // Members left empty are filled from the engine, so a caller can replace just one of them,
    // such as print.
    const ReportOutput engine = engineOutput();
    if (!o.print)
        o.print = engine.print;
    if (!o.preview)
        o.preview = engine.preview;
    if (!o.design)
        o.design = engine.design;
    if (!o.printGrid)
        o.printGrid = engine.printGrid;
    output() = std::move(o);
}

const ReportOutput& CurrentReportOutput()
{
    // The engine's functions are installed on first use. Print serves as the marker because
    // SetReportOutput always fills every member.
    if (!output().print)
        output() = engineOutput();
    return output();
}

void SetCallingWindow(QWidget* window)
{
    callingWindow() = window;
}

void InstallWindowFinder()
{
    // Lets component paths reach the open list windows, ranked by findWindows.
    SetInstanceFinder(findWindows);
}

} // namespace zelvo::reports
