/*
 * Holds the four replaceable services in one static Hooks struct. Each Set function moves a
 * std::function into its slot, and each call function forwards to that slot when set, otherwise
 * falls back to doing nothing, returning false or loading the layout file. InstallSharedEditors
 * fills the editor, column-settings and restore slots with core's implementations; the
 * report-links slot is filled only by a part that installs its own.
 */
#include "browse/Hooks.h"

#include "browse/Placement.h"
#include "core/Columns.h"
#include "core/DictionaryEdit.h"
#include "core/Paths.h"
#include "platform/grid/DataGrid.h"

#include <QDir>
#include <QFileInfo>

namespace zelvo::browse {

namespace {
struct Hooks {
    ShowColumnsSettingsFn columns;
    RestoreColumnsSettingsFn restore;
    EditRecordFn edit;
    ShowReportLinksFn reports;
};
Hooks& hooks()
{
    static Hooks h;
    return h;
}
} // namespace

void SetShowColumnsSettings(ShowColumnsSettingsFn fn)
{
    hooks().columns = std::move(fn);
}
void SetRestoreColumnsSettings(RestoreColumnsSettingsFn fn)
{
    hooks().restore = std::move(fn);
}
void SetEditRecord(EditRecordFn fn)
{
    hooks().edit = std::move(fn);
}
void SetShowReportLinks(ShowReportLinksFn fn)
{
    hooks().reports = std::move(fn);
}

void ShowColumnsSettings(QWidget* form, grid::DataGrid& grid)
{
    if (hooks().columns)
        hooks().columns(form, grid);
}

void RestoreColumnsSettings(QWidget* form, grid::DataGrid& grid)
{
    if (hooks().restore) {
        hooks().restore(form, grid);
        return;
    }
    // Without an installed hook the layout is loaded only when its file exists, so a grid never
    // saved keeps its designed columns.
    const QString path = ColumnsFileName(form, grid);
    if (QFileInfo::exists(path))
        grid.loadLayout(path);
}

bool EditRecord(QWidget* form, db::DataSet& dataSet, int mode, const QString& title)
{
    return hooks().edit ? hooks().edit(form, dataSet, mode, title) : false;
}

void ShowReportLinks(QWidget* form, const QString& className, grid::DataGrid* grid)
{
    if (hooks().reports)
        hooks().reports(form, className, grid);
}

QString ColumnsFileName(const QWidget* form, const grid::DataGrid& grid)
{
    const QString dir = core::ColumnsDir();
    // The folder is created on each call, so a caller can write the returned path directly; an
    // existing folder is left as it is.
    QDir().mkpath(dir);
    // Example: class TfmPrice, Tag 2, grid dbgMain gives "TfmPrice_2_dbgMain.col" inside the
    // columns folder.
    return QDir(dir).filePath(FormClassName(form) + QLatin1Char('_') + QString::number(FormTag(form)) +
                              QLatin1Char('_') + grid.objectName() + QStringLiteral(".col"));
}

void InstallSharedEditors()
{
    SetEditRecord([](QWidget* form, db::DataSet& dataSet, int mode, const QString& title) {
        return core::DictionaryEdit(form, dataSet, mode, title);
    });
    SetShowColumnsSettings(
        [](QWidget* form, grid::DataGrid& grid) { core::ShowColumnsWindow(form, grid, ColumnsFileName(form, grid)); });
    SetRestoreColumnsSettings(
        [](QWidget* form, grid::DataGrid& grid) { core::RestoreGridLayout(grid, ColumnsFileName(form, grid)); });
}

} // namespace zelvo::browse
