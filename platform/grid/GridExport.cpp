/*
 * Copies a GridExportSource into GridExportData, calling the text and value callbacks once for
 * each cell, which gives one list of texts and one of values per row, in column order.
 */
#include "platform/grid/GridExport.h"

namespace zelvo::grid {

GridExportData materialise(const GridExportSource& source)
{
    GridExportData d;
    d.columns = source.columns;
    d.texts.reserve(source.rowCount);
    d.values.reserve(source.rowCount);
    for (int r = 0; r < source.rowCount; ++r) {
        QStringList t;
        QVariantList v;
        for (int c = 0; c < source.columns.size(); ++c) {
            t << source.text(r, c);
            v << source.value(r, c);
        }
        d.texts.push_back(t);
        d.values.push_back(v);
    }
    return d;
}

} // namespace zelvo::grid
