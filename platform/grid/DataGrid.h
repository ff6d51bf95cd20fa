#pragma once

#include "platform/grid/ColumnLayout.h"
#include "platform/grid/DataSetModel.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridExport.h"
#include "platform/grid/GridHeader.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTableView>

namespace zelvo::db {
class DataSet;
}

// A window turns on the grid pieces it needs after creating the grid:
//
//     grid->setIndicator(true);     // the row indicator column at the left edge: an arrow on the
//                                   // current row, a text cursor while it is edited, a star while
//                                   // a new row is inserted
//     grid->setFrozenColumns(2);    // the first two shown columns stay in place when the grid
//                                   // scrolls sideways
//
// Frozen columns count the columns shown, in the order shown; the count is saved with the column
// layout and comes back with applyLayout()/loadLayout(). A layout with fewer columns than the
// count freezes none. Sort markers, title clicks, cell colours and in-cell editing work in
// frozen columns as in the others.

namespace zelvo::grid {

class FrozenColumnsView;
class RowIndicator;

// The data grid every list window shows: one data set, designed columns with multi-level
// titles and sort markers, check-box and image columns, in-cell editing of chosen columns,
// a current row that follows the data set's current record and moves it.
class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    void setDataSet(db::DataSet* dataSet);
    db::DataSet* dataSet() const;
    DataSetModel* dataModel() const { return m_model; }
    GridHeader* gridHeader() const { return m_header; }

    // Columns. Numbers are model columns ("logical"); columns() lists them in the order shown.
    void setColumns(const Columns& columns);
    Columns columns() const;
    int columnCount() const;
    int columnOfField(const QString& fieldName) const;
    ColumnDef column(int column) const;                  // with its current width, visibility, marker
    void updateColumn(int column, const ColumnDef& def); // title, format, colour, font, width, ...
    // Columns carrying this Tag show the first image of the image list for "1", nothing otherwise.
    void useCheckImagesForTag(int tag = 3);
    void setColumnVisible(int column, bool visible);
    bool isColumnVisible(int column) const;
    void setColumnTitle(int column, const QString& title);
    void moveColumn(int fromPosition, int toPosition); // positions as shown
    int columnPosition(int column) const;

    // Sort markers. Setting them from code raises no signal.
    void setSortMarker(int column, SortMarker marker, int index = 0);
    SortMarker sortMarker(int column) const;
    int sortIndex(int column) const;
    QVector<int> sortedColumns() const;
    void clearSortMarkers();

    void setFlat(bool flat);
    bool isFlat() const { return m_flat; }
    void setMultiSelect(bool multi);
    bool isMultiSelect() const { return selectionMode() == QAbstractItemView::ExtendedSelection; }
    QVector<int> selectedRows() const;
    // Allows in-cell editing of the columns that are not read-only.
    void setEditable(bool editable);
    bool isEditable() const;
    // A cell editor is open (windows ignore some actions meanwhile).
    bool isEditingCell() const;
    // Typing positions on the first row whose value in the current column starts with the text.
    void setIncrementalSearch(bool on) { m_incrementalSearch = on; }
    void setFrozenColumns(int n);
    int frozenColumns() const { return m_frozenColumns; }
    // Whether a model column is one of the frozen ones just now.
    bool isColumnFrozen(int column) const;
    // The view that shows the frozen columns over the grid's left edge; null while none are.
    QTableView* frozenView() const;

    // The row indicator column.
    void setIndicator(bool on);
    bool hasIndicator() const;
    RowIndicator* rowIndicator() const { return m_indicator; }

    void setImageList(const QVector<QPixmap>& images);
    const QVector<QPixmap>& imageList() const { return m_images; }
    void setCellStyleHook(DataSetModel::CellStyleHook hook);
    void setCommitEditHook(DataSetModel::CommitEditHook hook);

    int currentRow() const;
    void setCurrentRow(int row);

    // Ctrl+End and Ctrl+Home, also callable from code: the last row of the whole statement,
    // whatever has been fetched so far, and the first row.
    void goToLastRow();
    void goToFirstRow();
    // A list opened in the middle: reads a chunk of the rows before the first one shown, keeping
    // the view where it is. Returns how many came.
    int growAtTop();
    int visibleRows() const; // whole rows the viewport shows
    // Reads the rest of the statement in the foreground: the window repaints, a progress window
    // appears after about half a second, Esc cancels (the rows read so far stay). Returns false
    // when cancelled or failed.
    bool fetchToEnd();
    bool isFetchingToEnd() const { return m_fetchingToEnd; }
    void cancelFetchToEnd() { m_fetchCancelled = true; }
    // Rows the data set reads per call while fetching to the end (tests make it small to get
    // many rounds).
    void setFetchToEndSlice(int rows) { m_fetchSlice = std::max(1, rows); }

    ColumnLayout layout() const;
    void applyLayout(const ColumnLayout& layout);
    bool saveLayout(const QString& path, QString* error = nullptr) const;
    // A file that cannot be read leaves the columns as they were.
    bool loadLayout(const QString& path, QString* error = nullptr);

    // What the grid shows, for "Выгрузить в Excel": visible columns in shown order. With
    // fetchAll the data set first reads its remaining rows as fetchToEnd() does; when that is
    // cancelled or fails, an Error with the reason.
    GridExportSource exportSource(bool fetchAll = true) const;
    GridExportData exportData(bool fetchAll = true) const { return materialise(exportSource(fetchAll)); }

    void keyboardSearch(const QString& search) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    using QTableView::edit;

Q_SIGNALS:
    void titleClicked(int column, Qt::KeyboardModifiers modifiers);
    void sortMarkingChanged(); // only from user clicks (GridHeader::clickSort)
    void currentRowChanged(int row);
    void errorOccurred(const QString& message);
    // While fetching to the end: rows read so far, after every round.
    void fetchToEndProgress(int rows);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void updateGeometries() override;

private:
    friend class FrozenColumnsView;
    void refreshIndicator();
    void growAtTopLater(); // out of the view's own handling first
    bool readToEnd(QString* error, bool withRowsBefore = false);
    void applyColumnGeometry();
    void onViewCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    void followDataSet(int row);
    void applyFont();
    int frozenShownCount() const;
    void syncFrozenColumns();
    void placeFrozenView();
    void attachFrozenView();

    GridHeader* m_header = nullptr;
    RowIndicator* m_indicator = nullptr;
    FrozenColumnsView* m_frozen = nullptr;
    bool m_syncingFrozen = false;
    bool m_forwardingDoubleClick = false;
    bool m_doubleClickReached = false;
    DataSetModel* m_model = nullptr;
    Columns m_pendingColumns;
    QVector<QPixmap> m_images;
    bool m_flat = true;
    bool m_syncing = false;
    bool m_editable = false;
    bool m_incrementalSearch = false;
    int m_frozenColumns = 0;
    bool m_fetchingToEnd = false;
    bool m_fetchCancelled = false;
    int m_fetchSlice = 1024;
    QString m_searchText;
    QElapsedTimer m_searchTimer;
    QList<QMetaObject::Connection> m_dsConnections;
};

} // namespace zelvo::grid
