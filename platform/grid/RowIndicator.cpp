/*
 * Draws the row indicator at the left of a DataGrid: a fixed-width vertical header whose sections
 * show a marker only on the grid's current row. markerAt picks the marker from the data set's
 * state and whether a cell is being edited. paintSection draws the section frame in flat or raised
 * style and then the marker's shape.
 */
#include "platform/grid/RowIndicator.h"

#include "platform/db/DataSet.h"
#include "platform/grid/DataGrid.h"

#include <QPainter>

namespace zelvo::grid {

namespace {
constexpr int kIndicatorWidth = 12;
}

RowIndicator::RowIndicator(DataGrid* grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
{
    // Rows are not resized from the indicator.
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(true);
    setHighlightSections(false);
}

RowIndicator::Marker RowIndicator::markerAt(int row) const
{
    // Only the current row gets a marker; other rows and negative indexes show none.
    if (row < 0 || row != m_grid->currentIndex().row())
        return Marker::None;
    const db::DataSet* ds = m_grid->dataSet();
    // Insert state comes before editing. Otherwise an open cell editor or the data set's Edit
    // state shows the edit marker; with no data set, only the cell editor decides.
    if (ds && ds->state() == db::DataSet::Insert)
        return Marker::Inserting;
    if (m_grid->isEditingCell() || (ds && ds->state() == db::DataSet::Edit))
        return Marker::Editing;
    return Marker::Current;
}

void RowIndicator::setFlat(bool flat)
{
    m_flat = flat;
    viewport()->update();
}

QSize RowIndicator::sizeHint() const
{
    // Fixed: the base class would measure sections, which a long list makes slow.
    return {kIndicatorWidth, 0};
}

void RowIndicator::paintSection(QPainter* p, const QRect& r, int logicalIndex) const
{
    const QPalette& pal = palette();
    p->save();
    p->fillRect(r, pal.color(QPalette::Button));
    if (m_flat) {
        p->setPen(pal.color(QPalette::Mid));
        p->drawLine(r.topRight(), r.bottomRight());
        p->drawLine(r.bottomLeft(), r.bottomRight());
    } else {
        p->setPen(pal.color(QPalette::Light));
        p->drawLine(r.topLeft(), r.topRight());
        p->drawLine(r.topLeft(), r.bottomLeft());
        p->setPen(pal.color(QPalette::Shadow));
        p->drawLine(r.topRight(), r.bottomRight());
        p->drawLine(r.bottomLeft(), r.bottomRight());
    }
    const QPoint c = r.center();
    p->setPen(pal.color(QPalette::ButtonText));
    p->setBrush(pal.color(QPalette::ButtonText));
    switch (markerAt(logicalIndex)) {
    case Marker::None:
        break;
    case Marker::Current: {
        // A small right-pointing arrow centred in the section.
        const QPoint tri[] = {QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()), QPoint(c.x() - 2, c.y() + 4)};
        p->drawPolygon(tri, 3);
        break;
    }
    case Marker::Editing:
        // A text cursor: the row's values are being typed.
        p->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        p->drawLine(c.x() - 2, c.y() - 5, c.x() - 1, c.y() - 5);
        p->drawLine(c.x() + 1, c.y() - 5, c.x() + 2, c.y() - 5);
        p->drawLine(c.x() - 2, c.y() + 5, c.x() - 1, c.y() + 5);
        p->drawLine(c.x() + 1, c.y() + 5, c.x() + 2, c.y() + 5);
        break;
    case Marker::Inserting:
        // Three crossing strokes form the insert marker's star.
        p->drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
        p->drawLine(c.x() - 3, c.y() - 2, c.x() + 3, c.y() + 2);
        p->drawLine(c.x() - 3, c.y() + 2, c.x() + 3, c.y() - 2);
        break;
    }
    p->restore();
}

} // namespace zelvo::grid
