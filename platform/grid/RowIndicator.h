#pragma once

#include <QHeaderView>

namespace zelvo::grid {

class DataGrid;

// The narrow column at the left edge of a grid that marks the current row: an arrow while
// browsing, a text cursor while the row is being edited, a star on a row being inserted.
class RowIndicator : public QHeaderView {
    Q_OBJECT
public:
    enum class Marker { None, Current, Editing, Inserting };

    explicit RowIndicator(DataGrid* grid);

    // What the indicator shows on a row.
    Marker markerAt(int row) const;
    void setFlat(bool flat);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    DataGrid* m_grid;
    bool m_flat = true;
};

} // namespace zelvo::grid
