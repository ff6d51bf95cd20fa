#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace zelvo::grid {

// One drawn cell of a multi-level title. Columns are positions in the list handed in
// (the visible columns in the order they are shown).
struct TitleCell {
    int level = 0;     // 0 = top row
    int levelSpan = 1; // rows the cell covers downwards (a short title reaches the bottom)
    int firstColumn = 0;
    int lastColumn = 0;
    QString text;
    bool leaf = false; // the column's own (lowest) title part: it carries the sort marker

    bool operator==(const TitleCell&) const = default;
};

// Splits every title at "|" into levels and merges adjacent upper levels that read the same
// under the same parents. A column's last part is its own and is never merged, so one
// column's leaf never swallows a neighbour's group heading of the same text.
// With breakBefore > 0 no upper title is shared across that column and the one before it (the
// edge of frozen columns).
QVector<TitleCell> computeTitleCells(const QStringList& titles, int breakBefore = -1);

// Number of levels the titles need (at least 1).
int titleLevelCount(const QStringList& titles);

} // namespace zelvo::grid
