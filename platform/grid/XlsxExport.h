#pragma once

#include "platform/grid/GridExport.h"

#include <QString>

namespace zelvo::grid {

// Number and date formats of the grid in the spreadsheet's notation.
QString excelNumberFormat(const QString& gridFormat);
QString excelDateFormat(const QString& gridFormat, bool withTime);

// Writes what a grid shows into an .xlsx workbook: multi-level titles as merged header rows,
// numbers as numbers with the column's format, dates as dates, texts as strings.
// Returns false with a reason when the file cannot be written.
bool exportToXlsx(const GridExportSource& source, const QString& path, QString* error = nullptr,
                  const QString& sheetName = QString());

} // namespace zelvo::grid
