#pragma once

// Services the list windows call but other parts of the program provide: the column settings
// window, the record editor, the report links window. Each is a replaceable function; until a
// part installs its own, the call does the least harmful thing (stated per hook).

#include <QString>

#include <functional>

class QWidget;

namespace zelvo::db {
class DataSet;
}
namespace zelvo::grid {
class DataGrid;
}

namespace zelvo::browse {

// Record editor modes.
enum EditRecordMode : int { ermEdit = 1, ermInsert = 3 };

// The column settings window for one grid of a window. Default: nothing.
using ShowColumnsSettingsFn = std::function<void(QWidget* form, grid::DataGrid& grid)>;
// Applies a grid's saved column layout while its window is created. Default: loads the layout
// file ColumnsFileName() names when it exists.
using RestoreColumnsSettingsFn = std::function<void(QWidget* form, grid::DataGrid& grid)>;
// The generic record editor on the data set's current row (ermEdit) or a new row (ermInsert);
// true when the user saved. Default: nothing, false.
using EditRecordFn = std::function<bool(QWidget* form, db::DataSet& dataSet, int mode, const QString& title)>;
// The report links window for a class name and the grid to print from (may be null). Default: nothing.
using ShowReportLinksFn = std::function<void(QWidget* form, const QString& className, grid::DataGrid* grid)>;

void SetShowColumnsSettings(ShowColumnsSettingsFn fn);
void SetRestoreColumnsSettings(RestoreColumnsSettingsFn fn);
void SetEditRecord(EditRecordFn fn);
void SetShowReportLinks(ShowReportLinksFn fn);

void ShowColumnsSettings(QWidget* form, grid::DataGrid& grid);
void RestoreColumnsSettings(QWidget* form, grid::DataGrid& grid);
bool EditRecord(QWidget* form, db::DataSet& dataSet, int mode, const QString& title);
void ShowReportLinks(QWidget* form, const QString& className, grid::DataGrid* grid);

// Points the record editor, the column settings window and saved-layout loading at the shared
// implementations in core. The program calls it at start; tests that need them call it too.
void InstallSharedEditors();

// The layout file of a grid: "Columns/<class>_<tag>_<grid name>.col" in the program folder.
QString ColumnsFileName(const QWidget* form, const grid::DataGrid& grid);

} // namespace zelvo::browse
