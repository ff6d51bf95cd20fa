/*
 * Wraps a Statement with named parameters. setSql parses the ":NAME" markers, setParam stores
 * values by upper-case name, and inputs() lays them out in positional order before the statement
 * runs. The Holder registers the query with its Database and Transaction, so that closing the
 * connection releases the statement and ending the transaction closes the cursor. Row state is
 * kept in m_open, m_eof, m_haveRow and m_freshOpen, which let the first next() after open() stay
 * on the row already fetched.
 */
#include "platform/db/Query.h"

#include "platform/db/Database.h"

namespace zelvo::db {

class Query::Holder : public DbClient, public CursorHolder {
public:
    explicit Holder(Query& q) : m_q(q) {}
    void releaseHandles() override
    {
        // The cursor is closed before the statement is released, because the cursor belongs to
        // that statement.
        m_q.close();
        if (m_q.m_stmt)
            m_q.m_stmt->release();
    }
    void transactionEnding() override { m_q.close(); }

private:
    Query& m_q;
};

Query::Query(Database& db, Transaction& tr) : m_db(db), m_tr(tr), m_holder(std::make_unique<Holder>(*this))
{
    Database::registerClient(&m_db, m_holder.get());
    Transaction::addCursorHolder(&m_tr, m_holder.get());
}

Query::~Query()
{
    close();
    m_stmt.reset();
    Transaction::removeCursorHolder(&m_tr, m_holder.get());
    Database::unregisterClient(&m_db, m_holder.get());
}

void Query::setSql(const QString& sql)
{
    close();
    if (m_stmt)
        m_stmt->release();
    m_sql = sql;
    m_parsed = parseNamedParams(sql);
    m_parsedValid = true;
    m_params.clear();
}

void Query::prepare()
{
    // The Statement is created on the first prepare and then reused. setSql and unprepare only
    // release it, and isPrepared decides whether the current text gets compiled again.
    if (!m_stmt)
        m_stmt = std::make_unique<Statement>(m_db, m_tr);
    if (!m_stmt->isPrepared())
        m_stmt->prepare(m_sql);
}

void Query::unprepare()
{
    close();
    if (m_stmt)
        m_stmt->release();
}

QStringList Query::paramNames() const
{
    return m_parsed.names;
}

bool Query::hasParam(const QString& name) const
{
    return m_parsed.positional.contains(name.toUpper());
}

void Query::setParam(const QString& name, const QVariant& v)
{
    const QString key = name.toUpper();
    if (!m_parsed.positional.contains(key))
        throw DbError(QStringLiteral("Parameter %1 not found").arg(name));
    m_params.insert(key, v);
}

QVariant Query::param(const QString& name) const
{
    return m_params.value(name.toUpper());
}

void Query::clearParams()
{
    m_params.clear();
}

QVector<QVariant> Query::inputs() const
{
    QVector<QVariant> in;
    in.reserve(m_parsed.positional.size());
    // Values follow the order of positional, so the vector lines up with the statement's markers;
    // a name that was never set sends an invalid QVariant.
    for (const QString& n : m_parsed.positional)
        in.append(m_params.value(n));
    return in;
}

void Query::exec()
{
    prepare();
    if (m_stmt->hasCursor()) {
        open();
        return;
    }
    close();
    m_stmt->execute(inputs());
    m_rowsAffected = -1; // asked of the engine only when wanted
    // EXECUTE PROCEDURE leaves its outputs as the one row.
    m_haveRow = m_stmt->columns().size() > 0;
}

void Query::open()
{
    prepare();
    close();
    m_stmt->openCursor(inputs());
    m_open = true;
    // The first row is fetched at once, so eof() is already correct right after open(), and
    // m_freshOpen makes the next next() report that row instead of skipping it. Example: with a
    // one-row result, m_haveRow is true and m_eof false; next() returns true, and a second next()
    // fetches, gets nothing and returns false.
    m_haveRow = m_stmt->fetch();
    m_eof = !m_haveRow;
    m_freshOpen = true;
    m_rowsAffected = 0;
}

bool Query::next()
{
    if (!m_open)
        return false;
    if (m_freshOpen) {
        m_freshOpen = false;
        return !m_eof;
    }
    if (m_eof)
        return false;
    m_haveRow = m_stmt->fetch();
    m_eof = !m_haveRow;
    return m_haveRow;
}

void Query::close()
{
    if (m_stmt)
        m_stmt->closeCursor();
    m_open = false;
    m_eof = true;
    m_haveRow = false;
    m_freshOpen = false;
}

int Query::fieldCount() const
{
    return m_stmt && m_stmt->isPrepared() ? int(m_stmt->columns().size()) : 0;
}

QString Query::fieldName(int col) const
{
    if (col < 0 || col >= fieldCount())
        return QString();
    return m_stmt->columns()[size_t(col)].name;
}

int Query::fieldIndex(const QString& name) const
{
    for (int i = 0; i < fieldCount(); ++i)
        if (m_stmt->columns()[size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

FieldType Query::fieldType(int col) const
{
    if (col < 0 || col >= fieldCount())
        return Other;
    return m_stmt->columns()[size_t(col)].type;
}

QVariant Query::value(int col) const
{
    // Reading a value counts as consuming the fresh row, so a later next() advances; this is what
    // the open/eof/next loop style relies on.
    m_freshOpen = false;
    if (!m_haveRow)
        return QVariant();
    return m_stmt->value(col);
}

QVariant Query::value(const QString& name) const
{
    const int col = fieldIndex(name);
    if (col < 0)
        throw DbError(QStringLiteral("Field %1 not found").arg(name));
    return value(col);
}

int Query::rowsAffected() const
{
    if (m_rowsAffected < 0)
        m_rowsAffected = m_stmt ? int(m_stmt->rowsAffected()) : 0;
    return m_rowsAffected;
}

QString Query::valueText(int col) const
{
    m_freshOpen = false;
    if (!m_haveRow)
        return QString();
    return m_stmt->valueText(col);
}

void ExecSQLText(Database& db, Transaction& tr, const QString& sql)
{
    Statement st(db, tr);
    // No parameter parsing: the text goes as it is, so ':' in it stays literal.
    st.prepareRaw(sql);
    st.execute({});
}

QVariant SelectValue(Database& db, Transaction& tr, const QString& sql, const QVariantMap& params)
{
    Query q(db, tr);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    QVariant v = q.eof() ? QVariant() : q.value(0);
    q.close();
    return v;
}

} // namespace zelvo::db
