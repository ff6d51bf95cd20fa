/*
 * Turns a procedure name into a callable "Execute Procedure" statement. Setting the name checks
 * the procedure exists in the system tables and reads its declared inputs and outputs into one
 * value vector, with inputs first. The statement is prepared lazily on the first execProc, which
 * sends the input values by position and copies the output row back into the vector. A Holder
 * registered with the Database drops the prepared statement when the database releases handles, so
 * the next execProc prepares again.
 */
#include "platform/db/StoredProc.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"

#include <QRegularExpression>

namespace zelvo::db {

// Registered as the database's client; its release only discards the Statement, and the names and
// values stay, so a later execProc re-prepares transparently.
class StoredProc::Holder : public DbClient {
public:
    explicit Holder(StoredProc& p) : m_p(p) {}
    void releaseHandles() override { m_p.unprepare(); }

private:
    StoredProc& m_p;
};

StoredProc::StoredProc(Database& db, Transaction& tr) : m_db(db), m_tr(tr), m_holder(std::make_unique<Holder>(*this))
{
    Database::registerClient(&m_db, m_holder.get());
}

StoredProc::~StoredProc()
{
    m_stmt.reset();
    Database::unregisterClient(&m_db, m_holder.get());
}

void StoredProc::unprepare()
{
    m_stmt.reset();
}

void StoredProc::setStoredProcName(const QString& name)
{
    unprepare();
    m_inputs.clear();
    m_outputs.clear();
    m_values.clear();
    QString n = name.trimmed();
    // A quoted name is taken literally, with doubled quotes undone ("My""Proc" becomes My"Proc);
    // an unquoted one is uppercased, as the engine stores unquoted identifiers.
    if (n.size() >= 2 && n.startsWith(u'"') && n.endsWith(u'"'))
        n = n.mid(1, n.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    else
        n = n.toUpper();
    m_name = n;
    // An empty name leaves no parameters and no values; prepare then throws.
    if (n.isEmpty())
        return;

    // Checked separately because a procedure with no parameters gives no rows below, which alone
    // could not tell it from a missing one.
    Query exists(m_db, m_tr);
    exists.setSql(QStringLiteral("select 1 from rdb$procedures where rdb$procedure_name = :name"
                                 " and rdb$package_name is null"));
    exists.setParam(QStringLiteral("name"), n);
    exists.open();
    if (exists.eof())
        throw DbError(QStringLiteral("Procedure %1 not found").arg(n));
    exists.close();

    Query q(m_db, m_tr);
    // Ordering by type puts every type-0 row (input) before the outputs, matching the
    // inputs-then-outputs layout indexOf relies on.
    q.setSql(QStringLiteral("select rdb$parameter_name, rdb$parameter_type from rdb$procedure_parameters"
                            " where rdb$procedure_name = :name and rdb$package_name is null"
                            " order by rdb$parameter_type, rdb$parameter_number"));
    q.setParam(QStringLiteral("name"), n);
    for (q.open(); !q.eof(); q.next()) {
        // System-table names are fixed-width and padded with spaces, hence the trim.
        const QString p = q.value(0).toString().trimmed();
        if (q.value(1).toInt() == 0)
            m_inputs.append(p);
        else
            m_outputs.append(p);
    }
    // For example, 2 inputs and 3 outputs give 5 NULL entries, with the outputs at indexes 2 to 4.
    m_values.fill(QVariant(), m_inputs.size() + m_outputs.size());
}

QString StoredProc::statementText() const
{
    // Names of uppercase letters, digits, _ and $ starting with a letter go bare; any other is
    // quoted with inner quotes doubled, so "my proc" becomes "\"my proc\"".
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    QString name = m_name;
    if (!plain.match(name).hasMatch())
        name = u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
    QString text = QStringLiteral("Execute Procedure ") + name;
    // Three inputs give "Execute Procedure NAME ?, ?, ?"; with none, no placeholder follows.
    for (int i = 0; i < m_inputs.size(); ++i)
        text += (i == 0 ? QStringLiteral(" ?") : QStringLiteral(", ?"));
    return text;
}

void StoredProc::prepare()
{
    if (m_name.isEmpty())
        throw DbError(QStringLiteral("Procedure name is not set"));
    // Built in a local so m_stmt changes only when prepareRaw succeeds; raw because the
    // placeholders are positional, not named.
    auto st = std::make_unique<Statement>(m_db, m_tr);
    st->prepareRaw(statementText());
    m_stmt = std::move(st);
}

// Inputs are searched first, so a name found in both lists resolves to the input.
int StoredProc::indexOf(const QString& name) const
{
    for (int i = 0; i < m_inputs.size(); ++i)
        if (m_inputs[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    for (int i = 0; i < m_outputs.size(); ++i)
        if (m_outputs[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(m_inputs.size()) + i;
    return -1;
}

void StoredProc::setParam(const QString& name, const QVariant& v)
{
    const int i = indexOf(name);
    if (i < 0)
        throw DbError(QStringLiteral("Parameter %1 not found").arg(name));
    m_values[i] = v;
}

QVariant StoredProc::param(const QString& name) const
{
    const int i = indexOf(name);
    if (i < 0)
        throw DbError(QStringLiteral("Parameter %1 not found").arg(name));
    return m_values[i];
}

void StoredProc::setAllParamsNull()
{
    for (QVariant& v : m_values)
        v = QVariant();
}

void StoredProc::execProc()
{
    if (!m_stmt || !m_stmt->isPrepared())
        prepare();
    m_stmt->execute(m_values.mid(0, m_inputs.size()));
    // Outputs are copied by position, bounded by the smaller count, so outputs beyond the
    // statement's columns keep their old values.
    const int outs = qMin<int>(m_outputs.size(), int(m_stmt->columns().size()));
    for (int i = 0; i < outs; ++i)
        m_values[m_inputs.size() + i] = m_stmt->value(i);
}

} // namespace zelvo::db
