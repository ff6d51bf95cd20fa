// Column layout files, applied to a grid over real rows and painted.
#include "core/Columns.h"
#include "platform/db/DataSet.h"
#include "platform/grid/ColumnLayout.h"
#include "platform/grid/DataGrid.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace zelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EnsureApp(true);
    fuzz::FuzzDb& d = fuzz::Database();
    // Lives as long as the database (never destroyed, see FuzzSupport).
    static db::DataSet* rows = nullptr;
    if (!rows) {
        rows = new db::DataSet(d.db, d.tr);
        rows->setSelectSql(QStringLiteral("select * from T_PARTNER order by PARTNER_ID"));
        rows->open();
    }
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("layout.col"));
    grid::ColumnLayout layout;
    // An unreadable file is refused before anything is applied (and reported
    // to the user, which needs no fuzzing).
    if (!grid::loadLayoutFile(path, &layout))
        return 0;
    grid::DataGrid grid;
    grid.resize(640, 200);
    grid.setDataSet(rows);
    grid.setFrozenColumns(2);
    core::RestoreGridLayout(grid, path);
    (void)grid.grab();
    return 0;
}
