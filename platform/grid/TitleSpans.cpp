/*
 * Turns column titles split at '|' into the cells of a multi-level title bar. computeTitleCells
 * goes level by level over the shown columns. It makes one cell for each leaf title, which reaches
 * down to the bottom row, and one cell for each run of neighbouring columns whose headings agree
 * at this level and every level above.
 */
#include "platform/grid/TitleSpans.h"

#include <algorithm>

namespace zelvo::grid {

int titleLevelCount(const QStringList& titles)
{
    int levels = 1;
    for (const QString& t : titles)
        levels = std::max<int>(levels, t.count(QLatin1Char('|')) + 1);
    return levels;
}

QVector<TitleCell> computeTitleCells(const QStringList& titles, int breakBefore)
{
    QVector<QStringList> parts;
    parts.reserve(titles.size());
    for (const QString& t : titles)
        parts.push_back(t.split(QLatin1Char('|')));
    const int levels = titleLevelCount(titles);

    QVector<TitleCell> cells;
    for (int level = 0; level < levels; ++level) {
        int c = 0;
        while (c < parts.size()) {
            const QStringList& p = parts[c];
            // A column with fewer parts was already covered by its leaf, which reaches down from a
            // higher level.
            if (level >= p.size()) {
                ++c;
                continue;
            }
            TitleCell cell;
            cell.level = level;
            cell.firstColumn = cell.lastColumn = c;
            cell.text = p[level];
            cell.leaf = level == p.size() - 1;
            // Example: with 3 levels, a title 'Amount' gives a leaf at level 0 spanning 3 rows.
            cell.levelSpan = cell.leaf ? levels - level : 1;
            if (!cell.leaf) {
                // Same heading at this level and the same headings above it: one cell.
                int n = c + 1;
                // The run stops at breakBefore, so no group continues past that column edge.
                while (n < parts.size() && n != breakBefore) {
                    const QStringList& q = parts[n];
                    // A neighbour whose part at this level is its own leaf, or that has no part
                    // here, ends the group.
                    if (q.size() <= level + 1)
                        break;
                    bool same = true;
                    for (int l = 0; l <= level && same; ++l)
                        same = q[l] == p[l];
                    if (!same)
                        break;
                    cell.lastColumn = n++;
                }
            }
            cells.push_back(cell);
            c = cell.lastColumn + 1;
        }
    }
    return cells;
}

} // namespace zelvo::grid
