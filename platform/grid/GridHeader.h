#pragma once

#include "platform/grid/GridColumn.h"
#include "platform/grid/TitleSpans.h"

#include <QHash>
#include <QHeaderView>
#include <QPointer>

namespace zelvo::grid {

// The lines a title takes in a cell of the given width: broken between words (and after a
// hyphen), at most maxLines of them; a word wider than the cell, and what does not fit into the
// last line, are cut short with "…" instead of losing their edges.
QStringList TitleLines(const QString& text, const QFont& font, int width, int maxLines);

// The column title bar of a data grid: titles split at "|" into levels, shared upper levels
// drawn once across their columns, sort markers with their order number when several columns
// are sorted. A click on a column's own title is only reported: the window decides what it
// does to the sorting.
class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(QWidget* parent = nullptr);

    void setSortMarker(int column, SortMarker marker, int index = 0);
    void setSortMarker(int column, Qt::SortOrder order, int index = 0);
    SortMarker sortMarker(int column) const;
    int sortIndex(int column) const;
    // Marked columns (model column numbers) in the order of their sort indexes.
    QVector<int> sortedColumns() const;
    void clearSortMarkers();
    // What a title click does where the window lets clicks sort: a plain click makes the column
    // the only sorted one (or turns its direction when it already is); with Ctrl the column is
    // added to the sort, or turned when it is already part of it.
    void clickSort(int column, Qt::KeyboardModifiers modifiers);

    // Flat: plain cells with thin lines. Raised: 3-D bevelled cells.
    void setFlat(bool flat);
    bool isFlat() const { return m_flat; }

    // Titles of the visible columns in the order shown, and the model column of each.
    QStringList shownTitles(QVector<int>* columns = nullptr) const;
    // Heights of the title rows, top first.
    QVector<int> levelHeights() const;

    QSize sizeHint() const override;

    // Upper titles are not shared across the edge after this many shown columns (0: no such edge).
    void setTitleBreak(int shownColumns);
    // A second title bar over the same columns (the frozen columns' one) shows the sort markers
    // kept by this one.
    void setSortMarkerSource(const GridHeader* source);

Q_SIGNALS:
    void titleClicked(int column, Qt::KeyboardModifiers modifiers);
    void sortMarkersChanged();
    // Any change of the markers, from code or clicks.
    void sortMarkersShownChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    struct SortState {
        SortMarker marker = SortMarker::None;
        int index = 0;
    };
    const QHash<int, SortState>& sortStates() const { return m_sortSource ? m_sortSource->m_sort : m_sort; }
    QVector<TitleCell> titleCells(const QStringList& titles) const;
    void onSectionClicked(int logical);
    void renumber();
    void drawCell(QPainter& p, const QRect& r, const QString& text, int sortColumn) const;
    int markerWidth(int column) const;

    QHash<int, SortState> m_sort;
    QPointer<const GridHeader> m_sortSource;
    QMetaObject::Connection m_sortSourceConnection;
    int m_titleBreak = 0;
    bool m_flat = true;
    QPoint m_pressPos;
    Qt::KeyboardModifiers m_pressModifiers;
};

} // namespace zelvo::grid
