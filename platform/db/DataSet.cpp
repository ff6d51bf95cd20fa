/*
 * Implements a cached data set over the InterBase/Firebird client API. Rows fetched from a cursor
 * are packed into byte arrays by the row codec, kept in m_rows and decoded on each read. Edits go
 * through buffers: edit and insert fill m_buffer, and post runs the insert or modify statement
 * with parameters bound by name, re-reads the row through the refresh statement and stores it
 * back. openAtKey adds a second cursor of rows before a key, which prior prepends on demand. A
 * master data set's signals reopen this one when its key fields change. The Holder receives
 * release and transaction-end calls from the database and transaction.
 */
#include "platform/db/DataSet.h"

#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/text/Cp1251.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <ibase.h>

namespace zelvo::db {

namespace {

// An invalid QVariant and a null one both count as null.
bool isNullValue(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// Set while a cursor is read: a signal handler asking for more rows meanwhile gets none.
class Busy {
public:
    // The flag is cleared on scope exit even when reading throws, so a failed fetch does not block
    // later ones.
    explicit Busy(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Busy() { m_flag = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& m_flag;
};

// memcpy reads the value whatever the alignment of the buffer offset, which a pointer cast would
// require.
template <class T>
T getRaw(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// This forwards calls to the data set. A release frees every statement; a transaction end drops
// the cursors without closing them.
class DataSet::Holder : public DbClient, public CursorHolder {
public:
    explicit Holder(DataSet& d) : m_d(d) {}
    void releaseHandles() override { m_d.releaseAll(); }
    void transactionEnding() override { m_d.cursorLost(); }
    int releaseOrder() const override { return -1; }

private:
    DataSet& m_d;
};

DataSet::DataSet(Database& db, Transaction& tr, QObject* parent)
    : QObject(parent), m_db(db), m_tr(tr), m_holder(std::make_unique<Holder>(*this))
{
    Database::registerClient(&m_db, m_holder.get());
    Transaction::addCursorHolder(&m_tr, m_holder.get());
}

// Master connections go first, so no master signal reaches this object while it is being torn
// down. Cursors close before their statements are freed, and the holder is removed last.
DataSet::~DataSet()
{
    for (const auto& c : m_masterConns)
        disconnect(c);
    closeCursors();
    m_cursor = nullptr;
    m_select.reset();
    m_fromKey.reset();
    m_beforeKey.reset();
    m_insert.reset();
    m_modify.reset();
    m_delete.reset();
    m_refresh.reset();
    Transaction::removeCursorHolder(&m_tr, m_holder.get());
    Database::unregisterClient(&m_db, m_holder.get());
}

// ---- statements ----

void DataSet::setSelectSql(const QString& sql)
{
    // Identical text is a no-op. An open data set is closed, loses its statement and reopens on
    // the new text. m_cursor is nulled because it may point into the freed statement.
    if (sql == m_selectSql)
        return;
    const bool wasOpen = isOpen();
    if (wasOpen)
        close();
    m_selectSql = sql;
    m_cursor = nullptr;
    m_select.reset();
    if (wasOpen)
        open();
}

// This setter and the three below drop the prepared statement when the text changes; runWrite or
// rereadRow prepares it again on the next use.
void DataSet::setInsertSql(const QString& sql)
{
    if (sql != m_insertSql) {
        m_insertSql = sql;
        m_insert.reset();
    }
}

void DataSet::setModifySql(const QString& sql)
{
    if (sql != m_modifySql) {
        m_modifySql = sql;
        m_modify.reset();
    }
}

void DataSet::setDeleteSql(const QString& sql)
{
    if (sql != m_deleteSql) {
        m_deleteSql = sql;
        m_delete.reset();
    }
}

void DataSet::setRefreshSql(const QString& sql)
{
    if (sql != m_refreshSql) {
        m_refreshSql = sql;
        m_refresh.reset();
    }
}

// Keys are stored upper-cased, so setParam and param ignore the case of the name.
void DataSet::setParam(const QString& name, const QVariant& v)
{
    m_params.insert(name.toUpper(), v);
}

QVariant DataSet::param(const QString& name) const
{
    return m_params.value(name.toUpper());
}

void DataSet::clearParams()
{
    m_params.clear();
}

// The names come from parsing the text, so no statement has to be prepared.
QStringList DataSet::paramNames() const
{
    return parseNamedParams(m_selectSql).names;
}

// The statement is prepared once and reused; empty text throws before any statement exists.
void DataSet::prepareSelect()
{
    if (m_select && m_select->isPrepared())
        return;
    if (m_selectSql.trimmed().isEmpty())
        throw DbError(QStringLiteral("%1: select statement is empty").arg(m_componentName));
    auto st = std::make_unique<Statement>(m_db, m_tr);
    st->prepare(m_selectSql);
    m_select = std::move(st);
}

// These are the master's values for the select parameters named like master fields, in parameter
// order. The vector is empty without an open master or a prepared select; masterMoved compares it
// with the one saved at open.
QVector<QVariant> DataSet::masterValues(QStringList* names) const
{
    QVector<QVariant> values;
    if (!m_master || !m_master->isOpen() || !m_select)
        return values;
    for (const QString& n : m_select->parsed().positional) {
        if (m_master->fieldIndex(n) >= 0) {
            if (names)
                names->append(n);
            values.append(m_master->fieldValue(n));
        }
    }
    return values;
}

// This requires a prepared select. An open master's field wins over a setParam value of the same
// name, and a name found in neither is bound as a null QVariant.
QVector<QVariant> DataSet::selectInputs() const
{
    QVector<QVariant> in;
    const bool useMaster = m_master && m_master->isOpen();
    for (const QString& n : m_select->parsed().positional) {
        if (useMaster && m_master->fieldIndex(n) >= 0)
            in.append(m_master->fieldValue(n));
        else
            in.append(m_params.value(n));
    }
    return in;
}

// ---- open / close / fetch ----

void DataSet::open()
{
    // beforeOpen runs before the prepare, so a hook that changes params or the select text is seen
    // by this open.
    if (isOpen())
        return;
    if (beforeOpen)
        beforeOpen(*this);
    prepareSelect();
    startCursor(*m_select, selectInputs(), 0);
}

// The order of precedence is key values, then an open master's fields, then setParam values. For
// example, a key value ID overrides a master field ID.
QVector<QVariant> DataSet::inputsFor(const Statement& st, const QHash<QString, QVariant>& extra) const
{
    QVector<QVariant> in;
    const bool useMaster = m_master && m_master->isOpen();
    for (const QString& n : st.parsed().positional) {
        if (extra.contains(n))
            in.append(extra.value(n));
        else if (useMaster && m_master->fieldIndex(n) >= 0)
            in.append(m_master->fieldValue(n));
        else
            in.append(m_params.value(n));
    }
    return in;
}

// This returns null when the held statement is prepared from the same text; otherwise it returns a
// new prepared statement not yet stored. A failing prepare leaves the current state as it was.
std::unique_ptr<Statement> DataSet::preparedUnlessSame(const std::unique_ptr<Statement>& have, const QString& haveSql,
                                                       const QString& sql) const
{
    if (have && have->isPrepared() && haveSql == sql)
        return nullptr;
    auto fresh = std::make_unique<Statement>(m_db, m_tr);
    fresh->prepare(sql);
    return fresh;
}

// A pending edit is posted first. Key names are upper-cased like setParam's.
void DataSet::openAtKey(const QString& fromKeySql, const QString& beforeKeySql,
                        const QHash<QString, QVariant>& keyParams, int rowsBefore)
{
    if (m_state == Edit || m_state == Insert)
        post();
    QHash<QString, QVariant> extra;
    for (auto it = keyParams.begin(); it != keyParams.end(); ++it)
        extra.insert(it.key().toUpper(), it.value());
    // Everything is prepared and checked before anything of the open list goes.
    prepareSelect();
    std::unique_ptr<Statement> freshFrom = preparedUnlessSame(m_fromKey, m_fromKeySql, fromKeySql);
    std::unique_ptr<Statement> freshBefore = preparedUnlessSame(m_beforeKey, m_beforeKeySql, beforeKeySql);
    const auto& a = (freshFrom ? freshFrom : m_fromKey)->columns();
    const auto& b = (freshBefore ? freshBefore : m_beforeKey)->columns();
    // Rows from both cursors go into one list decoded by one codec, so their columns must agree in
    // type, scale and length. A mismatch throws while the old list is still open.
    bool same = a.size() == b.size();
    for (size_t i = 0; same && i < a.size(); ++i)
        same = a[i].sqlType == b[i].sqlType && a[i].scale == b[i].scale && a[i].length == b[i].length;
    if (!same)
        throw DbError(QStringLiteral("%1: the rows before the key have other columns").arg(m_componentName));
    if (isOpen())
        close();
    if (freshFrom) {
        // m_cursor may point into the from-key statement that is about to be replaced.
        if (m_cursor == m_fromKey.get())
            m_cursor = nullptr;
        m_fromKey = std::move(freshFrom);
        m_fromKeySql = fromKeySql;
    }
    if (freshBefore) {
        m_beforeKey = std::move(freshBefore);
        m_beforeKeySql = beforeKeySql;
    }
    if (beforeOpen)
        beforeOpen(*this);
    // The before cursor opens first. If the from-key cursor then fails, the before cursor is
    // closed and its flag cleared.
    m_beforeKey->openCursor(inputsFor(*m_beforeKey, extra));
    m_beforeOpen = true;
    try {
        startCursor(*m_fromKey, inputsFor(*m_fromKey, extra), rowsBefore);
    } catch (...) {
        m_beforeKey->closeCursor();
        m_beforeOpen = false;
        throw;
    }
}

// The column list and name index are rebuilt from this cursor. With duplicate names, fieldIndex
// finds the first. At least one row is fetched even when m_initialFetch is 0 or less.
void DataSet::startCursor(Statement& cursor, const QVector<QVariant>& inputs, int rowsBefore)
{
    cursor.openCursor(inputs);
    m_cursor = &cursor;
    m_cols.clear();
    m_colIndex.clear();
    std::vector<RowCodec::Column> codecColumns;
    for (const Column& c : cursor.columns()) {
        codecColumns.push_back({RowCodec::encodingOf(c.sqlType, c.scale), c.scale, c.charSet, c.type == Blob});
        Col col{c.name, c.type, c.sqlType, c.charSize()};
        const QString key = c.name.toUpper();
        if (!m_colIndex.contains(key))
            m_colIndex.insert(key, int(m_cols.size()));
        m_cols.push_back(col);
    }
    m_codec.setColumns(std::move(codecColumns));
    m_rows.clear();
    m_cursorOpen = true;
    m_reopenWithMaster = false;
    m_masterValuesUsed = masterValues();
    m_state = Browse;
    int before = 0;
    try {
        m_rows = fetchRows(qMax(m_initialFetch, 1));
        if (rowsBefore > 0 && m_beforeOpen) {
            const QList<QByteArray> head = fetchBeforeRows(rowsBefore);
            before = int(head.size());
            // Each row is prepended in turn, so the before cursor's first row ends up next to the
            // key row. For example, from-key rows [k, k+1] and before rows [k-1, k-2] give [k-2,
            // k-1, k, k+1].
            for (const QByteArray& row : head)
                m_rows.prepend(row);
        }
    } catch (...) {
        closeCursors();
        m_rows.clear();
        m_state = Inactive;
        throw;
    }
    // In the example above, before is 2, so the current row is k, the key row. An empty list gives
    // -1.
    m_recNo = m_rows.isEmpty() ? -1 : qMin(before, int(m_rows.size()) - 1);
    // bof is set only at row 0 when no before cursor remains open to prepend from.
    m_bof = m_recNo <= 0 && !m_beforeOpen;
    m_eof = m_rows.isEmpty();
    Q_EMIT opened();
    Q_EMIT stateChanged();
    Q_EMIT currentChanged(m_recNo);
    if (afterScroll)
        afterScroll(*this);
    if (afterOpen)
        afterOpen(*this);
}

// readRows clears m_beforeOpen once the cursor runs out, and the cursor is closed then.
QList<QByteArray> DataSet::fetchBeforeRows(int n)
{
    QList<QByteArray> batch = readRows(*m_beforeKey, m_beforeOpen, n);
    if (!m_beforeOpen)
        m_beforeKey->closeCursor(); // read to its start: nothing more will come
    return batch;
}

// This works only while browsing. The current row index is shifted by the rows added, so it still
// names the same record: current row 0 with 3 rows prepended becomes 3.
int DataSet::fetchBefore(int n)
{
    if (m_fetching || !m_beforeOpen || n <= 0 || m_state != Browse)
        return 0;
    int got = 0;
    {
        const Busy reading(m_fetching);
        const QList<QByteArray> batch = fetchBeforeRows(n);
        got = int(batch.size());
        if (got > 0) {
            Q_EMIT aboutToPrependRows(got);
            for (const QByteArray& row : batch)
                m_rows.prepend(row);
            if (m_recNo >= 0)
                m_recNo += got;
        }
    }
    // The signal goes out after the Busy guard is released, so its handlers may fetch again.
    if (got > 0)
        Q_EMIT rowsPrepended(got);
    return got;
}

// A pending edit is cancelled, not posted. squeeze frees the row storage.
void DataSet::close()
{
    if (!isOpen())
        return;
    if (m_state == Edit || m_state == Insert)
        cancel();
    closeCursors();
    m_rows.clear();
    m_rows.squeeze();
    m_recNo = -1;
    m_eof = m_bof = true;
    m_state = Inactive;
    Q_EMIT closed();
    Q_EMIT stateChanged();
}

void DataSet::closeCursors()
{
    if (m_cursor)
        m_cursor->closeCursor();
    if (m_beforeOpen && m_beforeKey)
        m_beforeKey->closeCursor();
    m_cursorOpen = false;
    m_beforeOpen = false;
}

// Unlike closeCursors, this drops the handles without closing them. It serves a transaction that
// is ending and a fetch that has failed.
void DataSet::cursorLost()
{
    if (m_cursor)
        m_cursor->dropCursor();
    if (m_beforeKey)
        m_beforeKey->dropCursor();
    m_cursorOpen = false;
    m_beforeOpen = false;
}

// m_cursor is nulled before the statements it points into are freed.
void DataSet::releaseAll()
{
    close();
    m_cursor = nullptr;
    for (auto* st : {&m_select, &m_insert, &m_modify, &m_delete, &m_refresh, &m_fromKey, &m_beforeKey})
        st->reset();
}

void DataSet::rewind()
{
    close();
    open();
}

// When no rows are loaded yet but the cursor is open, one row is fetched, so "empty" means the
// query really returned none; the const_cast covers this change to the cache.
bool DataSet::isEmpty() const
{
    if (m_rows.isEmpty() && m_cursorOpen)
        const_cast<DataSet*>(this)->fetchMore(1);
    return m_rows.isEmpty();
}

QList<QByteArray> DataSet::fetchRows(int n)
{
    return readRows(*m_cursor, m_cursorOpen, n);
}

// `open` is the caller's flag, m_cursorOpen or m_beforeOpen, and it is set false when the cursor
// runs out. A fetch error drops both cursors and passes the error on.
QList<QByteArray> DataSet::readRows(Statement& cursor, bool& open, int n)
{
    QList<QByteArray> batch;
    while (int(batch.size()) < n && open) {
        bool row = false;
        try {
            row = cursor.fetch();
        } catch (...) {
            cursorLost();
            throw;
        }
        if (!row) {
            open = false;
            break;
        }
        batch.append(encodeFetched(cursor));
    }
    return batch;
}

// For example, with 10 rows loaded and 5 fetched, listeners get aboutToFetchRows(10, 14) before
// the append and rowsFetched(10, 14) after. A data set without a current row then moves to row 0.
int DataSet::fetchMore(int n)
{
    if (m_fetching || !m_cursorOpen || n <= 0)
        return 0;
    const int first = rowCount();
    int got = 0;
    {
        const Busy reading(m_fetching);
        const QList<QByteArray> batch = fetchRows(n);
        got = int(batch.size());
        if (got > 0) {
            Q_EMIT aboutToFetchRows(first, first + got - 1);
            m_rows.append(batch);
        }
    }
    if (got > 0) {
        Q_EMIT rowsFetched(first, first + got - 1);
        if (m_recNo < 0 && m_state == Browse)
            moveTo(0);
    }
    return got;
}

// Batches of 4096 rows are fetched until the cursor ends.
void DataSet::fetchAll()
{
    while (m_cursorOpen && fetchMore(4096) > 0) {
    }
}

// Each column is read from the statement's output buffer at its offset. A non-zero null indicator,
// or a column the codec cannot encode, is stored as null. m_scratch is a shared work buffer, hence
// the const_cast.
QByteArray DataSet::encodeFetched(const Statement& st) const
{
    const auto& cols = st.columns();
    RowCodec::Writer w(const_cast<std::vector<char>&>(m_scratch), cols.size());
    const unsigned char* buf = st.outBuffer();
    for (size_t i = 0; i < cols.size(); ++i) {
        const Column& c = cols[i];
        const unsigned char enc = m_codec.column(int(i)).enc;
        const bool null = *reinterpret_cast<const short*>(buf + c.nullOffset) != 0;
        if (null || enc == RowCodec::EncNone) {
            w.setNull(i);
            continue;
        }
        const char* p = reinterpret_cast<const char*>(buf + c.offset);
        switch (enc) {
        case RowCodec::EncI32:
            // SMALLINT columns are widened to the codec's integer width.
            w.put(c.sqlType == SQL_SHORT ? qint32(getRaw<qint16>(p)) : getRaw<qint32>(p));
            break;
        case RowCodec::EncI64:
            if (c.sqlType == SQL_SHORT)
                w.put(qint64(getRaw<qint16>(p)));
            else if (c.sqlType == SQL_LONG)
                w.put(qint64(getRaw<qint32>(p)));
            else
                w.put(getRaw<qint64>(p));
            break;
        case RowCodec::EncF64:
            w.put(c.sqlType == SQL_FLOAT ? double(getRaw<float>(p)) : getRaw<double>(p));
            break;
        case RowCodec::EncDate:
        case RowCodec::EncTime:
            w.putRaw(p, 4);
            break;
        case RowCodec::EncStamp:
            w.putRaw(p, 8);
            break;
        case RowCodec::EncBool:
            w.put(char(*p ? 1 : 0));
            break;
        case RowCodec::EncBytes:
            // CHAR values are stored at their full declared length. VARCHAR values start with a
            // 2-byte length and are stored without it. Other byte columns are decoded by the
            // statement first.
            if (c.sqlType == SQL_TEXT) {
                w.putBytes(p, c.length);
            } else if (c.sqlType == SQL_VARYING) {
                w.putBytes(p + 2, getRaw<unsigned short>(p));
            } else {
                const QByteArray b = Statement::decode(c, buf + c.offset, m_db, m_tr).toByteArray();
                w.putBytes(b.constData(), quint32(b.size()));
            }
            break;
        default:
            break;
        }
    }
    return w.row();
}

QByteArray DataSet::encodeValues(const QVector<QVariant>& values) const
{
    return m_codec.encode(values, const_cast<std::vector<char>&>(m_scratch));
}

// A row or column out of range gives an invalid QVariant, which matches and the callers treat as
// null.
QVariant DataSet::value(int row, int col) const
{
    if (row < 0 || row >= m_rows.size() || col < 0 || col >= fieldCount())
        return QVariant();
    return m_codec.value(m_rows[row], col);
}

QVariant DataSet::value(int row, const QString& field) const
{
    return value(row, fieldIndex(field));
}

QString DataSet::valueText(int row, int col) const
{
    if (row < 0 || row >= m_rows.size() || col < 0 || col >= fieldCount())
        return QString();
    return m_codec.exactText(m_rows[row], col);
}

// Out of range counts as null.
bool DataSet::isNull(int row, int col) const
{
    if (row < 0 || row >= m_rows.size() || col < 0 || col >= fieldCount())
        return true;
    return m_codec.isNull(m_rows[row], col);
}

QVector<QVariant> DataSet::decodeRow(int row) const
{
    QVector<QVariant> v(fieldCount());
    for (int i = 0; i < fieldCount(); ++i)
        v[i] = value(row, i);
    return v;
}

// ---- fields ----

QString DataSet::fieldName(int col) const
{
    return col >= 0 && col < fieldCount() ? m_cols[size_t(col)].name : QString();
}

// The lookup ignores case; an unknown name gives -1.
int DataSet::fieldIndex(const QString& name) const
{
    return m_colIndex.value(name.toUpper(), -1);
}

int DataSet::colOrThrow(const QString& field) const
{
    const int col = fieldIndex(field);
    if (col < 0)
        throw DbError(QStringLiteral("%1: field %2 not found").arg(m_componentName, field));
    return col;
}

FieldType DataSet::fieldType(int col) const
{
    return col >= 0 && col < fieldCount() ? m_cols[size_t(col)].type : Other;
}

int DataSet::fieldSize(int col) const
{
    return col >= 0 && col < fieldCount() ? m_cols[size_t(col)].size : 0;
}

// The scale comes from the codec's column, which startCursor filled from the cursor.
int DataSet::fieldScale(int col) const
{
    return col >= 0 && col < fieldCount() ? m_codec.column(col).scale : 0;
}

QStringList DataSet::fieldNames() const
{
    QStringList l;
    for (const Col& c : m_cols)
        l.append(c.name);
    return l;
}

// ---- navigation ----

void DataSet::moveTo(int row, bool notify)
{
    if (row == m_recNo)
        return;
    if (m_state == Edit || m_state == Insert)
        post();
    m_recNo = row;
    if (notify) {
        Q_EMIT currentChanged(m_recNo);
        if (afterScroll)
            afterScroll(*this);
    }
}

// Rows are fetched up to the wanted one, then the index is clamped: with 5 rows and the cursor
// finished, setRecNo(9) lands on 4. With no rows the result is -1.
void DataSet::setRecNo(int row)
{
    if (!isOpen())
        return;
    if (row >= rowCount() && m_cursorOpen)
        fetchMore(row - rowCount() + 1);
    row = qBound(0, row, rowCount() - 1);
    if (rowCount() == 0)
        row = -1;
    m_bof = m_eof = false;
    moveTo(row);
}

// With a before cursor open, the list is reopened on the plain select, so "first" is the query's
// first row rather than the first one prepended so far.
bool DataSet::first()
{
    if (!isOpen())
        return false;
    if (m_beforeOpen)
        rewind();
    if (rowCount() == 0)
        isEmpty();
    moveTo(rowCount() > 0 ? 0 : -1);
    m_bof = true;
    m_eof = rowCount() == 0;
    return !m_eof;
}

bool DataSet::next()
{
    if (!isOpen())
        return false;
    // Reaching the end of the loaded rows fetches up to 256 more before eof is decided.
    if (m_recNo + 1 >= rowCount() && m_cursorOpen)
        fetchMore(256);
    if (m_recNo + 1 >= rowCount()) {
        m_eof = true;
        return false;
    }
    m_bof = false;
    m_eof = false;
    moveTo(m_recNo + 1);
    return true;
}

bool DataSet::prior()
{
    if (!isOpen())
        return false;
    // At the top with a before cursor open, up to 256 earlier rows are prepended; the shifted
    // index then lets the move go on.
    if (m_recNo == 0 && m_beforeOpen)
        fetchBefore(256);
    if (m_recNo <= 0) {
        m_bof = true;
        return false;
    }
    m_bof = m_eof = false;
    moveTo(m_recNo - 1);
    return true;
}

// last fetches every remaining row first.
bool DataSet::last()
{
    if (!isOpen())
        return false;
    fetchAll();
    moveTo(rowCount() - 1);
    m_eof = true;
    m_bof = rowCount() == 0;
    return rowCount() > 0;
}

QVariant DataSet::fieldValue(const QString& field) const
{
    return fieldValue(colOrThrow(field));
}

// While editing, reads come from the edit buffer; otherwise they come from the cached current row.
QVariant DataSet::fieldValue(int col) const
{
    if (m_state == Edit || m_state == Insert)
        return col >= 0 && col < m_buffer.size() ? m_buffer[col] : QVariant();
    return value(m_recNo, col);
}

QVariant DataSet::oldFieldValue(const QString& field) const
{
    const int col = colOrThrow(field);
    if (m_state == Edit || m_state == Insert)
        return m_oldBuffer.value(col);
    return value(m_recNo, col);
}

void DataSet::setFieldValue(const QString& field, const QVariant& v)
{
    setFieldValue(colOrThrow(field), v);
}

// Writes need Edit or Insert mode and only change the buffer; post writes to the database.
void DataSet::setFieldValue(int col, const QVariant& v)
{
    if (m_state != Edit && m_state != Insert)
        throw DbError(QStringLiteral("%1: not in edit or insert mode").arg(m_componentName));
    if (col < 0 || col >= m_buffer.size())
        throw DbError(QStringLiteral("%1: field index %2 out of range").arg(m_componentName).arg(col));
    m_buffer[col] = v;
    m_modified = true;
}

// ---- editing ----

void DataSet::setState(State s)
{
    if (m_state != s) {
        m_state = s;
        Q_EMIT stateChanged();
    }
}

// Calling edit while already editing keeps the buffer. The current row is decoded into both
// buffers, so OLD_ parameters later see the values from before the edit.
void DataSet::edit()
{
    if (m_state == Edit || m_state == Insert)
        return;
    if (m_state == Inactive)
        throw DbError(QStringLiteral("%1: data set is not open").arg(m_componentName));
    if (m_recNo < 0)
        throw DbError(QStringLiteral("%1: no current record").arg(m_componentName));
    m_oldBuffer = decodeRow(m_recNo);
    m_buffer = m_oldBuffer;
    m_modified = false;
    setState(Edit);
}

void DataSet::insert()
{
    if (m_state == Inactive)
        throw DbError(QStringLiteral("%1: data set is not open").arg(m_componentName));
    if (m_state == Edit || m_state == Insert)
        post();
    startNew(m_recNo < 0 ? 0 : m_recNo);
}

// Position -1 makes finishPost put the new row after the last one.
void DataSet::append()
{
    if (m_state == Inactive)
        throw DbError(QStringLiteral("%1: data set is not open").arg(m_componentName));
    if (m_state == Edit || m_state == Insert)
        post();
    startNew(-1);
}

// The state becomes Insert before the generator runs, so onNewRecord sees the new row. For
// generator GE_X with increment 1 the query is "SELECT GEN_ID(GE_X, 1) FROM RDB$DATABASE". A
// failure clears the buffers and returns to Browse.
void DataSet::startNew(int position)
{
    m_buffer = QVector<QVariant>(fieldCount());
    m_oldBuffer = m_buffer;
    m_insertPos = position;
    m_modified = false;
    setState(Insert);
    try {
        if (!m_genField.isEmpty()) {
            const int col = fieldIndex(m_genField);
            if (col >= 0 && isNullValue(m_buffer[col])) {
                // The generator name is program text, but keep it an identifier all the same.
                static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
                if (!ident.match(m_genName).hasMatch())
                    throw DbError(QStringLiteral("Bad generator name %1").arg(m_genName));
                const QString sql = QString::asprintf("SELECT GEN_ID(%s, %d) FROM RDB$DATABASE",
                                                      m_genName.toLatin1().constData(), m_genIncrement);
                m_buffer[col] = SelectValue(m_db, m_tr, sql);
            }
        }
        if (onNewRecord)
            onNewRecord(*this);
    } catch (...) {
        m_buffer.clear();
        m_oldBuffer.clear();
        setState(Browse);
        throw;
    }
}

// A name like OLD_PROVIDER_ZAKAZ_HEAD_ID takes field PROVIDER_ZAKAZ_HEAD_ID from `old`. An OLD_
// name with no matching field is looked up whole as a field, then as a param.
QVector<QVariant> DataSet::paramsFor(const Statement& st, const QVector<QVariant>& cur,
                                     const QVector<QVariant>& old) const
{
    QVector<QVariant> in;
    in.reserve(st.parsed().positional.size());
    for (const QString& n : st.parsed().positional) {
        if (n.startsWith(QLatin1String("OLD_"))) {
            const int col = fieldIndex(n.mid(4));
            if (col >= 0) {
                in.append(old.value(col));
                continue;
            }
        }
        const int col = fieldIndex(n);
        if (col >= 0)
            in.append(cur.value(col));
        else
            in.append(m_params.value(n));
    }
    return in;
}

void DataSet::runWrite(std::unique_ptr<Statement>& st, const QString& sql, const QVector<QVariant>& cur,
                       const QVector<QVariant>& old)
{
    // The statement is prepared on first use, or again after its text changed.
    if (!st || !st->isPrepared()) {
        auto s = std::make_unique<Statement>(m_db, m_tr);
        s->prepare(sql);
        st = std::move(s);
    }
    st->execute(paramsFor(*st, cur, old));
}

// On a hit, `out` starts as `cur` and takes every refresh column whose name is a field. On a miss,
// `out` is left untouched and false is returned.
bool DataSet::rereadRow(const QVector<QVariant>& cur, const QVector<QVariant>& old, QVector<QVariant>& out)
{
    if (!m_refresh || !m_refresh->isPrepared()) {
        auto s = std::make_unique<Statement>(m_db, m_tr);
        s->prepare(m_refreshSql);
        m_refresh = std::move(s);
    }
    m_refresh->openCursor(paramsFor(*m_refresh, cur, old));
    const bool found = m_refresh->fetch();
    if (found) {
        out = cur;
        const auto& rc = m_refresh->columns();
        for (size_t j = 0; j < rc.size(); ++j) {
            const int col = fieldIndex(rc[j].name);
            if (col >= 0)
                out[col] = m_refresh->value(int(j));
        }
    }
    m_refresh->closeCursor();
    return found;
}

void DataSet::post()
{
    if (m_state != Edit && m_state != Insert)
        return;
    if (beforePost)
        beforePost(*this);
    const bool inserting = m_state == Insert;
    const QString& sql = inserting ? m_insertSql : m_modifySql;
    if (sql.trimmed().isEmpty())
        throw DbError(QStringLiteral("%1: no %2 statement")
                          .arg(m_componentName, inserting ? QStringLiteral("insert") : QStringLiteral("modify")));
    // A new row has no earlier values: its OLD_ parameters are its own.
    runWrite(inserting ? m_insert : m_modify, sql, m_buffer, inserting ? m_buffer : m_oldBuffer);
    // The row is in the database now: whatever happens next, leave the edit state.
    QVector<QVariant> values = m_buffer;
    if (!m_refreshSql.trimmed().isEmpty()) {
        try {
            // The new values serve as both current and old, so a row whose key was just changed is
            // found under its new key. If the row is not found, `values` keeps the buffer.
            rereadRow(m_buffer, m_buffer, values);
        } catch (...) {
            finishPost(m_buffer);
            throw;
        }
    }
    finishPost(values);
    if (afterPost)
        afterPost(*this);
}

// An insert position past the loaded rows is clamped to the end. An edit replaces the current row
// in place.
void DataSet::finishPost(const QVector<QVariant>& values)
{
    const QByteArray row = encodeValues(values);
    const bool inserting = m_state == Insert;
    m_buffer.clear();
    m_oldBuffer.clear();
    m_modified = false;
    if (inserting) {
        const int pos = m_insertPos < 0 ? rowCount() : qMin(m_insertPos, rowCount());
        Q_EMIT aboutToInsertRow(pos);
        m_rows.insert(pos, row);
        setState(Browse);
        Q_EMIT rowInserted(pos);
        m_recNo = -2; // force the notification even when the index is the same
        moveTo(pos);
        m_bof = m_eof = false;
    } else {
        m_rows[m_recNo] = row;
        setState(Browse);
        Q_EMIT rowChanged(m_recNo);
    }
}

// Nothing is written; the buffers are dropped and browsing resumes.
void DataSet::cancel()
{
    if (m_state != Edit && m_state != Insert)
        return;
    m_buffer.clear();
    m_oldBuffer.clear();
    m_modified = false;
    setState(Browse);
}

void DataSet::remove()
{
    // An inserted row is not in the database yet, so dropping it is enough.
    if (m_state == Insert) {
        cancel();
        return;
    }
    if (m_state == Edit)
        cancel();
    if (m_state != Browse || m_recNo < 0)
        throw DbError(QStringLiteral("%1: no current record").arg(m_componentName));
    if (beforeDelete)
        beforeDelete(*this);
    if (m_deleteSql.trimmed().isEmpty())
        throw DbError(QStringLiteral("%1: no delete statement").arg(m_componentName));
    // The delete binds both current and OLD_ names from the row as loaded.
    const QVector<QVariant> row = decodeRow(m_recNo);
    runWrite(m_delete, m_deleteSql, row, row);
    const int removed = m_recNo;
    Q_EMIT aboutToRemoveRow(removed);
    m_rows.removeAt(removed);
    m_recNo = -2;
    Q_EMIT rowRemoved(removed);
    if (m_rows.isEmpty() && m_cursorOpen)
        fetchMore(1);
    // The row at the removed index becomes current, or the new last row. Removing index 4 of 5
    // gives 3. Setting m_recNo to -2 above makes this move notify even when the index stays the
    // same.
    const int next = m_rows.isEmpty() ? -1 : qMin(removed, rowCount() - 1);
    moveTo(next);
    m_eof = m_rows.isEmpty();
}

// This needs Browse. Without a current row it does nothing; when the refresh finds no row, the
// cached row stays as it was.
void DataSet::refreshRecord()
{
    if (m_state != Browse)
        throw DbError(QStringLiteral("%1: refresh needs a browsed record").arg(m_componentName));
    if (m_recNo < 0)
        return;
    if (m_refreshSql.trimmed().isEmpty())
        throw DbError(QStringLiteral("%1: no refresh statement").arg(m_componentName));
    const QVector<QVariant> row = decodeRow(m_recNo);
    QVector<QVariant> values;
    if (rereadRow(row, row, values)) {
        m_rows[m_recNo] = encodeValues(values);
        Q_EMIT rowChanged(m_recNo);
    }
}

// ---- locate ----

bool DataSet::matches(int row, int col, const QVariant& key, LocateOptions opts) const
{
    const QVariant v = value(row, col);
    if (isNullValue(v) || isNullValue(key))
        return isNullValue(v) && isNullValue(key);
    const Col& c = m_cols[size_t(col)];
    const Qt::CaseSensitivity cs = opts.testFlag(CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (c.type == String || opts.testFlag(PartialKey) || key.typeId() == QMetaType::QString) {
        const QString s = c.type == Numeric ? valueText(row, col) : v.toString();
        const QString k = key.toString();
        return opts.testFlag(PartialKey) ? s.startsWith(k, cs) : s.compare(k, cs) == 0;
    }
    switch (c.type) {
    case Integer:
    case BigInt:
        // The key must be a whole number: the key 2.5 against the value 2 gives 2 == 2 as
        // integers, but 2.0 differs from 2.5, so there is no match.
        return v.toLongLong() == key.toLongLong() && double(key.toLongLong()) == key.toDouble();
    case Double:
    case Numeric:
        return v.toDouble() == key.toDouble();
    default:
        return QPartialOrdering::Equivalent == QVariant::compare(v, key) || v == key;
    }
}

// Loaded rows are scanned first, then 1024 more are fetched at a time until a match is found or
// the cursor ends. The first match becomes current through setRecNo.
bool DataSet::locate(const QString& field, const QVariant& key, LocateOptions opts)
{
    if (!isOpen())
        return false;
    const int col = colOrThrow(field);
    // The first match of the whole list may be among the rows before the key.
    if (m_beforeOpen)
        rewind();
    for (int row = 0;; ++row) {
        if (row >= rowCount()) {
            if (!m_cursorOpen || fetchMore(1024) == 0)
                return false;
        }
        if (matches(row, col, key, opts)) {
            setRecNo(row);
            return true;
        }
    }
}

// ---- generator, master ----

void DataSet::setGeneratorField(const QString& field, const QString& generator, int increment)
{
    m_genField = field;
    m_genName = generator;
    m_genIncrement = increment;
}

// Old connections are dropped before the new master is wired. The lambdas check m_master, and
// rowChanged counts only for the master's current row.
void DataSet::setMasterSource(DataSet* master)
{
    for (const auto& c : m_masterConns)
        disconnect(c);
    m_masterConns.clear();
    m_master = master;
    if (!master)
        return;
    m_masterConns << connect(master, &DataSet::currentChanged, this, [this] { masterMoved(); });
    m_masterConns << connect(master, &DataSet::rowChanged, this, [this](int row) {
        if (m_master && row == m_master->recNo())
            masterMoved();
    });
    m_masterConns << connect(master, &DataSet::opened, this, [this] { masterOpened(); });
    m_masterConns << connect(master, &DataSet::closed, this, [this] { masterClosed(); });
}

// The data set reopens only when the master's values for its parameters differ from those used at
// open. Moving between master rows with the same key keeps the loaded rows.
void DataSet::masterMoved()
{
    if (!isOpen() || !m_master || !m_master->isOpen())
        return;
    if (masterValues() == m_masterValuesUsed)
        return;
    close();
    open();
}

// A data set closed by its master's close reopens with it. An open one reopens only if the
// master's values changed.
void DataSet::masterOpened()
{
    if (m_reopenWithMaster) {
        m_reopenWithMaster = false;
        open();
    } else if (isOpen()) {
        masterMoved();
    }
}

// Only an open data set closes here and is marked to reopen when the master opens again.
void DataSet::masterClosed()
{
    if (isOpen()) {
        close();
        m_reopenWithMaster = true;
    }
}

} // namespace zelvo::db
