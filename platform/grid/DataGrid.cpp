/*
 * Shows a data set's rows over a DataSetModel and keeps the view's current row and the data set's
 * record number in step; m_syncing stops each side from echoing the other. Rows come on demand: at
 * the top, earlier rows are fetched and the scroll bar is shifted by their count. Ctrl+End, a
 * bottom thumb release and full exports read to the end in timed rounds with input blocked. Column
 * definitions live in the model, while widths, visibility, order and sort markers live in the
 * header. Columns given before a model exists wait in m_pendingColumns.
 */
#include "platform/grid/DataGrid.h"

#include "platform/base/Error.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/grid/GridDelegate.h"
#include "platform/grid/RowIndicator.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcutEvent>

#include <algorithm>

namespace zelvo::grid {

namespace {

// While a list is read to its end the window keeps repainting, but the user's keys, clicks and
// shortcuts must not reach it: they could move, edit, reopen or close the very data set being
// read. Esc, and an attempt to close a window, cancel the reading instead; the progress window
// keeps its own button.
class FetchInputGuard : public QObject {
public:
    // The filter is installed on the whole application, so input to every window is caught while
    // the guard lives. The destructor removes it when readToEnd's block ends, including on its
    // early returns.
    explicit FetchInputGuard(DataGrid* grid) : m_grid(grid) { qApp->installEventFilter(this); }
    ~FetchInputGuard() override { qApp->removeEventFilter(this); }
    FetchInputGuard(const FetchInputGuard&) = delete;
    FetchInputGuard& operator=(const FetchInputGuard&) = delete;

    void setProgress(QWidget* progress) { m_progress = progress; }

protected:
    // Returning true swallows the event. Key presses and Escape shortcuts are swallowed after
    // triggering a cancel. Key releases, shortcut overrides, wheel turns and context menus are
    // swallowed outright.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                cancel();
            return true;
        case QEvent::Shortcut:
            if (static_cast<QShortcutEvent*>(e)->key() == QKeySequence(Qt::Key_Escape))
                cancel();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* w = qobject_cast<QWidget*>(watched);
            // Mouse presses pass only inside the progress window, so its cancel button still
            // works. Until that window exists, every press is swallowed.
            return !(w && m_progress && w->window() == m_progress);
        }
        case QEvent::Close:
            // Only spontaneous closes, which come from the window system, become a cancel and are
            // ignored. Closes sent by the program itself pass through.
            if (e->spontaneous()) {
                cancel();
                e->ignore();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    void cancel()
    {
        // m_grid is a QPointer and turns null once the grid is destroyed, so a late cancel does
        // nothing.
        if (m_grid)
            m_grid->cancelFetchToEnd();
    }

    QPointer<DataGrid> m_grid;
    QPointer<QWidget> m_progress;
};

// How long one round of reading may keep events waiting, and when progress is worth showing.
constexpr qint64 kFetchRoundMs = 40;
// kFetchRoundMs limits each fetch loop before events are processed. kProgressAfterMs delays the
// progress window, so a read that finishes within that time never shows one.
constexpr qint64 kProgressAfterMs = 500;
} // namespace

// The frozen columns: a second view laid over the grid's left edge, on the same model and
// selection, scrolled up and down with the grid but never sideways. The grid hands it the edits
// of its columns, so an editor opens where the user sees the cell.
class FrozenColumnsView : public QTableView {
public:
    // Its own header shows the grid header's sort markers but cannot be reordered; its order is
    // copied from the grid's header by syncFrozenColumns. It never keeps focus, has no scroll bars
    // of its own, and its rows move only by following the grid.
    explicit FrozenColumnsView(DataGrid* grid) : QTableView(grid), m_grid(grid)
    {
        m_header = new GridHeader(this);
        m_header->setSectionsMovable(false);
        m_header->setSortMarkerSource(grid->gridHeader());
        setHorizontalHeader(m_header);
        setItemDelegate(new GridDelegate(grid));
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setWordWrap(false);
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->hide();
        connect(m_header, &GridHeader::titleClicked, grid, &DataGrid::titleClicked);
        // Widening a frozen column by its title widens the grid's column.
        connect(m_header, &QHeaderView::sectionResized, grid, [grid](int logical, int, int size) {
            // m_syncingFrozen is set while syncFrozenColumns copies widths in, so those copies do
            // not loop back. A size of 0, as when a section is hidden, is not passed on.
            if (!grid->m_syncingFrozen && size > 0)
                grid->setColumnWidth(logical, size);
        });
        // Any vertical scroll of the frozen view moves the grid's scroll bar; followGrid does the
        // reverse, so both views stay on the same rows.
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, grid->verticalScrollBar(),
                &QAbstractSlider::setValue);
    }

    GridHeader* titleBar() const { return m_header; }
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    // Gives DataGrid::edit access to the protected edit, so editors for frozen columns open in
    // this view.
    bool editCell(const QModelIndex& index, EditTrigger trigger, QEvent* event) { return edit(index, trigger, event); }
    void followGrid() { verticalScrollBar()->setValue(m_grid->verticalScrollBar()->value()); }

protected:
    // The grid's row indicator is repainted whenever an editor opens or closes here, just as
    // DataGrid does for its own editors.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        const bool opened = QTableView::edit(index, trigger, event);
        m_grid->refreshIndicator();
        return opened;
    }
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        QTableView::closeEditor(editor, hint);
        m_grid->refreshIndicator();
    }
    // Keys always go to the grid: it knows every column.
    void focusInEvent(QFocusEvent*) override { m_grid->setFocus(Qt::OtherFocusReason); }
    void mousePressEvent(QMouseEvent* e) override
    {
        m_grid->setFocus(Qt::MouseFocusReason);
        QTableView::mousePressEvent(e);
    }
    // Wheel turns go to the grid's viewport, so the grid scrolls and this view follows its scroll
    // bar.
    void wheelEvent(QWheelEvent* e) override { QCoreApplication::sendEvent(m_grid->viewport(), e); }
    // The grid's popup menu belongs to its frozen cells too.
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        // The position is mapped from the global point into the grid viewport's coordinates, so
        // the menu sees the same place the user clicked.
        QContextMenuEvent forwarded(e->reason(), m_grid->viewport()->mapFromGlobal(e->globalPos()), e->globalPos(),
                                    e->modifiers());
        QCoreApplication::sendEvent(m_grid->viewport(), &forwarded);
    }
    // Windows watch the grid's own area for double clicks: they see those on frozen cells too,
    // and a double click they take is not also an edit here.
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        // The double click reaches the grid viewport first, and there
        // DataGrid::mouseDoubleClickEvent only sets m_doubleClickReached. If an event filter on
        // the viewport takes the click, the flag stays false and no edit starts here. The QPointer
        // check covers the grid being deleted by whatever handled the click.
        const QPointF at = m_grid->viewport()->mapFromGlobal(e->globalPosition());
        QMouseEvent forwarded(e->type(), at, e->scenePosition(), e->globalPosition(), e->button(), e->buttons(),
                              e->modifiers());
        m_grid->m_doubleClickReached = false;
        m_grid->m_forwardingDoubleClick = true;
        QPointer<DataGrid> grid(m_grid);
        QCoreApplication::sendEvent(m_grid->viewport(), &forwarded);
        if (!grid)
            return;
        m_grid->m_forwardingDoubleClick = false;
        if (m_grid->m_doubleClickReached)
            QTableView::mouseDoubleClickEvent(e);
    }
    void updateGeometries() override
    {
        QTableView::updateGeometries();
        // Any relayout here lines the rows up again with the grid's scroll position.
        followGrid();
    }

private:
    DataGrid* m_grid;
    GridHeader* m_header;
};

// Starts read-only, with single-row selection and the row indicator hidden. setEditable,
// setMultiSelect and setIndicator change these settings, and the flat look is the default.
DataGrid::DataGrid(QWidget* parent) : QTableView(parent)
{
    m_header = new GridHeader(this);
    setHorizontalHeader(m_header);
    m_indicator = new RowIndicator(this);
    setVerticalHeader(m_indicator);
    setItemDelegate(new GridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTabKeyNavigation(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Fixed row heights: the view never measures rows, which keeps 200,000 rows cheap.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setVisible(false);
    connect(m_header, &GridHeader::titleClicked, this, &DataGrid::titleClicked);
    connect(m_header, &GridHeader::sortMarkersChanged, this, &DataGrid::sortMarkingChanged);
    // Title rows grow when a narrowed column's title wraps.
    connect(m_header, &QHeaderView::sectionResized, this, [this] { updateGeometries(); });
    connect(m_header, &QHeaderView::sectionResized, this, &DataGrid::syncFrozenColumns);
    connect(m_header, &QHeaderView::sectionMoved, this, &DataGrid::syncFrozenColumns);
    connect(m_header, &QHeaderView::sectionCountChanged, this, &DataGrid::syncFrozenColumns);
    // The thumb let go at the bottom means the end of the list, not the end of what is fetched;
    // while it is dragged nothing is read chunk by chunk.
    connect(verticalScrollBar(), &QAbstractSlider::sliderPressed, this, [this] {
        if (m_model)
            m_model->setFetchPaused(true);
    });
    connect(verticalScrollBar(), &QAbstractSlider::sliderReleased, this, [this] {
        if (m_model)
            m_model->setFetchPaused(false);
        const QScrollBar* sb = verticalScrollBar();
        // The list is read to its end only when the thumb really sits at the maximum and the data
        // set still has unread rows.
        if (sb->value() < sb->maximum() || !dataSet() || dataSet()->allFetched())
            return;
        // Out of the scroll bar's own mouse handling first. Like Ctrl+End it ends on the last
        // row, which is where the user looks.
        QMetaObject::invokeMethod(this, &DataGrid::goToLastRow, Qt::QueuedConnection);
    });
    // At the top of a list opened in the middle the rows before it come in; the thumb let go at
    // the top means the list's start, like the bottom means its end.
    connect(verticalScrollBar(), &QAbstractSlider::sliderReleased, this, [this] {
        const QScrollBar* sb = verticalScrollBar();
        if (sb->value() == sb->minimum() && dataSet() && dataSet()->hasRowsBefore())
            QMetaObject::invokeMethod(this, &DataGrid::goToFirstRow, Qt::QueuedConnection);
    });
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this](int value) {
        const QScrollBar* sb = verticalScrollBar();
        // A value change to the very top that is not a drag asks for earlier rows. During a drag,
        // the release handler decides instead.
        if (value == sb->minimum() && !sb->isSliderDown())
            growAtTopLater();
    });
    // The arrow or the page area above the thumb at the top moves nothing, so no value change says so.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderSingleStepSub || action == QAbstractSlider::SliderPageStepSub)
            growAtTopLater();
    });
    applyFont();
    setFlat(true);
}

DataGrid::~DataGrid()
{
    // Before the grid's own parts go: the frozen view calls back into the grid.
    delete m_frozen;
}

// Connections to the old data set are dropped first. The current columns, read from the old model
// or from m_pendingColumns, carry over to the new model. The old model is deleted only after
// setModel and attachFrozenView, so neither view is left on a deleted model. With a null data set
// the columns wait in m_pendingColumns.
void DataGrid::setDataSet(db::DataSet* dataSet)
{
    for (const auto& c : m_dsConnections)
        disconnect(c);
    m_dsConnections.clear();
    Columns cols = m_model ? columns() : m_pendingColumns;
    DataSetModel* old = m_model;
    m_model = nullptr;
    if (dataSet) {
        m_model = new DataSetModel(dataSet, this);
        m_model->setBaseFont(font());
        m_model->setEditable(m_editable);
        connect(m_model, &DataSetModel::errorOccurred, this, &DataGrid::errorOccurred);
    }
    setModel(m_model);
    attachFrozenView();
    delete old;
    if (!m_model) {
        m_pendingColumns = cols;
        return;
    }
    setColumns(cols);
    // setModel makes a new selection model, so these connections are made again for each model.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &DataGrid::onViewCurrentChanged);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &DataGrid::refreshIndicator);
    m_dsConnections << connect(dataSet, &db::DataSet::stateChanged, this, &DataGrid::refreshIndicator);
    // The model is connected first, so its rows exist when the grid follows the data set.
    m_dsConnections << connect(dataSet, &db::DataSet::currentChanged, this, &DataGrid::followDataSet);
    m_dsConnections << connect(dataSet, &db::DataSet::opened, this, [this, dataSet] {
        followDataSet(dataSet->recNo());
        // Opened in the middle with the view at its top: there must be room to scroll up into.
        if (verticalScrollBar()->value() == verticalScrollBar()->minimum())
            growAtTopLater();
    });
    // A data set that is already open sends no opened signal, so the view is placed on its current
    // record here.
    if (dataSet->isOpen())
        followDataSet(dataSet->recNo());
}

db::DataSet* DataGrid::dataSet() const
{
    return m_model ? m_model->dataSet() : nullptr;
}

// Sort markers are cleared first. applyColumnGeometry then sets them again from the definitions,
// along with widths and hidden flags in the header.
void DataGrid::setColumns(const Columns& columns)
{
    if (!m_model) {
        m_pendingColumns = columns;
        return;
    }
    m_model->setColumns(columns);
    m_header->clearSortMarkers();
    applyColumnGeometry();
    syncFrozenColumns();
    updateGeometries();
}

void DataGrid::applyColumnGeometry()
{
    const Columns& cols = m_model->columns();
    for (int i = 0; i < cols.size(); ++i) {
        setColumnWidth(i, cols[i].width);
        setColumnHidden(i, !cols[i].visible);
        if (cols[i].sortMarker != SortMarker::None)
            m_header->setSortMarker(i, cols[i].sortMarker, cols[i].sortIndex);
    }
}

// The list is in display order, with each visual position mapped to its logical column. For
// example, with the first two columns swapped it returns column 1, then 0, then 2.
Columns DataGrid::columns() const
{
    Columns out;
    if (!m_model)
        return m_pendingColumns;
    for (int v = 0; v < m_header->count(); ++v)
        out.push_back(column(m_header->logicalIndex(v)));
    return out;
}

int DataGrid::columnCount() const
{
    return m_model ? m_model->columnCount() : int(m_pendingColumns.size());
}

int DataGrid::columnOfField(const QString& fieldName) const
{
    return m_model ? m_model->columnOfField(fieldName) : -1;
}

// Visibility, width and sort marker come from the live header, not the model. A hidden section's
// width reads 0, so a hidden column keeps the width stored in the model.
ColumnDef DataGrid::column(int col) const
{
    if (!m_model || col < 0 || col >= m_model->columnCount())
        return {};
    ColumnDef def = m_model->column(col);
    def.visible = !isColumnHidden(col);
    if (def.visible)
        def.width = columnWidth(col);
    def.sortMarker = m_header->sortMarker(col);
    def.sortIndex = def.sortMarker == SortMarker::None ? 0 : m_header->sortIndex(col);
    return def;
}

// Out-of-range columns are ignored. Width is applied only to visible columns, so hiding a column
// through here keeps its stored width.
void DataGrid::updateColumn(int col, const ColumnDef& def)
{
    if (!m_model || col < 0 || col >= m_model->columnCount())
        return;
    m_model->updateColumn(col, def);
    setColumnVisible(col, def.visible);
    if (def.visible)
        setColumnWidth(col, def.width);
    m_header->setSortMarker(col, def.sortMarker, def.sortIndex);
    m_header->viewport()->update();
    updateGeometries();
}

// Runs makeCheckImage on every column carrying the tag. When a model exists, columns already of
// Image kind are left alone and the viewport is repainted.
void DataGrid::useCheckImagesForTag(int tag)
{
    if (!m_model) {
        for (ColumnDef& def : m_pendingColumns)
            if (def.tag == tag)
                def.makeCheckImage();
        return;
    }
    for (int i = 0; i < m_model->columnCount(); ++i) {
        ColumnDef def = m_model->column(i);
        if (def.tag != tag || def.kind == ColumnKind::Image)
            continue;
        def.makeCheckImage();
        m_model->updateColumn(i, def);
    }
    viewport()->update();
}

void DataGrid::setColumnVisible(int col, bool visible)
{
    // Nothing happens when the column is already in the requested state. Hiding stores the current
    // width in the model first. Showing restores the model's width when the section was left at 0.
    if (!m_model || col < 0 || col >= m_model->columnCount() || visible == !isColumnHidden(col))
        return;
    if (!visible) {
        m_model->rememberWidth(col, columnWidth(col));
        setColumnHidden(col, true);
    } else {
        setColumnHidden(col, false);
        if (columnWidth(col) <= 0)
            setColumnWidth(col, m_model->column(col).width);
    }
    m_header->viewport()->update();
    updateGeometries();
}

bool DataGrid::isColumnVisible(int col) const
{
    return m_model && col >= 0 && col < m_model->columnCount() && !isColumnHidden(col);
}

void DataGrid::setColumnTitle(int col, const QString& title)
{
    if (!m_model || col < 0 || col >= m_model->columnCount())
        return;
    ColumnDef def = m_model->column(col);
    def.title = title;
    m_model->updateColumn(col, def);
    m_header->viewport()->update();
    updateGeometries();
}

void DataGrid::moveColumn(int fromPosition, int toPosition)
{
    // Positions are visual indexes. The move emits sectionMoved, which calls syncFrozenColumns.
    m_header->moveSection(fromPosition, toPosition);
}

int DataGrid::columnPosition(int col) const
{
    return m_header->visualIndex(col);
}

void DataGrid::setSortMarker(int col, SortMarker marker, int index)
{
    m_header->setSortMarker(col, marker, index);
}

SortMarker DataGrid::sortMarker(int col) const
{
    return m_header->sortMarker(col);
}

int DataGrid::sortIndex(int col) const
{
    return m_header->sortIndex(col);
}

QVector<int> DataGrid::sortedColumns() const
{
    return m_header->sortedColumns();
}

void DataGrid::clearSortMarkers()
{
    m_header->clearSortMarkers();
}

void DataGrid::setFlat(bool flat)
{
    m_flat = flat;
    m_header->setFlat(flat);
    m_indicator->setFlat(flat);
    if (m_frozen)
        m_frozen->titleBar()->setFlat(flat);
    // Flat draws a one-pixel plain box, and otherwise the frame is a two-pixel sunken panel. The
    // frozen view's title bar follows the same setting.
    if (flat) {
        setFrameShape(QFrame::Box);
        setFrameShadow(QFrame::Plain);
        setLineWidth(1);
    } else {
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Sunken);
        setLineWidth(2);
    }
}

void DataGrid::setMultiSelect(bool multi)
{
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    if (m_frozen)
        m_frozen->setSelectionMode(selectionMode());
}

QVector<int> DataGrid::selectedRows() const
{
    QVector<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows.push_back(i.row());
    // Rows come back in ascending order, whatever order they were selected in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void DataGrid::setEditable(bool editable)
{
    m_editable = editable;
    if (m_model)
        m_model->setEditable(editable);
    // Editing opens on a double click, the edit key or any typed key. The frozen view copies the
    // triggers so both views edit alike.
    setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed
                             : QAbstractItemView::NoEditTriggers);
    if (m_frozen)
        m_frozen->setEditTriggers(editTriggers());
}

bool DataGrid::isEditable() const
{
    return m_editable;
}

void DataGrid::setImageList(const QVector<QPixmap>& images)
{
    m_images = images;
    viewport()->update();
}

void DataGrid::setCellStyleHook(DataSetModel::CellStyleHook hook)
{
    // Hooks reach only the model present at the call. With no data set, the hook is dropped.
    if (m_model)
        m_model->setCellStyleHook(std::move(hook));
}

void DataGrid::setCommitEditHook(DataSetModel::CommitEditHook hook)
{
    if (m_model)
        m_model->setCommitEditHook(std::move(hook));
}

int DataGrid::currentRow() const
{
    const QModelIndex i = currentIndex();
    if (i.isValid())
        return i.row();
    // Falls back to the data set's record number when the view has no current index, and returns
    // -1 when no data set is open.
    const db::DataSet* ds = dataSet();
    return ds && ds->isOpen() ? ds->recNo() : -1;
}

void DataGrid::setCurrentRow(int row)
{
    db::DataSet* ds = dataSet();
    if (!ds || !ds->isOpen())
        return;
    // Exceptions from the data set are turned into errorOccurred signals instead of leaving the
    // grid.
    try {
        ds->setRecNo(row); // the data set's notification moves the view
    } catch (const std::exception& e) {
        Q_EMIT errorOccurred(ErrorText(e));
    }
}

void DataGrid::goToLastRow()
{
    if (!m_model)
        return;
    // fetchToEnd processes events and can destroy the grid, so the QPointer is checked before the
    // last row is set.
    QPointer<DataGrid> self(this);
    fetchToEnd();
    if (self && m_model->rowCount() > 0)
        setCurrentRow(m_model->rowCount() - 1);
}

void DataGrid::goToFirstRow()
{
    db::DataSet* ds = dataSet();
    if (ds && ds->isOpen() && ds->hasRowsBefore()) {
        // Opened in the middle: the list's own first row, not the first one read.
        try {
            ds->first();
        } catch (const std::exception& e) {
            Q_EMIT errorOccurred(ErrorText(e));
        }
        return;
    }
    if (m_model && m_model->rowCount() > 0)
        setCurrentRow(0);
}

int DataGrid::visibleRows() const
{
    // Always at least 1. A 300-pixel viewport with 20-pixel rows gives 15, and a viewport shorter
    // than one row gives 1.
    return std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
}

void DataGrid::growAtTopLater()
{
    // The fetch is queued so it runs after the scroll bar or data set signal that is in progress.
    if (m_model && m_model->canFetchBefore())
        QMetaObject::invokeMethod(
            this, [this] { growAtTop(); }, Qt::QueuedConnection);
}

// Returns how many rows came in above. updateGeometries runs first so the scroll range already
// includes the new rows. Adding the count to the old value keeps the same rows on screen: at value
// 0, 50 new rows put the view at 50.
int DataGrid::growAtTop()
{
    if (!m_model || !m_model->canFetchBefore())
        return 0;
    QScrollBar* sb = verticalScrollBar();
    const int top = sb->value();
    const int got = m_model->fetchBefore();
    if (got > 0) {
        // The rows came in above the ones on screen, which stay where the user sees them.
        updateGeometries();
        sb->setValue(top + got);
    }
    return got;
}

bool DataGrid::fetchToEnd()
{
    QString error;
    // Errors go out as a signal. The return is true only when the whole list has been read.
    const bool done = readToEnd(&error);
    if (!error.isEmpty())
        Q_EMIT errorOccurred(error);
    return done;
}

// Reads until nothing is unread; rows before the start count only when withRowsBefore is set.
// Returns true at once if nothing is unread, and false if a read is already running, so a call
// from inside processEvents cannot start a second loop. Row sync on the model is held during the
// read and released afterwards.
bool DataGrid::readToEnd(QString* error, bool withRowsBefore)
{
    QPointer<db::DataSet> ds = dataSet();
    if (!m_model || !ds || !ds->isOpen())
        return false;
    auto unread = [&] { return !ds->allFetched() || (withRowsBefore && ds->hasRowsBefore()); };
    if (!unread())
        return true;
    if (m_fetchingToEnd)
        return false;
    QPointer<DataGrid> self(this);
    QPointer<DataSetModel> model = m_model;
    m_fetchingToEnd = true;
    m_fetchCancelled = false;
    model->setRowSyncHeld(true);
    bool failed = false;
    QString failure;
    {
        FetchInputGuard guard(this);
        QPointer<QProgressDialog> progress;
        QElapsedTimer total;
        total.start();
        try {
            // Each outer round fetches slices of m_fetchSlice rows, forward first and then
            // backward, for up to kFetchRoundMs. It then processes events once, so the window
            // repaints and a cancel can arrive.
            while (ds && ds->isOpen() && unread() && !m_fetchCancelled) {
                QElapsedTimer round;
                round.start();
                bool stalled = false;
                do {
                    const int got = !ds->allFetched() ? ds->fetchMore(m_fetchSlice) : ds->fetchBefore(m_fetchSlice);
                    if (got == 0) {
                        // Nothing came although a cursor is open: the data set is busy reading
                        // for someone else further up the stack. Waiting here would never end.
                        stalled = unread();
                        break;
                    }
                    Q_EMIT fetchToEndProgress(ds->rowCount());
                    // A slot connected to fetchToEndProgress can destroy the grid. In that case
                    // the progress window is deleted and the function returns without touching
                    // members.
                    if (!self) {
                        delete progress.data();
                        return false;
                    }
                } while (ds && unread() && !m_fetchCancelled && round.elapsed() < kFetchRoundMs);
                if (!ds || stalled)
                    break;
                // The progress window appears only after kProgressAfterMs and only while rows
                // remain. Its range of 0 to 0 makes it a busy indicator with no percentage.
                if (!progress && !m_fetchCancelled && unread() && total.elapsed() >= kProgressAfterMs) {
                    progress = new QProgressDialog(window());
                    progress->setWindowTitle(window()->windowTitle());
                    progress->setCancelButtonText(QStringLiteral("Отмена"));
                    progress->setRange(0, 0);
                    progress->setAutoClose(false);
                    progress->setAutoReset(false);
                    progress->setMinimumDuration(0);
                    progress->setWindowModality(Qt::WindowModal);
                    connect(progress, &QProgressDialog::canceled, this, [this] { m_fetchCancelled = true; });
                    guard.setProgress(progress);
                    progress->show();
                }
                if (progress)
                    progress->setLabelText(
                        QStringLiteral("Чтение списка до конца...\nПрочитано строк: %1").arg(ds->rowCount()));
                // processEvents can run any slot, including one that closes the data set or
                // deletes the grid. That is why ds and self are QPointers and are checked after
                // it.
                QCoreApplication::processEvents();
                if (!self) {
                    delete progress.data();
                    return false;
                }
            }
        } catch (const std::exception& e) {
            failed = true;
            failure = ErrorText(e);
        }
        delete progress.data();
    }
    m_fetchingToEnd = false;
    if (model)
        model->setRowSyncHeld(false);
    if (failed)
        *error = failure;
    // True only if nothing failed, nobody cancelled, the data set still exists and nothing is left
    // unread. A stalled read therefore returns false with an empty error.
    return !failed && !m_fetchCancelled && ds && !unread();
}

void DataGrid::onViewCurrentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Ignores changes within the same row and changes made while the grid itself is moving the
    // view. m_syncing is set around setRecNo so the data set's currentChanged does not come back
    // through followDataSet. After an exception, currentRowChanged is not emitted.
    if (m_syncing || !current.isValid() || current.row() == previous.row())
        return;
    db::DataSet* ds = dataSet();
    if (ds && ds->isOpen() && ds->recNo() != current.row()) {
        m_syncing = true;
        try {
            ds->setRecNo(current.row());
        } catch (const std::exception& e) {
            m_syncing = false;
            Q_EMIT errorOccurred(ErrorText(e));
            return;
        }
        m_syncing = false;
    }
    Q_EMIT currentRowChanged(current.row());
}

void DataGrid::followDataSet(int row)
{
    if (m_syncing || !m_model || row < 0 || row >= m_model->rowCount())
        return;
    // Keeps the column the user was in. When there is none or it is hidden, the first visible
    // column in display order is taken, or logical column 0 if none is visible.
    int col = currentIndex().isValid() ? currentIndex().column() : -1;
    if (col < 0 || isColumnHidden(col)) {
        col = 0;
        for (int v = 0; v < m_header->count(); ++v)
            if (!isColumnHidden(m_header->logicalIndex(v))) {
                col = m_header->logicalIndex(v);
                break;
            }
    }
    const QModelIndex idx = m_model->index(row, col);
    // When the view is already on that cell, nothing changes and no signal is sent.
    if (idx == currentIndex())
        return;
    m_syncing = true;
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(idx);
    m_syncing = false;
    Q_EMIT currentRowChanged(row);
}

ColumnLayout DataGrid::layout() const
{
    ColumnLayout l;
    l.columns = columns();
    l.frozenColumns = m_frozenColumns;
    return l;
}

void DataGrid::applyLayout(const ColumnLayout& layout)
{
    // A layout without a frozen count keeps the grid's current one. A layout of 2 columns asking
    // for 3 frozen columns freezes none.
    const int wanted = layout.frozenColumns > 0 ? layout.frozenColumns : m_frozenColumns;
    setColumns(layout.columns);
    // Fewer columns than were frozen: a frozen edge inside them would mean nothing.
    setFrozenColumns(int(layout.columns.size()) >= wanted ? wanted : 0);
}

bool DataGrid::saveLayout(const QString& path, QString* error) const
{
    return saveLayoutFile(path, layout(), error);
}

bool DataGrid::loadLayout(const QString& path, QString* error)
{
    ColumnLayout l;
    if (!loadLayoutFile(path, &l, error))
        return false;
    applyLayout(l);
    return true;
}

GridExportSource DataGrid::exportSource(bool fetchAll) const
{
    // Describes the visible columns in display order. The text and value closures use logical to
    // map export column c to its model column, and return empty values once the model is gone or c
    // is out of range.
    GridExportSource src;
    if (!m_model)
        return src;
    db::DataSet* ds = dataSet();
    if (fetchAll && ds && ds->isOpen() && (!ds->allFetched() || ds->hasRowsBefore())) {
        // A long list is read with progress and can be cancelled; part of a list must not pass
        // for the whole of it.
        QString error;
        auto* self = const_cast<DataGrid*>(this);
        // Rows before the start are included, so an export from a list opened in the middle also
        // covers its beginning. A cancel or failure throws Error.
        if (!self->readToEnd(&error, true))
            throw Error(error.isEmpty() ? QStringLiteral("Выгрузка отменена: список прочитан не до конца.") : error);
        self->scrollTo(currentIndex()); // the rows read above it moved the view
    }
    QVector<int> logical;
    for (int v = 0; v < m_header->count(); ++v) {
        const int col = m_header->logicalIndex(v);
        if (isColumnHidden(col))
            continue;
        logical.push_back(col);
        const ColumnDef& def = m_model->column(col);
        ExportColumn ec;
        ec.title = def.displayTitle();
        ec.fieldName = def.fieldName;
        ec.displayFormat = def.displayFormat;
        ec.width = columnWidth(col);
        ec.kind = def.kind;
        // Alignment comes from the first row's TextAlignmentRole with the vertical bits masked
        // off, then from the column's own alignment, then defaults to left.
        const QVariant align =
            m_model->rowCount() > 0 ? m_model->index(0, col).data(Qt::TextAlignmentRole) : QVariant();
        ec.alignment = align.isValid() ? align.value<Qt::Alignment>() & Qt::AlignHorizontal_Mask
                                       : def.alignment.value_or(Qt::AlignLeft);
        src.columns.push_back(ec);
    }
    // The count is taken after the optional read, so it covers every row fetched by then.
    src.rowCount = m_model->rowCount();
    QPointer<DataSetModel> model = m_model;
    src.text = [model, logical](int row, int c) {
        return model ? model->displayText(row, logical.value(c, -1)) : QString();
    };
    src.value = [model, logical](int row, int c) {
        return model ? model->value(row, logical.value(c, -1)) : QVariant();
    };
    return src;
}

void DataGrid::keyboardSearch(const QString& search)
{
    // Qt's own type-ahead would jump between fetched rows only; without incremental search
    // typed characters belong to the window.
    if (!m_incrementalSearch || search.isEmpty() || !m_model)
        return;
    db::DataSet* ds = dataSet();
    const QModelIndex cur = currentIndex();
    if (!ds || !ds->isOpen() || !cur.isValid())
        return;
    // Keys pressed within the platform's keyboard input interval extend the search text, and a
    // longer pause starts it over. The text grows only when locate finds a match, so a mistyped
    // key is dropped and the next key builds on the last match.
    if (!m_searchTimer.isValid() || m_searchTimer.elapsed() > QApplication::keyboardInputInterval())
        m_searchText.clear();
    m_searchTimer.restart();
    const QString candidate = m_searchText + search;
    try {
        if (ds->locate(m_model->column(cur.column()).fieldName, candidate, db::CaseInsensitive | db::PartialKey))
            m_searchText = candidate;
    } catch (const std::exception& e) {
        Q_EMIT errorOccurred(ErrorText(e));
    }
}

void DataGrid::keyPressEvent(QKeyEvent* e)
{
    db::DataSet* ds = dataSet();
    // Escape with no cell editor open cancels the data set's pending edit or insert instead of
    // passing to Qt.
    if (e->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState && ds &&
        (ds->state() == db::DataSet::Edit || ds->state() == db::DataSet::Insert)) {
        try {
            ds->cancel();
        } catch (const std::exception& ex) {
            Q_EMIT errorOccurred(ErrorText(ex));
        }
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Home && (e->modifiers() & Qt::ControlModifier) && ds && ds->hasRowsBefore()) {
        goToFirstRow();
        e->accept();
        return;
    }
    // Up or PageUp within the first screenful of rows fetches earlier rows first, so the move
    // lands in them instead of stopping at the top.
    if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_PageUp) && m_model && m_model->canFetchBefore()) {
        if (currentIndex().row() <= visibleRows())
            growAtTop();
    }
    const bool toEnd = e->key() == Qt::Key_End && (e->modifiers() & Qt::ControlModifier);
    if (toEnd) {
        // The view itself goes to the last row it has; the list's real end comes first.
        QPointer<DataGrid> self(this);
        fetchToEnd();
        if (!self)
            return;
    }
    QTableView::keyPressEvent(e);
    // Already on the last row, Qt moves nothing and would leave the view wherever it was.
    if (toEnd && currentIndex().isValid())
        scrollTo(currentIndex());
}

QItemSelectionModel::SelectionFlags DataGrid::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // The highlighted row is the row the window acts on. With several rows selectable, Qt moves
    // only the current row on Ctrl+Home, Ctrl+End and Ctrl+arrows and leaves the highlight
    // behind: every key that moves the current row takes the highlight along, and Shift still
    // extends the selection.
    if (event && event->type() == QEvent::KeyPress) {
        const auto* ke = static_cast<const QKeyEvent*>(event);
        switch (ke->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Shift extends the selection only in ExtendedSelection. In single selection, even
            // Shift moves the highlight.
            if (!(ke->modifiers() & Qt::ShiftModifier) || selectionMode() != ExtendedSelection)
                return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        default:
            break;
        }
    }
    return QTableView::selectionCommand(index, event);
}

void DataGrid::wheelEvent(QWheelEvent* e)
{
    // At the top already, the scroll bar does not move: nothing else would bring the rows above.
    if (e->angleDelta().y() > 0 && verticalScrollBar()->value() == verticalScrollBar()->minimum())
        growAtTop();
    QTableView::wheelEvent(e);
}

void DataGrid::changeEvent(QEvent* e)
{
    QTableView::changeEvent(e);
    // A font change is passed on through applyFont to the header, the row height, the frozen view
    // and the model.
    if (e->type() == QEvent::FontChange)
        applyFont();
}

void DataGrid::applyFont()
{
    m_header->setFont(font());
    // Row height is the font's line height plus 5 pixels, so a 15-pixel font gives 20. The frozen
    // view copies this height so its rows line up.
    verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 5);
    if (m_frozen) {
        m_frozen->setFont(font());
        m_frozen->titleBar()->setFont(font());
        m_frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    }
    if (m_model)
        m_model->setBaseFont(font());
    updateGeometries();
}

bool DataGrid::isEditingCell() const
{
    // True if an editor is open in either view.
    return state() == QAbstractItemView::EditingState || (m_frozen && m_frozen->isEditing());
}

void DataGrid::refreshIndicator()
{
    if (m_indicator->isVisible())
        m_indicator->viewport()->update();
}

void DataGrid::setIndicator(bool on)
{
    m_indicator->setVisible(on);
    updateGeometries();
}

bool DataGrid::hasIndicator() const
{
    // Uses isHidden, not isVisible, so the answer holds even while the grid itself is not shown.
    return !m_indicator->isHidden();
}

void DataGrid::setFrozenColumns(int n)
{
    // Negative counts become 0. The frozen view is built the first time it is needed and kept
    // afterwards; a later count of 0 only hides it through syncFrozenColumns.
    m_frozenColumns = std::max(0, n);
    if (m_frozenColumns > 0 && !m_frozen) {
        m_frozen = new FrozenColumnsView(this);
        m_frozen->titleBar()->setFlat(m_flat);
        m_frozen->setEditTriggers(editTriggers());
        m_frozen->setSelectionMode(selectionMode());
        m_frozen->setTabKeyNavigation(true);
        // The grid's viewport is stacked under the frozen view, so the frozen columns are drawn on
        // top of it.
        viewport()->stackUnder(m_frozen);
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen, &FrozenColumnsView::followGrid);
        applyFont();
        attachFrozenView();
        return;
    }
    syncFrozenColumns();
}

QTableView* DataGrid::frozenView() const
{
    return m_frozen && frozenShownCount() > 0 ? m_frozen : nullptr;
}

int DataGrid::frozenShownCount() const
{
    if (m_frozenColumns <= 0 || !m_model)
        return 0;
    int shown = 0;
    for (int v = 0; v < m_header->count(); ++v)
        if (!isColumnHidden(m_header->logicalIndex(v)))
            ++shown;
    // The frozen count is capped by the number of visible columns, so freezing 3 with 2 visible
    // shows 2.
    return std::min(m_frozenColumns, shown);
}

bool DataGrid::isColumnFrozen(int column) const
{
    // A column is frozen when it is among the first frozenShownCount visible columns in display
    // order. Hidden columns are skipped and not counted.
    if (!m_model || column < 0 || column >= m_model->columnCount() || isColumnHidden(column))
        return false;
    const int n = frozenShownCount();
    int shown = 0;
    for (int v = 0; v < m_header->count() && shown < n; ++v) {
        const int logical = m_header->logicalIndex(v);
        if (isColumnHidden(logical))
            continue;
        if (logical == column)
            return true;
        ++shown;
    }
    return false;
}

void DataGrid::attachFrozenView()
{
    if (!m_frozen)
        return;
    m_frozen->setModel(m_model);
    if (m_model)
        m_frozen->setSelectionModel(selectionModel());
    syncFrozenColumns();
}

void DataGrid::syncFrozenColumns()
{
    const int n = frozenShownCount();
    // The header's title break is updated even when there is no frozen view. m_syncingFrozen stops
    // the width copies below from feeding back through sectionResized.
    m_header->setTitleBreak(n);
    if (!m_frozen || m_syncingFrozen)
        return;
    if (n == 0 || !m_model || m_frozen->model() != m_model) {
        m_frozen->hide();
        return;
    }
    m_syncingFrozen = true;
    QHeaderView* fh = m_frozen->titleBar();
    // Positions are settled from the left, one at a time. For grid order 2,0,1 this moves logical
    // 2 to position 0, then logical 0 to position 1.
    for (int v = 0; v < m_header->count() && v < fh->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        const int at = fh->visualIndex(logical);
        if (at != v)
            fh->moveSection(at, v);
    }
    // Every column outside the frozen set is hidden in the frozen view, and frozen widths are
    // copied only when they differ.
    for (int c = 0; c < m_model->columnCount() && c < fh->count(); ++c) {
        const bool frozen = isColumnFrozen(c);
        m_frozen->setColumnHidden(c, !frozen);
        if (frozen && m_frozen->columnWidth(c) != columnWidth(c))
            m_frozen->setColumnWidth(c, columnWidth(c));
    }
    m_syncingFrozen = false;
    m_frozen->show();
    placeFrozenView();
}

void DataGrid::placeFrozenView()
{
    if (!m_frozen || m_frozen->isHidden())
        return;
    // The width is the sum of the frozen columns, capped at the viewport width. The view starts at
    // the header's top so its titles cover the grid's, and its title bar gets height 0 when the
    // grid's header is hidden.
    int width = 0;
    for (int c = 0; m_model && c < m_model->columnCount(); ++c)
        if (isColumnFrozen(c))
            width += columnWidth(c);
    const QRect vp = viewport()->geometry();
    const int top = horizontalHeader()->isHidden() ? vp.top() : horizontalHeader()->geometry().top();
    m_frozen->titleBar()->setFixedHeight(horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height());
    m_frozen->setGeometry(vp.left(), top, std::min(width, vp.width()), vp.bottom() - top + 1);
    m_frozen->followGrid();
}

void DataGrid::updateGeometries()
{
    QTableView::updateGeometries();
    placeFrozenView();
}

void DataGrid::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    placeFrozenView();
}

void DataGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Rows just read to the end are laid out later by Qt: until then the scroll bar still ends
    // at the rows there were, and the view would stop far above the row it was sent to.
    executeDelayedItemsLayout();
    if (!m_frozen || m_frozen->isHidden() || !index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    QScrollBar* h = horizontalScrollBar();
    const int before = h->value();
    QTableView::scrollTo(index, hint);
    if (isColumnFrozen(index.column())) {
        h->setValue(before); // always in sight: only the rows move
        return;
    }
    // A column scrolled in from the left must not end up under the frozen ones.
    const int left = visualRect(index).left();
    if (left < m_frozen->width())
        h->setValue(h->value() - (m_frozen->width() - left));
}

bool DataGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Edits on frozen columns open in the frozen view, where the cell is seen, rather than under
    // it in the grid.
    if (m_frozen && !m_frozen->isHidden() && index.isValid() && isColumnFrozen(index.column()))
        return m_frozen->editCell(index, trigger, event);
    const bool opened = QTableView::edit(index, trigger, event);
    refreshIndicator();
    return opened;
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    // While the frozen view forwards a double click, the grid only records that the click arrived.
    // The frozen view then edits its own cell.
    if (m_forwardingDoubleClick) {
        m_doubleClickReached = true; // the frozen view acts on its own cell
        return;
    }
    QTableView::mouseDoubleClickEvent(e);
}

void DataGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    refreshIndicator();
}

} // namespace zelvo::grid
