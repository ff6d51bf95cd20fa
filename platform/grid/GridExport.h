#pragma once

#include "platform/grid/GridColumn.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

namespace zelvo::grid {

// What one exported column is: as the grid shows it.
struct ExportColumn {
    QString title; // with "|" between levels
    QString fieldName;
    QString displayFormat;
    Qt::Alignment alignment = Qt::AlignLeft;
    int width = 64; // pixels
    ColumnKind kind = ColumnKind::Text;
};

// The grid's visible columns in their shown order and a way to read every row, without
// copying the rows first.
struct GridExportSource {
    QVector<ExportColumn> columns;
    int rowCount = 0;
    std::function<QString(int row, int column)> text;   // the cell's display text
    std::function<QVariant(int row, int column)> value; // the field's raw value
};

// The same, materialised.
struct GridExportData {
    QVector<ExportColumn> columns;
    QVector<QStringList> texts;
    QVector<QVariantList> values;
};

GridExportData materialise(const GridExportSource& source);

} // namespace zelvo::grid
