#pragma once

// What the report windows hand to the report engine: one place loads a template with the data
// sources and the database the program offers it, and one place decides how a prepared report
// reaches the screen or the printer (tests put their own output in its place).

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QWidget;

namespace zelvo::report {
class DataSource;
class Report;
} // namespace zelvo::report

namespace zelvo::reports {

// The database user report templates' own queries run as: it may only read the program's tables
// (its rights come with the database schema). On a server its password is REPORT_PASSWORD in
// section [DATABASE] of the configuration file.
inline constexpr char kReportQueryUser[] = "ZREPORT";
// What to set when a server refuses that user.
QString ReportLoginHint();

// A report object with the template loaded and the program's data sources and database set.
// Throws report::ReportError for a template the engine cannot read.
std::unique_ptr<report::Report> LoadReport(const QByteArray& templateBytes);

// The live data set a template names ("fmIncomeHead.qDetail", "DM.qOwner"), or null when the
// path names none (a closed window, say).
std::unique_ptr<report::DataSource> ResolveReportDataSet(const QString& name);

// Opens the designer on a template (an empty one when there is none). Nothing is written back.
void DesignTemplate(QWidget* parent, const QByteArray& templateBytes);

struct ReportOutput {
    // A prepared report printed without a dialog in the given number of collated copies.
    std::function<void(report::Report& prepared, int copies, const QString& reportName)> print;
    // A prepared report in the preview.
    std::function<void(report::Report& prepared, QWidget* parent, const QString& reportName)> preview;
    // The designer on a loaded report.
    std::function<void(report::Report& loaded, QWidget* parent)> design;
    // A view's grid as a table: page set-up, then the preview it is printed from.
    std::function<void(QAbstractItemModel* model, const QString& title, QWidget* parent)> printGrid;
};
// The engine's own dialogs unless replaced; an empty member keeps the engine's.
void SetReportOutput(ReportOutput output);
const ReportOutput& CurrentReportOutput();

// The window the report links window was opened from: templates that name a window's query by
// its instance name get this window's when several of that class are open.
void SetCallingWindow(QWidget* window);

// Finds open list windows by instance name for the component paths (installed at start).
void InstallWindowFinder();

} // namespace zelvo::reports
