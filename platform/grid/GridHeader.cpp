/*
 * Draws and manages the horizontal title bar of a data grid. Model header titles split at '|' into
 * levels. computeTitleCells groups them into cells, levelHeights sizes each row of the bar so that
 * every leaf title fits in at most three wrapped lines, and paintEvent draws each cell across its
 * columns through drawCell, which adds the sort arrow and, when several columns are sorted, the
 * order number. Sort markers live in m_sort, keyed by model column, with indexes kept at 1..n by
 * renumber. A header with a sort marker source reads and draws that source's markers instead of
 * its own. Section clicks are filtered by press position, so only clicks on a column's own title
 * emit titleClicked.
 */
#include "platform/grid/GridHeader.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace zelvo::grid {

namespace {
// Titles are wrapped to at most this many lines when the bar's height is worked out.
constexpr int kMaxTitleLines = 3;
// Width of the sort arrow in pixels; markerWidth adds 4 pixels of gap.
constexpr int kArrowWidth = 9;
} // namespace

QStringList TitleLines(const QString& text, const QFont& font, int width, int maxLines)
{
    // Width and line count are clamped to at least 1, so the layout and the slicing below stay
    // defined.
    width = std::max(1, width);
    maxLines = std::max(1, maxLines);
    QVector<int> starts;
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    // QTextLayout breaks the text at word boundaries for the given width. Each line's start is
    // kept so the overflow can later be taken from the original text.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts << line.textStart();
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // When wrapping needs more lines than allowed, the last kept line takes all the remaining
    // text, and the eliding below then cuts it. Example: 'Total amount due' wrapped one word per
    // line with maxLines 2 becomes 'Total' and 'amount due', the latter elided if too wide.
    if (lines.size() > maxLines) {
        lines = lines.mid(0, maxLines);
        lines.last() = text.mid(starts[maxLines - 1]).trimmed();
    }
    const QFontMetrics fm(font);
    // Any line still wider than the cell, such as a long word or the merged last line, is elided
    // at its right end.
    for (QString& line : lines)
        if (fm.horizontalAdvance(line) > width)
            line = fm.elidedText(line, Qt::ElideRight, width);
    return lines;
}

GridHeader::GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    setMinimumSectionSize(8);
    // Clicks go through onSectionClicked, which drops clicks on shared upper titles before
    // emitting titleClicked.
    connect(this, &QHeaderView::sectionClicked, this, &GridHeader::onSectionClicked);
    // A shared upper title starts left of the resized or moved column: the whole bar must be redrawn.
    connect(this, &QHeaderView::sectionResized, this, [this] {
        viewport()->update();
        // A narrower column can wrap its title into more lines, which changes the height from
        // sizeHint, so the geometry is recomputed.
        updateGeometry();
    });
    connect(this, &QHeaderView::sectionMoved, this, [this] { viewport()->update(); });
}

void GridHeader::setSortMarker(int column, SortMarker marker, int index)
{
    // Removing a marker renumbers the rest so that the indexes stay consecutive from 1.
    if (marker == SortMarker::None) {
        m_sort.remove(column);
        renumber();
    } else {
        SortState& s = m_sort[column];
        const bool wasMarked = s.marker != SortMarker::None;
        s.marker = marker;
        // An explicit index wins. A newly marked column without one goes last, and a marked column
        // whose direction changes keeps its place. Example: with columns 2 and 5 marked as 1 and
        // 2, marking column 7 gives it 3 + 1000 = 1003, which renumber turns into 3.
        if (index > 0)
            s.index = index;
        else if (!wasMarked)
            s.index = int(m_sort.size()) + 1000; // after every other one; renumber closes the gap
        renumber();
    }
    viewport()->update();
    // Fires for every marker change, including changes from code; sortMarkersChanged comes only
    // from clickSort.
    Q_EMIT sortMarkersShownChanged();
}

void GridHeader::setSortMarker(int column, Qt::SortOrder order, int index)
{
    setSortMarker(column, order == Qt::AscendingOrder ? SortMarker::Ascending : SortMarker::Descending, index);
}

SortMarker GridHeader::sortMarker(int column) const
{
    // Reads the source's markers when a source is set. An unmarked column yields a default
    // SortState: None with index 0.
    return sortStates().value(column).marker;
}

int GridHeader::sortIndex(int column) const
{
    return sortStates().value(column).index;
}

QVector<int> GridHeader::sortedColumns() const
{
    const QHash<int, SortState>& states = sortStates();
    QVector<int> cols;
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        cols.push_back(it.key());
    // Orders by sort index, and the column number breaks ties, so the result does not depend on
    // hash order.
    std::sort(cols.begin(), cols.end(), [&states](int a, int b) {
        const int ia = states.value(a).index, ib = states.value(b).index;
        return ia != ib ? ia < ib : a < b;
    });
    return cols;
}

void GridHeader::clearSortMarkers()
{
    // Clears only this header's own markers; with a source set, the markers shown remain the
    // source's.
    m_sort.clear();
    viewport()->update();
    Q_EMIT sortMarkersShownChanged();
}

void GridHeader::setTitleBreak(int shownColumns)
{
    if (m_titleBreak == shownColumns)
        return;
    // A negative argument is stored as 0, which titleCells treats as having no break.
    m_titleBreak = std::max(0, shownColumns);
    viewport()->update();
}

void GridHeader::setSortMarkerSource(const GridHeader* source)
{
    // The old source's connection is dropped first, so only the current source triggers repaints.
    disconnect(m_sortSourceConnection);
    m_sortSource = source;
    if (source)
        m_sortSourceConnection =
            connect(source, &GridHeader::sortMarkersShownChanged, this, [this] { viewport()->update(); });
    viewport()->update();
}

QVector<TitleCell> GridHeader::titleCells(const QStringList& titles) const
{
    // A break of 0 becomes -1, which lets upper titles span across every column.
    return computeTitleCells(titles, m_titleBreak > 0 ? m_titleBreak : -1);
}

void GridHeader::renumber()
{
    if (m_sortSource)
        return; // the source numbers its own markers
    const QVector<int> cols = sortedColumns();
    // Indexes become 1..n in the existing order, closing gaps left by removals or by the +1000
    // placeholder.
    for (int i = 0; i < cols.size(); ++i)
        m_sort[cols[i]].index = i + 1;
}

void GridHeader::clickSort(int column, Qt::KeyboardModifiers modifiers)
{
    auto flipped = [](SortMarker m) {
        return m == SortMarker::Ascending ? SortMarker::Descending : SortMarker::Ascending;
    };
    const SortMarker now = sortMarker(column);
    if (modifiers & Qt::ControlModifier) {
        setSortMarker(column, now == SortMarker::None ? SortMarker::Ascending : flipped(now));
    } else {
        // A plain click on the column that is already the only sorted one flips its direction.
        // Otherwise every marker goes and the column becomes the ascending primary sort. Example:
        // with columns 1 and 3 sorted, a plain click on 3 leaves only column 3, ascending.
        const bool onlyOne = m_sort.size() == 1 && now != SortMarker::None;
        // Cleared directly; the setSortMarker call that follows does the repaint and emits the
        // shown-change signal.
        m_sort.clear();
        setSortMarker(column, onlyOne ? flipped(now) : SortMarker::Ascending, 1);
    }
    // Emitted only after the markers are already updated.
    Q_EMIT sortMarkersChanged();
}

void GridHeader::setFlat(bool flat)
{
    m_flat = flat;
    viewport()->update();
}

QStringList GridHeader::shownTitles(QVector<int>* columns) const
{
    QStringList titles;
    if (columns)
        columns->clear();
    if (!model())
        return titles;
    // Walks the visual positions, so the titles follow the order shown after columns are moved;
    // hidden sections and invalid positions are skipped.
    for (int v = 0; v < count(); ++v) {
        const int logical = logicalIndex(v);
        if (logical < 0 || isSectionHidden(logical))
            continue;
        titles << model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        if (columns)
            columns->push_back(logical);
    }
    return titles;
}

int GridHeader::markerWidth(int column) const
{
    if (sortMarker(column) == SortMarker::None)
        return 0;
    // The arrow plus 4 pixels; when more than one column is marked, the width of the order number
    // in the small font is added.
    int w = kArrowWidth + 4;
    if (sortStates().size() > 1) {
        QFont small = font();
        // The small font is three quarters of the header font but never below 6 points. drawCell
        // uses the same rule, so the reserved width matches the number drawn.
        small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.75));
        w += QFontMetrics(small).horizontalAdvance(QString::number(sortIndex(column))) + 1;
    }
    return w;
}

QVector<int> GridHeader::levelHeights() const
{
    const QFontMetrics fm(font());
    // Every level starts one text line plus 6 pixels high.
    const int base = fm.height() + 6;
    QVector<int> cols;
    const QStringList titles = shownTitles(&cols);
    const int levels = titleLevelCount(titles);
    QVector<int> heights(levels, base);
    for (const TitleCell& c : titleCells(titles)) {
        if (!c.leaf)
            continue;
        const int logical = cols[c.firstColumn];
        // Width left for the text is the section minus the marker and 6 pixels of padding, the
        // same padding drawCell uses, and at least 1.
        const int w = std::max(1, sectionSize(logical) - markerWidth(logical) - 6);
        const int lines = int(TitleLines(c.text, font(), w, kMaxTitleLines).size());
        const int wanted = lines * fm.height() + 6;
        int have = 0;
        // A leaf reaches from its own level to the bottom, so the heights it covers are summed.
        // Any shortfall goes to the lowest level only, so shared upper rows keep their size.
        // Example: with a base of 20, a level-1 leaf of 2 levels needing 3 lines of 14 (48 pixels)
        // has 20, so the last level grows by 28.
        for (int l = c.level; l < levels; ++l)
            have += heights[l];
        if (wanted > have)
            heights.last() += wanted - have;
    }
    return heights;
}

QSize GridHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    int h = 0;
    for (int lh : levelHeights())
        h += lh;
    s.setHeight(h + 1);
    return s;
}

void GridHeader::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    // The whole exposed area is filled first, so any part not covered by a cell still gets the
    // button colour.
    p.fillRect(e->rect(), palette().color(QPalette::Button));
    QVector<int> cols;
    const QStringList titles = shownTitles(&cols);
    if (titles.isEmpty())
        return;
    const QVector<int> heights = levelHeights();
    // tops[i] is the y of level i; tops has one more entry than heights.
    QVector<int> tops(heights.size() + 1, 0);
    for (int i = 0; i < heights.size(); ++i)
        tops[i + 1] = tops[i] + heights[i];

    for (const TitleCell& c : titleCells(titles)) {
        // Cell columns are positions in the shown list; cols maps them back to logical sections
        // for the pixel positions.
        const int first = cols[c.firstColumn], last = cols[c.lastColumn];
        const int x1 = sectionViewportPosition(first);
        const int x2 = sectionViewportPosition(last) + sectionSize(last);
        const int y1 = tops[c.level];
        const int bottomLevel = c.level + c.levelSpan;
        // A cell that reaches the lowest level is stretched to the viewport's bottom, covering any
        // height beyond the summed levels.
        const int y2 = bottomLevel >= heights.size() ? viewport()->height() : tops[bottomLevel];
        const QRect r(x1, y1, x2 - x1, y2 - y1);
        // Cells outside the area being repainted are skipped.
        if (r.isEmpty() || !r.intersects(e->rect()))
            continue;
        // Only leaf cells pass a column, so only they get a sort marker.
        drawCell(p, r, c.text, c.leaf ? first : -1);
    }
}

void GridHeader::drawCell(QPainter& p, const QRect& r, const QString& text, int sortColumn) const
{
    p.save();
    // The clip keeps the text and the marker inside this cell.
    p.setClipRect(r);
    const QPalette& pal = palette();
    p.fillRect(r, pal.color(QPalette::Button));
    // Flat draws one mid-tone line on the right and bottom. Raised draws light top and left edges,
    // then mid and shadow lines on the bottom and right for a bevel.
    if (m_flat) {
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(r.topRight(), r.bottomRight());
        p.drawLine(r.bottomLeft(), r.bottomRight());
    } else {
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
        p.drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
        p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
        p.setPen(pal.color(QPalette::Shadow));
        p.drawLine(r.topRight(), r.bottomRight());
        p.drawLine(r.bottomLeft(), r.bottomRight());
    }

    const int mw = sortColumn >= 0 ? markerWidth(sortColumn) : 0;
    // The text area is padded 3 pixels on each side, with room on the right for the marker.
    const QRect tr = r.adjusted(3, 1, -3 - mw, -1);
    p.setPen(pal.color(QPalette::ButtonText));
    const QFontMetrics fm(p.font());
    // The line count is limited to what fits in the cell's height, and is at least one.
    const QStringList lines = TitleLines(text, p.font(), tr.width(), std::max(1, tr.height() / fm.height()));
    // The block of lines is centred vertically in the text area.
    int y = tr.top() + (tr.height() - int(lines.size()) * fm.height()) / 2;
    for (const QString& line : lines) {
        p.drawText(QRect(tr.left(), y, tr.width(), fm.height()), Qt::AlignCenter, line);
        y += fm.height();
    }

    if (mw > 0) {
        const SortMarker m = sortMarker(sortColumn);
        // The arrow's centre sits 3 pixels in from the cell's right edge.
        const int cx = r.right() - 3 - kArrowWidth / 2 - 1;
        const int cy = r.center().y();
        QPolygon tri;
        // Ascending draws a triangle pointing up, descending one pointing down.
        if (m == SortMarker::Ascending)
            tri << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
        else
            tri << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.color(QPalette::Dark).darker(130));
        p.drawPolygon(tri);
        p.setRenderHint(QPainter::Antialiasing, false);
        if (sortStates().size() > 1) {
            QFont small = p.font();
            small.setPointSizeF(std::max(6.0, p.font().pointSizeF() * 0.75));
            p.setFont(small);
            p.setPen(pal.color(QPalette::ButtonText));
            const QString n = QString::number(sortIndex(sortColumn));
            const int nw = QFontMetrics(small).horizontalAdvance(n);
            const int nh = QFontMetrics(small).height();
            // The order number goes just left of the arrow, in the space markerWidth reserved.
            p.drawText(QRect(cx - kArrowWidth / 2 - 1 - nw, cy - nh / 2, nw, nh), Qt::AlignLeft | Qt::AlignVCenter, n);
        }
    }
    p.restore();
}

void GridHeader::mousePressEvent(QMouseEvent* e)
{
    // Press position and modifiers are kept for onSectionClicked, because sectionClicked carries
    // only the section.
    m_pressPos = e->position().toPoint();
    m_pressModifiers = e->modifiers();
    QHeaderView::mousePressEvent(e);
}

void GridHeader::onSectionClicked(int logical)
{
    if (!model())
        return;
    // Clicks on a shared upper title belong to no single column.
    const QString title = model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
    // The count of '|' gives the level of this column's own title, and the press counts only at or
    // below that level's top. Example: for 'Sales|Q1' with level heights 20 and 34 the press needs
    // y >= 20.
    const int leafLevel = int(title.count(QLatin1Char('|')));
    const QVector<int> heights = levelHeights();
    int top = 0;
    for (int l = 0; l < leafLevel && l < heights.size(); ++l)
        top += heights[l];
    if (m_pressPos.y() >= top)
        Q_EMIT titleClicked(logical, m_pressModifiers);
}

} // namespace zelvo::grid
