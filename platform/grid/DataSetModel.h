#pragma once

#include "platform/grid/GridColumn.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QPointer>

#include <functional>

#include "platform/db/DataSet.h"

namespace zelvo::grid {

// What one cell looks like; a window's cell hook may change any part of it.
struct CellStyle {
    QColor background; // invalid = the grid's own
    QColor foreground; // invalid = the grid's own
    QFont font;        // starts as the column's font, else the grid's
};

// A table model over a data set. It keeps no copy of the rows: every value is read from the
// data set when a view asks. Rows appear as the data set fetches them, a chunk at a time
// when the view scrolls towards the end, so opening a large list never reads it whole.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        RawValueRole = Qt::UserRole + 1, // the field's value as the data set gives it
        ImageIndexRole,                  // image columns: index into the grid's image list, -1 none
        FieldTypeRole,                   // db::FieldType of the column's field, -1 without field
        FieldNameRole,
        ColumnKindRole // ColumnKind as int
    };

    using CellStyleHook = std::function<void(int row, int column, CellStyle& style)>;
    // Stores an edited cell value; returns false when nothing was stored. Throwing is reported
    // like a failed post.
    using CommitEditHook = std::function<bool(int row, int column, const QVariant& value)>;

    explicit DataSetModel(db::DataSet* dataSet, QObject* parent = nullptr);
    ~DataSetModel() override;

    db::DataSet* dataSet() const { return m_ds; }

    void setColumns(const Columns& columns);
    const Columns& columns() const { return m_columns; }
    const ColumnDef& column(int column) const { return m_columns.at(column); }
    // Changes a column's presentation (title, format, colour, font, ...) without a reset.
    void updateColumn(int column, const ColumnDef& def);
    // Keeps the width a hidden column comes back with; no notification.
    void rememberWidth(int column, int width)
    {
        if (column >= 0 && column < m_columns.size() && width > 0)
            m_columns[column].width = width;
    }
    int columnOfField(const QString& fieldName) const; // -1 when no column shows it
    int fieldIndex(int column) const;                  // field of the data set, -1 if none

    void setFetchChunk(int rows) { m_chunk = std::max(1, rows); }
    int fetchChunk() const { return m_chunk; }
    // While held, rows the data set fetches are not shown; releasing shows them all at once.
    // Reading a long list to its end this way costs the views one update instead of one per chunk.
    void setRowSyncHeld(bool held);
    bool isRowSyncHeld() const { return m_rowSyncHeld; }
    // Views get no more chunks while paused (the grid pauses them while its thumb is dragged).
    void setFetchPaused(bool paused) { m_fetchPaused = paused; }

    // In-cell editing is allowed only when the model is editable, and then only in columns
    // that are not read-only.
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }

    void setBaseFont(const QFont& font);
    void setCellStyleHook(CellStyleHook hook);
    void setCommitEditHook(CommitEditHook hook) { m_commitHook = std::move(hook); }

    CellStyle cellStyle(int row, int column) const;
    QString displayText(int row, int column) const;
    QVariant value(int row, int column) const;
    // Converts what the user typed into the field's kind; false (and a message) when it does not fit.
    bool convertInput(int column, const QVariant& input, QVariant* out, QString* error) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    // A list opened in the middle (db::DataSet::openAtKey) grows at the top too, a chunk at a
    // time; the grid asks when the user reaches its first row. Returns the rows put in front.
    bool canFetchBefore() const;
    int fetchBefore();
    void fetchMore(const QModelIndex& parent) override;

Q_SIGNALS:
    // A fetch or an edit failed; the text is the database's own message.
    void errorOccurred(const QString& message);

private:
    enum class Pending { None, Inserted, Removed };
    int dsRow(int modelRow) const;
    bool isNumericField(int field) const;
    void resolveFields();
    void syncRows();
    void removeAllRows();
    void onOpened();
    void onClosed();
    void onRowsFetched();
    void onRowChanged(int row);
    void onRowInserted(int row);
    void onRowRemoved(int row);
    void onStateChanged();
    void rowDataChanged(int row);

    QPointer<db::DataSet> m_ds;
    Columns m_columns;
    QVector<int> m_fieldIndex;
    int m_rows = 0;
    int m_chunk = 200;
    bool m_inFetch = false;
    bool m_inChange = false; // between begin and end of a row change: views call back into us
    bool m_editable = false;
    bool m_rowSyncHeld = false;
    bool m_fetchPaused = false;
    Pending m_pending = Pending::None;
    int m_pendingRow = -1;
    int m_editRow = -1; // data-set row whose edit buffer the view shows
    QFont m_baseFont;
    CellStyleHook m_styleHook;
    CommitEditHook m_commitHook;
    // The view asks for background, foreground and font of one cell in a row; the hook runs once.
    mutable struct {
        int row = -1, column = -1;
        quint64 generation = 0;
        CellStyle style;
    } m_styleCache;
    quint64 m_generation = 1;
};

} // namespace zelvo::grid
