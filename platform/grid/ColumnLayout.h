#pragma once

#include "platform/grid/GridColumn.h"

#include <QByteArray>
#include <QString>

namespace zelvo::grid {

// A grid's column layout as it is kept on disk: the complete column list in display order.
struct ColumnLayout {
    Columns columns;
    int frozenColumns = 0;
};

// JSON text, UTF-8. Only this program reads it back.
QByteArray layoutToJson(const ColumnLayout& layout);
// False (with a reason) when the text is no layout: damaged files must not half-apply.
bool layoutFromJson(const QByteArray& json, ColumnLayout* out, QString* error = nullptr);

// Writes through a temporary file and renames it, so a crash never leaves half a layout.
bool saveLayoutFile(const QString& path, const ColumnLayout& layout, QString* error = nullptr);
bool loadLayoutFile(const QString& path, ColumnLayout* out, QString* error = nullptr);

} // namespace zelvo::grid
