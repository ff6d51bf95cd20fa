#pragma once

// What the report windows hand to the report engine: one place loads a template with the data
// sources and the database the program offers it, and one place decides how a prepared report
// reaches the screen or the printer (tests put their own output in its place).

#include <QByteArray>
#include <QString>

#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QAbstractItemModel;
class QWidget;

namespace zelvo::db {
class DataSet;
} // namespace zelvo::db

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

// Opens the designer on a template (an empty one when there is none). The new template when the
// user saved it ("Сохранить", or "Да" to the question on closing), nothing otherwise.
std::optional<QByteArray> DesignTemplate(QWidget* parent, const QByteArray& templateBytes);

// Stores a template the designer saved as the report's REPORT_BLOB and commits it, then re-reads
// the list's current row. A failure is rolled back and shown as "Ошибка." with its text; false.
bool StoreDesignedTemplate(db::DataSet& list, const QVariant& reportId, const QByteArray& templateBytes);

struct ReportOutput {
    // A prepared report printed without a dialog in the given number of collated copies.
    std::function<void(report::Report& prepared, int copies, const QString& reportName)> print;
    // A prepared report in the preview.
    std::function<void(report::Report& prepared, QWidget* parent, const QString& reportName)> preview;
    // The designer on a loaded report; true when the user saved (the report holds the new template).
    std::function<bool(report::Report& loaded, QWidget* parent)> design;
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
