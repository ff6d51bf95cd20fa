/*
 * Adapts a db::DataSet to a Qt table model. Each designed column is matched to a data set field by
 * name, and the rows mirror the rows the data set has fetched so far. Cells are answered per role:
 * display and edit text, raw value, check state, image index, alignment, colours and font. The
 * data set's signals for open, close, fetch, prepend, insert, remove and state change become Qt
 * row notifications that keep m_rows equal to the data set's rowCount. m_inChange and m_inFetch
 * stop views from re-entering fetchMore during those notifications, and m_pending lets dsRow
 * translate rows while a single insert or removal is half announced. Typed text is converted to
 * the field's type and written through edit/post or a commit hook, and m_generation invalidates
 * the one-cell style cache.
 */
#include "platform/grid/DataSetModel.h"
#include "platform/text/ConversionText.h"

#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/grid/DisplayFormat.h"

#include <QBrush>
#include <QDate>
#include <QDateTime>

#include <cmath>

namespace zelvo::grid {

namespace {

// '/', '-' and the locale's date separator all become '.', and then the day-first and year-first
// four-digit forms are tried; "05/03/2024" becomes "05.03.2024" and parses as 5 March 2024.
QDate parseDate(QString t, const DisplayLocale& loc)
{
    t = t.trimmed();
    t.replace(QLatin1Char('/'), QLatin1Char('.'));
    t.replace(QLatin1Char('-'), QLatin1Char('.'));
    t.replace(loc.dateSeparator, QLatin1Char('.'));
    for (const char* f : {"d.M.yyyy", "yyyy.M.d"}) {
        const QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    // Two-digit years are this century's: shelf lives and invoices are recent or near.
    const QDate d = QDate::fromString(t, QStringLiteral("d.M.yy"));
    // Qt reads "yy" as 19yy, so "5.3.24" parses as 1924 and the added hundred years make it 2024.
    if (d.isValid())
        return d.addYears(100);
    return {};
}

// The forms without seconds, with seconds and with milliseconds are tried in turn; an invalid
// QTime comes back when none fits, which callers report as an error.
QTime parseTime(const QString& t)
{
    for (const char* f : {"H:mm:ss", "H:mm", "H:mm:ss.zzz"}) {
        const QTime tm = QTime::fromString(t.trimmed(), QLatin1String(f));
        if (tm.isValid())
            return tm;
    }
    return {};
}

// Invalid and null variants count as the same empty value, so clearing an already empty cell is no
// change; two non-empty values use QVariant equality.
bool sameValue(const QVariant& a, const QVariant& b)
{
    const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an == bn;
    return a == b;
}

} // namespace

DataSetModel::DataSetModel(db::DataSet* dataSet, QObject* parent) : QAbstractTableModel(parent), m_ds(dataSet)
{
    Q_ASSERT(dataSet);
    connect(dataSet, &db::DataSet::opened, this, &DataSetModel::onOpened);
    connect(dataSet, &db::DataSet::closed, this, &DataSetModel::onClosed);
    connect(dataSet, &db::DataSet::rowsFetched, this, &DataSetModel::onRowsFetched);
    // The insert at the top is announced before the data set prepends, and m_inChange keeps
    // fetchMore out until rowsPrepended closes it.
    connect(dataSet, &db::DataSet::aboutToPrependRows, this, [this](int count) {
        m_inChange = true;
        beginInsertRows({}, 0, count - 1);
    });
    connect(dataSet, &db::DataSet::rowsPrepended, this, [this](int count) {
        // The edited row moves down with the prepended rows so it keeps pointing at the same
        // record: an edit at row 5 with 100 rows prepended becomes row 105.
        m_rows += count;
        if (m_editRow >= 0)
            m_editRow += count;
        ++m_generation;
        endInsertRows();
        m_inChange = false;
    });
    connect(dataSet, &db::DataSet::rowChanged, this, &DataSetModel::onRowChanged);
    connect(dataSet, &db::DataSet::rowInserted, this, &DataSetModel::onRowInserted);
    connect(dataSet, &db::DataSet::rowRemoved, this, &DataSetModel::onRowRemoved);
    connect(dataSet, &db::DataSet::stateChanged, this, &DataSetModel::onStateChanged);
    // Rows the data set dropped without a fetch notice (the refill after deleting the last row).
    connect(dataSet, &db::DataSet::currentChanged, this, &DataSetModel::syncRows);
    // The model resets to no rows and all columns unresolved, so views stop asking for cells.
    connect(dataSet, &QObject::destroyed, this, [this] {
        m_inChange = true;
        beginResetModel();
        m_rows = 0;
        m_fieldIndex.fill(-1);
        endResetModel();
        m_inChange = false;
    });
    // A data set that is already open is taken as it stands, without notifications, since no view
    // is attached yet.
    if (dataSet->isOpen()) {
        resolveFields();
        m_rows = dataSet->rowCount();
    }
}

DataSetModel::~DataSetModel() = default;

// A full reset because the number of columns may change; fields are looked up again by name.
void DataSetModel::setColumns(const Columns& columns)
{
    m_inChange = true;
    beginResetModel();
    m_columns = columns;
    resolveFields();
    ++m_generation;
    endResetModel();
    m_inChange = false;
}

// The field lookup is redone only when the field name differs ignoring case; the header and every
// cell of the column are then repainted.
void DataSetModel::updateColumn(int column, const ColumnDef& def)
{
    if (column < 0 || column >= m_columns.size())
        return;
    const bool fieldChanged = m_columns[column].fieldName.compare(def.fieldName, Qt::CaseInsensitive) != 0;
    m_columns[column] = def;
    if (fieldChanged)
        resolveFields();
    ++m_generation;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
    if (m_rows > 0)
        Q_EMIT dataChanged(index(0, column), index(m_rows - 1, column));
}

// The first column whose field matches ignoring case, or -1.
int DataSetModel::columnOfField(const QString& fieldName) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// -1 for a column out of range; otherwise what resolveFields stored, which is -1 for every column
// while the data set is closed.
int DataSetModel::fieldIndex(int column) const
{
    return column >= 0 && column < m_fieldIndex.size() ? m_fieldIndex[column] : -1;
}

// All cells are repainted because their item flags depend on this.
void DataSetModel::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    if (m_rows > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
}

// Only bumps the generation so the style cache is rebuilt; no repaint is signalled.
void DataSetModel::setBaseFont(const QFont& font)
{
    m_baseFont = font;
    ++m_generation;
}

void DataSetModel::setCellStyleHook(CellStyleHook hook)
{
    m_styleHook = std::move(hook);
    ++m_generation;
    if (m_rows > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
}

// Sized to the column count and filled with -1 first, so a closed data set leaves every column
// unresolved.
void DataSetModel::resolveFields()
{
    m_fieldIndex.fill(-1, m_columns.size());
    if (!m_ds || !m_ds->isOpen())
        return;
    for (int i = 0; i < m_columns.size(); ++i)
        m_fieldIndex[i] = m_ds->fieldIndex(m_columns[i].fieldName);
}

// With an insert pending at row 3, model rows 0–2 read data set rows 0–2 and model row 3 reads
// data set row 4. With a removal pending at row 3, model row 3 gives -1 and model row 4 reads data
// set row 3.
int DataSetModel::dsRow(int modelRow) const
{
    // Between begin and end of an insert or removal the data set already has its new shape
    // while the views still see the old one.
    switch (m_pending) {
    case Pending::Inserted:
        return modelRow >= m_pendingRow ? modelRow + 1 : modelRow;
    case Pending::Removed:
        if (modelRow == m_pendingRow)
            return -1;
        return modelRow > m_pendingRow ? modelRow - 1 : modelRow;
    case Pending::None:
        break;
    }
    return modelRow;
}

bool DataSetModel::isNumericField(int field) const
{
    if (!m_ds || field < 0 || field >= m_ds->fieldCount())
        return false;
    switch (m_ds->fieldType(field)) {
    case db::Integer:
    case db::BigInt:
    case db::Double:
    case db::Numeric:
        return true;
    default:
        return false;
    }
}

// Every index is checked against both the model's row count and the data set's, since they can
// differ during notifications.
QVariant DataSetModel::value(int row, int column) const
{
    if (!m_ds || !m_ds->isOpen() || row < 0 || row >= m_rows)
        return {};
    const int f = fieldIndex(column);
    if (f < 0 || f >= m_ds->fieldCount())
        return {};
    const int r = dsRow(row);
    if (r < 0 || r >= m_ds->rowCount())
        return {};
    // The record being edited shows the data set's edit buffer, so values set before post already
    // appear in the grid.
    if (m_ds->state() == db::DataSet::Edit && r == m_ds->recNo())
        return m_ds->fieldValue(f);
    return m_ds->value(r, f);
}

QString DataSetModel::displayText(int row, int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    return grid::displayText(value(row, column), m_columns[column].displayFormat);
}

// One cell is cached because data() asks for background, foreground and font of the same cell in a
// row; the hook then runs once per cell per generation, starting from the column's colour and font
// or the base font.
CellStyle DataSetModel::cellStyle(int row, int column) const
{
    auto& c = m_styleCache;
    if (c.row == row && c.column == column && c.generation == m_generation)
        return c.style;
    CellStyle s;
    const ColumnDef& def = m_columns[column];
    s.background = def.color;
    s.font = def.font ? *def.font : m_baseFont;
    if (m_styleHook)
        m_styleHook(row, column, s);
    c.row = row;
    c.column = column;
    c.generation = m_generation;
    c.style = s;
    return s;
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns.size())
        return {};
    const int row = index.row(), col = index.column();
    const ColumnDef& def = m_columns[col];
    switch (role) {
    case Qt::DisplayRole:
        // Check-box and image columns answer through their own roles and show no text; unresolved
        // columns show nothing either.
        if (def.kind != ColumnKind::Text || fieldIndex(col) < 0)
            return {};
        return displayText(row, col);
    // Empty values give an empty string; doubles and dates go through displayText with no format
    // instead of the column's display format, and other types use plain toString.
    case Qt::EditRole: {
        const QVariant v = value(row, col);
        if (v.isNull() || !v.isValid())
            return QString();
        switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return grid::displayText(v, QString());
        case QMetaType::QDate:
        case QMetaType::QDateTime:
        case QMetaType::QTime:
            return grid::displayText(v, QString());
        default:
            return v.toString();
        }
    }
    case RawValueRole:
        return value(row, col);
    case Qt::CheckStateRole:
        if (def.kind != ColumnKind::CheckBox)
            return {};
        // Only the text "1" counts as checked: an integer 1 is checked, a bool true, whose text is
        // "true", is not.
        return value(row, col).toString() == QLatin1String("1") ? Qt::Checked : Qt::Unchecked;
    case ImageIndexRole: {
        if (def.kind != ColumnKind::Image)
            return -1;
        const QVariant v = value(row, col);
        if (v.isNull() || !v.isValid())
            return -1;
        // The image is the position of the value's text in imageKeys, -1 when it is not listed.
        return int(def.imageKeys.indexOf(v.toString()));
    }
    case Qt::TextAlignmentRole:
        // An explicit alignment always gets vertical centring added; otherwise non-text columns
        // are centred, numeric fields right-aligned and the rest left-aligned.
        if (def.alignment)
            return QVariant::fromValue(*def.alignment | Qt::AlignVCenter);
        if (def.kind != ColumnKind::Text)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return QVariant::fromValue(
            Qt::Alignment((isNumericField(fieldIndex(col)) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    case Qt::BackgroundRole: {
        const CellStyle s = cellStyle(row, col);
        return s.background.isValid() ? QVariant(QBrush(s.background)) : QVariant();
    }
    case Qt::ForegroundRole: {
        const CellStyle s = cellStyle(row, col);
        return s.foreground.isValid() ? QVariant(QBrush(s.foreground)) : QVariant();
    }
    case Qt::FontRole: {
        const CellStyle s = cellStyle(row, col);
        // Nothing comes back when neither the column nor the hook changed the font, so the view's
        // own font applies.
        if (!def.font && s.font == m_baseFont)
            return {};
        return s.font;
    }
    case FieldTypeRole: {
        const int f = fieldIndex(col);
        return m_ds && f >= 0 && f < m_ds->fieldCount() ? int(m_ds->fieldType(f)) : -1;
    }
    case FieldNameRole:
        return def.fieldName;
    case ColumnKindRole:
        return int(def.kind);
    default:
        return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_columns[section].displayTitle();
    case FieldNameRole:
        return m_columns[section].fieldName;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    default:
        return {};
    }
}

// Editing needs an editable grid, a column that is not read-only and a resolved field; check-box
// columns become checkable, text columns editable, image columns neither.
Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const ColumnDef& def = m_columns[index.column()];
    if (m_editable && !def.readOnly && fieldIndex(index.column()) >= 0) {
        if (def.kind == ColumnKind::CheckBox)
            f |= Qt::ItemIsUserCheckable;
        else if (def.kind == ColumnKind::Text)
            f |= Qt::ItemIsEditable;
    }
    return f;
}

bool DataSetModel::convertInput(int column, const QVariant& input, QVariant* out, QString* error) const
{
    const int f = fieldIndex(column);
    if (!m_ds || f < 0 || f >= m_ds->fieldCount()) {
        *error = QStringLiteral("Поле \"%1\" не найдено")
                     .arg(column >= 0 && column < m_columns.size() ? m_columns[column].fieldName : QString());
        return false;
    }
    // Non-string input, such as from a check box or from code, is passed on unchanged.
    if (input.typeId() != QMetaType::QString) {
        *out = input;
        return true;
    }
    const QString text = input.toString();
    const db::FieldType type = m_ds->fieldType(f);
    // String fields keep the text exactly as typed, spaces included; for every other type blank
    // text becomes null.
    if (type == db::String) {
        *out = text;
        return true;
    }
    if (text.trimmed().isEmpty()) {
        *out = QVariant();
        return true;
    }
    const DisplayLocale& loc = displayLocale();
    switch (type) {
    case db::Integer:
    case db::BigInt: {
        double d = 0;
        // The number must be whole and within the integer range: "3000000000" fails for Integer
        // but passes for BigInt.
        const double limit = type == db::Integer ? 2147483647.0 : 9.2e18;
        if (!parseNumber(text, &d, loc) || d != std::floor(d) || std::fabs(d) > limit) {
            *error = zelvo::text::NotAnInteger(text);
            return false;
        }
        *out = type == db::Integer ? QVariant(int(d)) : QVariant(qlonglong(d));
        return true;
    }
    case db::Double:
    case db::Numeric: {
        double d = 0;
        if (!parseNumber(text, &d, loc)) {
            *error = zelvo::text::NotANumber(text);
            return false;
        }
        *out = d;
        return true;
    }
    case db::Date: {
        const QDate d = parseDate(text, loc);
        if (!d.isValid()) {
            *error = zelvo::text::NotADate(text);
            return false;
        }
        *out = d;
        return true;
    }
    case db::Time: {
        const QTime t = parseTime(text);
        if (!t.isValid()) {
            *error = zelvo::text::NotATime(text);
            return false;
        }
        *out = t;
        return true;
    }
    case db::Timestamp: {
        const QString t = text.trimmed();
        // The date and time are split at the first blank; a date alone means midnight, so
        // "05.03.2024 14:30" gives that date at 14:30.
        const int blank = int(t.indexOf(QLatin1Char(' ')));
        const QDate d = parseDate(blank < 0 ? t : t.left(blank), loc);
        const QTime tm = blank < 0 ? QTime(0, 0) : parseTime(t.mid(blank + 1));
        if (!d.isValid() || !tm.isValid()) {
            *error = zelvo::text::NotADateTime(text);
            return false;
        }
        *out = QDateTime(d, tm);
        return true;
    }
    // Only "1" or "true" in any letter case become true; any other text is false, never an error.
    case db::Boolean:
        *out = text.trimmed() == QLatin1String("1") ||
               text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        return true;
    default:
        *error = QStringLiteral("Поле \"%1\" нельзя изменить в таблице").arg(m_columns[column].fieldName);
        return false;
    }
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& input, int role)
{
    if (!index.isValid() || index.row() >= m_rows || !m_ds || !m_ds->isOpen())
        return false;
    const Qt::ItemFlags fl = flags(index);
    QVariant typed;
    if (role == Qt::CheckStateRole && (fl & Qt::ItemIsUserCheckable)) {
        // A check-box click is stored as 1 or 0.
        typed = Qt::CheckState(input.toInt()) == Qt::Checked ? 1 : 0;
    } else if (role == Qt::EditRole && (fl & Qt::ItemIsEditable)) {
        QString error;
        if (!convertInput(index.column(), input, &typed, &error)) {
            Q_EMIT errorOccurred(error);
            return false;
        }
    } else {
        return false;
    }
    const int row = index.row(), col = index.column();
    // An unchanged value reports success without touching the data set.
    if (sameValue(value(row, col), typed))
        return true; // nothing typed that differs: no post, no call

    bool ok = false;
    try {
        // The hook does all the writing and receives the model row and column.
        if (m_commitHook) {
            ok = m_commitHook(row, col, typed);
        } else {
            // Otherwise the current record moves to the row, an edit starts when browsing, and the
            // single field is set and posted at once.
            if (m_ds->recNo() != row)
                m_ds->setRecNo(row);
            if (m_ds->state() == db::DataSet::Browse)
                m_ds->edit();
            m_ds->setFieldValue(fieldIndex(col), typed);
            m_ds->post();
            ok = true;
        }
    } catch (const std::exception& e) {
        // A failed post must not leave the row half-edited behind the user's back: the edit is
        // dropped and the database's reason shown.
        if (!m_commitHook) {
            try {
                if (m_ds->state() == db::DataSet::Edit || m_ds->state() == db::DataSet::Insert)
                    m_ds->cancel();
            } catch (...) {
            }
        }
        Q_EMIT errorOccurred(ErrorText(e));
        ok = false;
    }
    // The row is repainted after success and failure alike, so the cell shows what the data set
    // now holds.
    rowDataChanged(row);
    return ok;
}

// Refused during any fetch, row notification, held sync or pause, and once every row is fetched.
bool DataSetModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_inFetch && !m_inChange && !m_rowSyncHeld && !m_fetchPaused && m_ds &&
           m_ds->isOpen() && !m_ds->allFetched();
}

// m_chunk rows are read; a failure is signalled as errorOccurred instead of thrown. If rowsFetched
// already announced the rows, the syncRows call that follows finds equal counts and does nothing.
void DataSetModel::fetchMore(const QModelIndex& parent)
{
    // Views and the model tester call this again from inside the row-insert notifications.
    if (parent.isValid() || m_inFetch || m_inChange || !m_ds || !m_ds->isOpen())
        return;
    m_inFetch = true;
    try {
        m_ds->fetchMore(m_chunk);
    } catch (const std::exception& e) {
        m_inFetch = false;
        Q_EMIT errorOccurred(ErrorText(e));
        return;
    }
    m_inFetch = false;
    syncRows();
}

// Rows before the first are read only while the data set is browsing.
bool DataSetModel::canFetchBefore() const
{
    return !m_inFetch && !m_inChange && !m_rowSyncHeld && m_ds && m_ds->isOpen() && m_ds->hasRowsBefore() &&
           m_ds->state() == db::DataSet::Browse;
}

// The new rows arrive through aboutToPrependRows/rowsPrepended; the returned count is the data
// set's, and 0 when refused or failed.
int DataSetModel::fetchBefore()
{
    if (!canFetchBefore())
        return 0;
    m_inFetch = true;
    int got = 0;
    try {
        got = m_ds->fetchBefore(m_chunk);
    } catch (const std::exception& e) {
        m_inFetch = false;
        Q_EMIT errorOccurred(ErrorText(e));
        return 0;
    }
    m_inFetch = false;
    return got;
}

// While held, syncRows does nothing and fetching is refused; releasing catches up in a single
// notification.
void DataSetModel::setRowSyncHeld(bool held)
{
    if (m_rowSyncHeld == held)
        return;
    m_rowSyncHeld = held;
    if (!held)
        syncRows();
}

// Count differences are announced at the end of the list: with 100 model rows and 1124 in the data
// set, rows 100–1123 are inserted. Nothing happens while a single insert or removal is pending.
void DataSetModel::syncRows()
{
    if (!m_ds || !m_ds->isOpen() || m_pending != Pending::None || m_rowSyncHeld)
        return;
    const int n = m_ds->rowCount();
    if (n > m_rows) {
        // Growing from no rows looks the fields up again, since the columns may have been set
        // while the data set had none.
        if (m_rows == 0)
            resolveFields();
        m_inChange = true;
        beginInsertRows({}, m_rows, n - 1);
        m_rows = n;
        ++m_generation;
        endInsertRows();
        m_inChange = false;
    } else if (n < m_rows) {
        m_inChange = true;
        beginRemoveRows({}, n, m_rows - 1);
        m_rows = n;
        ++m_generation;
        endRemoveRows();
        m_inChange = false;
    }
}

// The edit row is dropped too, since no row remains for it.
void DataSetModel::removeAllRows()
{
    if (m_rows == 0)
        return;
    // Rows go away instead of a model reset, so the view keeps its column widths, order and
    // hidden columns when the data set is reopened with another statement.
    m_inChange = true;
    beginRemoveRows({}, 0, m_rows - 1);
    m_rows = 0;
    m_editRow = -1;
    ++m_generation;
    endRemoveRows();
    m_inChange = false;
}

// Old rows go first, then fields are matched against the new statement and the rows fetched so far
// are announced.
void DataSetModel::onOpened()
{
    removeAllRows();
    resolveFields();
    syncRows();
}

void DataSetModel::onClosed()
{
    removeAllRows();
}

void DataSetModel::onRowsFetched()
{
    syncRows();
}

void DataSetModel::rowDataChanged(int row)
{
    ++m_generation;
    if (row >= 0 && row < m_rows && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void DataSetModel::onRowChanged(int row)
{
    rowDataChanged(row);
}

// Announced as a single insert only when the row is in range and the data set grew by exactly one;
// otherwise syncRows reconciles the counts.
void DataSetModel::onRowInserted(int row)
{
    if (!m_ds || row < 0 || row > m_rows || m_ds->rowCount() != m_rows + 1) {
        syncRows();
        return;
    }
    // m_pending is set before beginInsertRows so views querying during the notification read
    // through dsRow's mapping.
    m_pending = Pending::Inserted;
    m_pendingRow = row;
    m_inChange = true;
    beginInsertRows({}, row, row);
    m_rows += 1;
    m_pending = Pending::None;
    ++m_generation;
    endInsertRows();
    m_inChange = false;
}

// Announced as a single removal only when the data set shrank by exactly one; an edit on the
// removed row is forgotten.
void DataSetModel::onRowRemoved(int row)
{
    if (!m_ds || row < 0 || row >= m_rows || m_ds->rowCount() != m_rows - 1) {
        syncRows();
        return;
    }
    m_pending = Pending::Removed;
    m_pendingRow = row;
    m_inChange = true;
    beginRemoveRows({}, row, row);
    m_rows -= 1;
    m_pending = Pending::None;
    if (m_editRow == row)
        m_editRow = -1;
    ++m_generation;
    endRemoveRows();
    m_inChange = false;
}

// m_editRow follows the record in Edit state; both the previous and the new edit rows are
// repainted, so value() switches between stored values and the edit buffer.
void DataSetModel::onStateChanged()
{
    if (!m_ds)
        return;
    const int before = m_editRow;
    m_editRow = m_ds->state() == db::DataSet::Edit ? m_ds->recNo() : -1;
    if (before >= 0 && before != m_editRow)
        rowDataChanged(before);
    if (m_editRow >= 0)
        rowDataChanged(m_editRow);
}

} // namespace zelvo::grid
