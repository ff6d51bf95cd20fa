/*
 * Runs SQL against the warehouse database through ODBC's wide-character API. Statements, logins
 * and transaction ends each run on a worker thread, so the caller can wait with a time limit and a
 * hook that may give up. PositionalSql turns :name placeholders into ? marks. Statement binds each
 * placeholder from Params through a Bound value and executes. firstRow reads the first result row
 * into a map keyed by upper-case column names. OdbcConnection holds one shared Link, connects
 * lazily and drops it after a lost link, a given-up call or a failed login, so the next call
 * connects again.
 */
#include "platform/warehouse/Warehouse.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::warehouse {

Connection::~Connection() = default;

// Turns a double into plain decimal text with at most `significant` digits (clamped to 1..17),
// without an exponent, and never in the locale's form. Trailing zeros after rounding are dropped.
// Infinity and NaN throw instead.
QString DecimalText(double value, int significant)
{
    if (!std::isfinite(value))
        throw WarehouseError(QStringLiteral("Число %1 нельзя передать в базу склада").arg(value));
    if (value == 0)
        return QStringLiteral("0");
    // The C form "d.ddd…e±x" carries exactly the digits wanted, rounded, whatever the locale.
    QString e = QString::number(value, 'e', qBound(1, significant, 17) - 1);
    // The sign is taken off and added back at the end, so the digit and exponent parsing below
    // sees only "d.ddde±x".
    const bool negative = e.startsWith(u'-');
    if (negative)
        e.remove(0, 1);
    const qsizetype at = e.indexOf(u'e');
    const int exponent = e.mid(at + 1).toInt();
    QString digits = e.left(at);
    digits.remove(u'.');
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    // Example: 1234.5 with 6 digits gives "1.23450e+03", digits "12345", exponent 3, point 4,
    // result "1234.5". 0.00123 with 3 digits gives point -2, so "0." plus two zeros plus "123".
    // 1500 with 2 digits gives "15" padded to "1500".
    const int point = exponent + 1; // digits before the decimal point
    QString out;
    if (point <= 0)
        out = QStringLiteral("0.") + QString(-point, u'0') + digits;
    else if (point >= digits.size())
        out = digits + QString(point - digits.size(), u'0');
    else
        out = digits.left(point) + u'.' + digits.mid(point);
    return negative ? u'-' + out : out;
}

// Replaces each :name outside quotes and comments with '?', in order. When names is given, each
// name is appended to it, one entry per occurrence, so a repeated name appears twice. Example: "a
// = :id and b = ':x'" becomes "a = ? and b = ':x'" with names ["id"]. A colon must be followed by
// a letter or '_' to start a name.
QString PositionalSql(const QString& sql, QStringList* names)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // The characters after the first one of a placeholder name; '$' and '#' count as part of it.
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; };
    while (i < n) {
        const QChar c = sql.at(i);
        // Single- and double-quoted runs are copied unchanged. An unclosed quote copies the rest
        // of the text.
        if (c == u'\'' || c == u'"') {
            // Up to the closing quote; a doubled quote stays inside.
            const qsizetype start = i++;
            while (i < n) {
                if (sql.at(i) == c) {
                    if (i + 1 < n && sql.at(i + 1) == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out += sql.mid(start, i - start);
            continue;
        }
        // A "--" comment runs to the line end and is copied, so colons inside it are not taken as
        // parameters. The newline itself is copied on the next pass.
        if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += sql.mid(i, stop - i);
            i = stop;
            continue;
        }
        // An unclosed block comment runs to the end of the text.
        if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += sql.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u':' && i + 1 < n && (sql.at(i + 1).isLetter() || sql.at(i + 1) == u'_')) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            if (names)
                names->push_back(sql.mid(i + 1, j - i - 1));
            out += u'?';
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

namespace {

// Converts a count of UTF-16 units, not bytes. The static_assert limits the build to driver
// managers whose SQLWCHAR is 16 bits.
QString fromWide(const SQLWCHAR* text, qsizetype chars)
{
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC with UTF-16 wide characters");
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), chars);
}

// The wide form of a text for the driver, zero-terminated. The driver manager's conversion of
// wide texts reads past a short text's end, so the buffer carries zeros to spare.
std::vector<SQLWCHAR> toWide(const QString& text)
{
    std::vector<SQLWCHAR> w(size_t(text.size()) + 128, 0);
    std::memcpy(w.data(), text.utf16(), size_t(text.size()) * sizeof(SQLWCHAR));
    return w;
}

struct Diagnostics {
    QString text;  // every record, one per line, the way the driver words it
    QString state; // SQLSTATE of the first record
};

// Gathers every diagnostic record on a handle, asking for records 1, 2, … until the driver manager
// reports no more.
Diagnostics diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    Diagnostics d;
    QStringList lines;
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[1024] = {};
        SQLSMALLINT len = 0;
        const SQLRETURN rc =
            SQLGetDiagRecW(type, handle, rec, state, &native, text, SQLSMALLINT(std::size(text)), &len);
        if (!SQL_SUCCEEDED(rc))
            break;
        // Only the first record's SQLSTATE decides the error kind.
        if (rec == 1)
            d.state = fromWide(state, 5);
        // len is the full message length even when it was cut to fit the buffer, so it is clamped
        // to the 1023 characters that fit before the terminator.
        const qsizetype chars = qMin<qsizetype>(len, qsizetype(std::size(text)) - 1);
        lines << fromWide(text, chars).trimmed();
    }
    d.text = lines.join(u'\n');
    return d;
}

// Maps a SQLSTATE to an error kind. IM002 is a missing data source, HYT00 and HYT01 are the
// statement and connection timeouts. Anything else, including an empty state, is Refused.
WarehouseError::Kind kindOf(const QString& state)
{
    if (state == u"IM002")
        return WarehouseError::Kind::NoDataSource;
    // Class 08 is the link itself: the session on the server is gone or was never made.
    if (state.startsWith(u"08"))
        return WarehouseError::Kind::ConnectionLost;
    if (state == u"HYT00" || state == u"HYT01")
        return WarehouseError::Kind::TimedOut;
    return WarehouseError::Kind::Refused;
}

// A connection whose server went away is worth nothing more, whatever state the driver gave.
bool connectionDead(SQLHDBC dbc)
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    return dbc && SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

// Throws WarehouseError for any return that is neither success nor SQL_NO_DATA. Callers that must
// tell SQL_NO_DATA apart test rc themselves. dbc is used only to upgrade a Refused error to
// ConnectionLost when the driver says the connection is dead. Without a handle, or when the driver
// gives no text, the message names `what` and the return code.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const QString& what, SQLHDBC dbc = nullptr)
{
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return;
    Diagnostics d = handle ? diagnostics(type, handle) : Diagnostics();
    if (d.text.isEmpty())
        d.text = QStringLiteral("%1: ошибка ODBC %2").arg(what).arg(rc);
    WarehouseError::Kind kind = kindOf(d.state);
    if (kind == WarehouseError::Kind::Refused && connectionDead(dbc))
        kind = WarehouseError::Kind::ConnectionLost;
    throw WarehouseError(d.text, kind);
}

// A bound parameter's value, kept alive until the statement has run.
struct Bound {
    // cType and sqlType select which of the value fields below is live. valuePointer and
    // bufferLength read the same choice. indicator is the byte length, or SQL_NULL_DATA.
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT digits = 0;
    SQLLEN indicator = 0;
    std::vector<SQLWCHAR> text;
    std::string ascii;
    SQLBIGINT integer = 0;
    SQLDOUBLE real = 0;
    SQL_DATE_STRUCT date{};
    SQL_TIMESTAMP_STRUCT stamp{};
};

// Binds an exact decimal as ASCII text so no precision passes through a double. Only an optional
// minus sign, digits and an optional fraction are accepted. Example: "-12.345" gives columnSize 5
// (the digits) and digits 3 (after the point).
void setDecimal(Bound& b, const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    if (!form.match(text).hasMatch())
        throw WarehouseError(QStringLiteral("«%1» не является десятичным числом").arg(text));
    b.cType = SQL_C_CHAR;
    b.sqlType = SQL_DECIMAL;
    b.ascii = text.toStdString();
    const qsizetype point = text.indexOf(u'.');
    const qsizetype digitCount = text.size() - (text.startsWith(u'-') ? 1 : 0) - (point < 0 ? 0 : 1);
    b.columnSize = SQLULEN(digitCount);
    b.digits = SQLSMALLINT(point < 0 ? 0 : text.size() - point - 1);
    b.indicator = SQLLEN(b.ascii.size());
}

// Fills one Bound from a variant. The QMetaType of the variant picks the ODBC C and SQL types, and
// anything not listed is bound as wide text from toString().
void setValue(Bound& b, const QVariant& v)
{
    // NULL is sent as a wide-text NULL. The one-element buffer gives valuePointer a real address.
    if (!v.isValid() || v.isNull()) {
        b.cType = SQL_C_WCHAR;
        b.sqlType = SQL_WVARCHAR;
        b.indicator = SQL_NULL_DATA;
        b.text.assign(1, 0);
        return;
    }
    // Decimal is tested before typeId because it is a custom type that the switch cannot name.
    if (v.metaType() == QMetaType::fromType<Decimal>()) {
        setDecimal(b, v.value<Decimal>().text);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::ULongLong:
        // Every integer width, signed or not, is sent as a 64-bit signed value through toLongLong.
        b.cType = SQL_C_SBIGINT;
        b.sqlType = SQL_BIGINT;
        b.columnSize = 19;
        b.integer = v.toLongLong();
        b.indicator = sizeof(b.integer);
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        b.cType = SQL_C_DOUBLE;
        b.sqlType = SQL_DOUBLE;
        b.columnSize = 15;
        b.real = v.toDouble();
        b.indicator = sizeof(b.real);
        return;
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        b.cType = SQL_C_TYPE_DATE;
        b.sqlType = SQL_TYPE_DATE;
        b.columnSize = 10;
        b.date.year = SQLSMALLINT(d.year());
        b.date.month = SQLUSMALLINT(d.month());
        b.date.day = SQLUSMALLINT(d.day());
        b.indicator = sizeof(b.date);
        return;
    }
    // Milliseconds are not sent. The fraction stays at the zero the struct was initialised with.
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        const QDate d = dt.date();
        const QTime t = dt.time();
        b.cType = SQL_C_TYPE_TIMESTAMP;
        b.sqlType = SQL_TYPE_TIMESTAMP;
        b.columnSize = 19;
        b.stamp.year = SQLSMALLINT(d.year());
        b.stamp.month = SQLUSMALLINT(d.month());
        b.stamp.day = SQLUSMALLINT(d.day());
        b.stamp.hour = SQLUSMALLINT(t.hour());
        b.stamp.minute = SQLUSMALLINT(t.minute());
        b.stamp.second = SQLUSMALLINT(t.second());
        b.indicator = sizeof(b.stamp);
        return;
    }
    default: {
        const QString s = v.toString();
        b.cType = SQL_C_WCHAR;
        b.sqlType = SQL_WVARCHAR;
        b.text = toWide(s);
        // The declared size is at least 1, so an empty string still has a valid column size. The
        // indicator is in bytes: 5 characters give 10.
        b.columnSize = SQLULEN(qMax<qsizetype>(s.size(), 1));
        b.indicator = SQLLEN(s.size()) * SQLLEN(sizeof(SQLWCHAR));
        return;
    }
    }
}

// The address of the live value field for the cType setValue chose.
SQLPOINTER valuePointer(Bound& b)
{
    switch (b.cType) {
    case SQL_C_SBIGINT:
        return &b.integer;
    case SQL_C_DOUBLE:
        return &b.real;
    case SQL_C_TYPE_DATE:
        return &b.date;
    case SQL_C_TYPE_TIMESTAMP:
        return &b.stamp;
    case SQL_C_CHAR:
        return b.ascii.data();
    default:
        return b.text.data();
    }
}

// For SQL_C_CHAR the buffer length counts the terminator, while the indicator from setDecimal does
// not.
SQLLEN bufferLength(Bound& b)
{
    switch (b.cType) {
    case SQL_C_SBIGINT:
        return sizeof(b.integer);
    case SQL_C_DOUBLE:
        return sizeof(b.real);
    case SQL_C_TYPE_DATE:
        return sizeof(b.date);
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(b.stamp);
    case SQL_C_CHAR:
        return SQLLEN(b.ascii.size() + 1);
    default:
        return SQLLEN(b.text.size() * sizeof(SQLWCHAR));
    }
}

// Reads one column of the current row by the SQL type that SQLDescribeCol reported. NULL becomes
// an invalid QVariant. Exact numerics are read as double. Date-only columns come back as a
// QDateTime at midnight.
QVariant readColumn(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT type, const QString& sql)
{
    SQLLEN ind = 0;
    switch (type) {
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_TINYINT:
    case SQL_BIGINT: {
        SQLBIGINT v = 0;
        check(SQLGetData(h, col, SQL_C_SBIGINT, &v, sizeof(v), &ind), SQL_HANDLE_STMT, h, sql);
        return ind == SQL_NULL_DATA ? QVariant() : QVariant(qlonglong(v));
    }
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: {
        SQLDOUBLE v = 0;
        check(SQLGetData(h, col, SQL_C_DOUBLE, &v, sizeof(v), &ind), SQL_HANDLE_STMT, h, sql);
        return ind == SQL_NULL_DATA ? QVariant() : QVariant(double(v));
    }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT v{};
        check(SQLGetData(h, col, SQL_C_TYPE_TIMESTAMP, &v, sizeof(v), &ind), SQL_HANDLE_STMT, h, sql);
        if (ind == SQL_NULL_DATA)
            return QVariant();
        return QDateTime(QDate(v.year, v.month, v.day), QTime(v.hour, v.minute, v.second));
    }
    default: {
        // Texts arrive in pieces when longer than the buffer.
        QString text;
        // Each piece holds at most 511 characters; the last slot is for the terminator the driver
        // writes.
        SQLWCHAR buf[512];
        for (;;) {
            const SQLRETURN rc = SQLGetData(h, col, SQL_C_WCHAR, buf, sizeof(buf), &ind);
            if (rc == SQL_NO_DATA)
                break;
            check(rc, SQL_HANDLE_STMT, h, sql);
            if (ind == SQL_NULL_DATA)
                return QVariant();
            const qsizetype capacity = qsizetype(std::size(buf)) - 1;
            // ind is the length still unread before this call, or SQL_NO_TOTAL. Example: a
            // 1200-character text arrives as 511, 511 and then 178 characters, and the last call
            // returns SQL_SUCCESS.
            const qsizetype got = (ind == SQL_NO_TOTAL || ind / SQLLEN(sizeof(SQLWCHAR)) > capacity)
                                      ? capacity
                                      : qsizetype(ind / SQLLEN(sizeof(SQLWCHAR)));
            text += fromWide(buf, got);
            if (rc == SQL_SUCCESS)
                break;
        }
        return text;
    }
    }
}

// One connection's handles. Whoever holds the last reference frees them: normally the
// connection object, but a call given up while the driver still waits keeps them alive on its
// own thread until the driver returns.
struct Link {
    // connected is set only after a successful SQLConnectW. The destructor rolls back and
    // disconnects only then.
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    bool connected = false;

    // Allocates the environment, asks for ODBC 3 behaviour and allocates the connection handle,
    // throwing if any step fails.
    Link()
    {
        check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, nullptr, QStringLiteral("ODBC"));
        check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV,
              env, QStringLiteral("ODBC"));
        check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, QStringLiteral("ODBC"));
    }
    ~Link()
    {
        if (dbc) {
            if (connected) {
                // An open transaction would make the driver refuse to disconnect.
                SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
                SQLDisconnect(dbc);
            }
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
};

// One call running on a thread of its own, so that a warehouse that never answers cannot
// hold the program.
struct Pending {
    // The mutex guards done, error and statement. row is written by the worker before done is set
    // and read only after the join.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    QVariantMap row;
    SQLHSTMT statement = nullptr; // while it runs, for SQLCancel; guarded by mutex
};

// A statement with its parameters bound, executed; freed with the object.
struct Statement {
    // Allocates a statement handle, publishes it in pending so a canceller can find it, then binds
    // and executes at once.
    Statement(Link& link, Pending& pending, const QString& sql, const Params& params, int timeoutSeconds)
        : m_pending(pending)
    {
        check(SQLAllocHandle(SQL_HANDLE_STMT, link.dbc, &handle), SQL_HANDLE_DBC, link.dbc, sql, link.dbc);
        {
            std::lock_guard lock(pending.mutex);
            pending.statement = handle;
        }
        // A constructor that throws never runs its destructor, so the handle is released here
        // before rethrowing.
        try {
            prepare(link, sql, params, timeoutSeconds);
        } catch (...) {
            release();
            throw;
        }
    }
    ~Statement() { release(); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT handle = nullptr;
    std::vector<Bound> bound;

private:
    // The timeout attribute is set without checking its result. The wait in run enforces the limit
    // as well.
    void prepare(Link& link, const QString& sql, const Params& params, int timeoutSeconds)
    {
        if (timeoutSeconds > 0)
            SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(timeoutSeconds)), 0);
        QStringList names;
        const QString text = PositionalSql(sql, &names);
        // bound is sized once before any SQLBindParameter, so the addresses given to the driver
        // stay valid until execution.
        bound.resize(size_t(names.size()));
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QVariant* value = nullptr;
            // Names match case-insensitively and the first matching pair in params wins. A
            // placeholder without a value throws before anything runs.
            for (const auto& p : params) {
                if (p.first.compare(names.at(i), Qt::CaseInsensitive) == 0) {
                    value = &p.second;
                    break;
                }
            }
            if (!value)
                throw WarehouseError(QStringLiteral("Нет значения параметра %1").arg(names.at(i)));
            Bound& b = bound[size_t(i)];
            setValue(b, *value);
            check(SQLBindParameter(handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, b.cType, b.sqlType, b.columnSize,
                                   b.digits, valuePointer(b), bufferLength(b), &b.indicator),
                  SQL_HANDLE_STMT, handle, sql, link.dbc);
        }
        std::vector<SQLWCHAR> w = toWide(text);
        // The positional text, not the original SQL, is what executes. Its length is given in
        // characters.
        check(SQLExecDirectW(handle, w.data(), SQLINTEGER(text.size())), SQL_HANDLE_STMT, handle, sql, link.dbc);
    }
    // pending.statement is cleared under the lock before the free. A cancel thread holding the
    // lock therefore finishes SQLCancel before the handle goes, and never sees a freed handle.
    void release()
    {
        if (!handle)
            return;
        {
            std::lock_guard lock(m_pending.mutex);
            m_pending.statement = nullptr;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, handle);
        handle = nullptr;
    }

    Pending& m_pending;
};

// Fetches at most one row. A statement without a result set, or a result with no rows, gives an
// empty map.
QVariantMap firstRow(Statement& st, SQLHDBC dbc, const QString& sql)
{
    QVariantMap row;
    SQLSMALLINT columns = 0;
    check(SQLNumResultCols(st.handle, &columns), SQL_HANDLE_STMT, st.handle, sql, dbc);
    if (columns == 0)
        return row;
    const SQLRETURN rc = SQLFetch(st.handle);
    if (rc == SQL_NO_DATA)
        return row;
    check(rc, SQL_HANDLE_STMT, st.handle, sql, dbc);
    for (SQLUSMALLINT col = 1; col <= SQLUSMALLINT(columns); ++col) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeColW(st.handle, col, name, SQLSMALLINT(std::size(name)), &nameLen, &type, &size, &digits,
                              &nullable),
              SQL_HANDLE_STMT, st.handle, sql, dbc);
        // Keys are upper-cased column names, so two columns whose names differ only in case share
        // one key and the later one is kept.
        const QString key = fromWide(name, qMin<qsizetype>(nameLen, 255)).toUpper();
        row.insert(key, readColumn(st.handle, col, type, sql));
    }
    return row;
}

class OdbcConnection final : public Connection {
public:
    ~OdbcConnection() override = default;

    // The same login keeps the current connection. A different one drops it, and the next call
    // connects with the new values.
    void setLogin(const QString& server, const QString& user, const QString& password) override
    {
        if (server == m_server && user == m_user && password == m_password)
            return;
        drop();
        m_server = server;
        m_user = user;
        m_password = password;
    }

    // Negative limits become 0, which run treats as no limit. The values apply to the next
    // connection and the next statements.
    void setTimeLimits(int loginSeconds, int statementSeconds) override
    {
        m_loginSeconds = qMax(0, loginSeconds);
        m_statementSeconds = qMax(0, statementSeconds);
    }

    void setWaitHook(WaitHook hook) override { m_hook = std::move(hook); }

    // sql, params and the limit are copied into the work because a call that is given up keeps
    // running on a detached thread after this returns.
    void execute(const QString& sql, const Params& params) override
    {
        const int limit = m_statementSeconds;
        run(limit,
            [sql, params, limit](Link& link, Pending& pending) { Statement st(link, pending, sql, params, limit); });
    }

    QVariantMap selectRow(const QString& sql, const Params& params) override
    {
        const int limit = m_statementSeconds;
        return run(limit, [sql, params, limit](Link& link, Pending& pending) {
            Statement st(link, pending, sql, params, limit);
            pending.row = firstRow(st, link.dbc, sql);
        });
    }

    // Any open transaction is rolled back first. Returns false, leaving autocommit on, when the
    // driver reports no transaction support or refuses to turn autocommit off.
    bool beginTransaction() override
    {
        rollback();
        connect();
        // This capability query runs on the calling thread, outside run's time limit.
        SQLUSMALLINT capable = SQL_TC_NONE;
        if (!SQL_SUCCEEDED(SQLGetInfo(m_link->dbc, SQL_TXN_CAPABLE, &capable, sizeof(capable), nullptr)) ||
            capable == SQL_TC_NONE)
            return false;
        const QVariantMap done = run(m_statementSeconds, [](Link& link, Pending& pending) {
            const bool manual = SQL_SUCCEEDED(
                SQLSetConnectAttr(link.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
            // The work can pass back only a map, so the result of the autocommit switch travels
            // under this key.
            pending.row.insert(QStringLiteral("MANUAL"), manual);
        });
        const bool manual = done.value(QStringLiteral("MANUAL")).toBool();
        m_inTransaction = manual;
        return manual;
    }

    void commit() override
    {
        if (!m_inTransaction || !m_link)
            return;
        // The flag is cleared before the call. A commit that fails still leaves this object
        // outside a transaction.
        m_inTransaction = false;
        run(m_statementSeconds, [](Link& link, Pending&) {
            check(SQLEndTran(SQL_HANDLE_DBC, link.dbc, SQL_COMMIT), SQL_HANDLE_DBC, link.dbc, QStringLiteral("COMMIT"),
                  link.dbc);
            check(SQLSetConnectAttr(link.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                  SQL_HANDLE_DBC, link.dbc, QStringLiteral("AUTOCOMMIT"), link.dbc);
        });
    }

    void rollback() override
    {
        if (!m_inTransaction)
            return;
        m_inTransaction = false;
        // Without a link there is nothing to end. The flag is still cleared.
        if (!m_link)
            return;
        try {
            run(m_statementSeconds, [](Link& link, Pending&) {
                check(SQLEndTran(SQL_HANDLE_DBC, link.dbc, SQL_ROLLBACK), SQL_HANDLE_DBC, link.dbc,
                      QStringLiteral("ROLLBACK"), link.dbc);
                check(SQLSetConnectAttr(link.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                                        0),
                      SQL_HANDLE_DBC, link.dbc, QStringLiteral("AUTOCOMMIT"), link.dbc);
            });
        } catch (const WarehouseError&) {
            // The server ends a session's open transaction with the session.
            drop();
        }
    }

private:
    // Makes a fresh Link and logs in on a worker thread under the login limit. Without a link, run
    // connects first, and every statement path goes through run.
    void connect()
    {
        if (m_link)
            return;
        auto link = std::make_shared<Link>();
        // The connection timeout is set only when a login limit is set. It uses the statement
        // limit.
        if (m_loginSeconds > 0) {
            SQLSetConnectAttr(link->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(m_loginSeconds)),
                              0);
            SQLSetConnectAttr(link->dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(SQLULEN(m_statementSeconds)), 0);
        }
        // m_link is set before run is called, because run would otherwise call connect again. If
        // the login fails, run drops this Link because it never became connected.
        m_link = link;
        const QString server = m_server, user = m_user, password = m_password;
        // The connection never prompts: a wrong login is an error the user reads.
        const int limit = m_loginSeconds;
        run(limit, [server, user, password, limit](Link& l, Pending&) {
            std::vector<SQLWCHAR> s = toWide(server), u = toWide(user), p = toWide(password);
            const auto started = std::chrono::steady_clock::now();
            const SQLRETURN rc = SQLConnectW(l.dbc, s.data(), SQLSMALLINT(server.size()), u.data(),
                                             SQLSMALLINT(user.size()), p.data(), SQLSMALLINT(password.size()));
            if (!SQL_SUCCEEDED(rc)) {
                Diagnostics d = diagnostics(SQL_HANDLE_DBC, l.dbc);
                if (d.text.isEmpty())
                    d.text = QStringLiteral("Нет соединения с базой склада \"%1\"").arg(server);
                WarehouseError::Kind kind = kindOf(d.state);
                // A driver that keeps the login limit itself words it in its own way.
                if (limit > 0 && std::chrono::steady_clock::now() - started >= std::chrono::seconds(limit))
                    kind = WarehouseError::Kind::TimedOut;
                // A login that was refused is the server's answer, not a lost link.
                else if (kind != WarehouseError::Kind::NoDataSource && kind != WarehouseError::Kind::TimedOut)
                    kind = WarehouseError::Kind::Refused;
                throw WarehouseError(d.text, kind);
            }
            l.connected = true;
            // Each call is committed on its own unless a transaction is asked for.
            check(SQLSetConnectAttr(l.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                  SQL_HANDLE_DBC, l.dbc, QStringLiteral("AUTOCOMMIT"), l.dbc);
        });
    }

    // Releasing this reference frees the handles only when no worker still holds the Link.
    void drop()
    {
        m_link.reset();
        m_inTransaction = false;
    }

    // Runs one piece of driver work on its own thread, waiting for it here up to `seconds`
    // (0: no limit) and asking the wait hook in between. A connection that lost its link or
    // whose call was given up is dropped: the next statement connects again.
    template <class Work>
    QVariantMap run(int seconds, Work work)
    {
        if (!m_link)
            connect();
        // The worker holds its own references to the Link and the Pending, so both outlive a drop
        // or a detach.
        std::shared_ptr<Link> link = m_link;
        auto pending = std::make_shared<Pending>();
        std::thread worker([link, pending, work]() mutable {
            std::exception_ptr error;
            try {
                work(*link, *pending);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(pending->mutex);
            pending->error = error;
            pending->done = true;
            pending->finished.notify_all();
        });

        using Clock = std::chrono::steady_clock;
        // A driver that keeps the limit itself answers first, with its own words.
        const auto deadline = Clock::now() + std::chrono::seconds(seconds) + std::chrono::seconds(1);
        std::optional<WarehouseError::Kind> gaveUp;
        {
            std::unique_lock lock(pending->mutex);
            while (!pending->done) {
                // The wait wakes every 30 ms so the hook is asked often even while the driver is
                // silent.
                pending->finished.wait_for(lock, std::chrono::milliseconds(30));
                if (pending->done)
                    break;
                // The hook runs without the lock, so a worker that finishes meanwhile is not held
                // up.
                lock.unlock();
                const bool keepWaiting = !m_hook || m_hook();
                lock.lock();
                if (pending->done)
                    break;
                if (!keepWaiting) {
                    gaveUp = WarehouseError::Kind::Cancelled;
                    break;
                }
                // The deadline is one second past the limit: 60 s gives up at 61 s. With seconds 0
                // only the hook can end the wait.
                if (seconds > 0 && Clock::now() >= deadline) {
                    gaveUp = WarehouseError::Kind::TimedOut;
                    break;
                }
            }
        }
        if (gaveUp) {
            // The worker cannot be stopped, so it is left to finish on its own. The next call gets
            // a fresh connection because this one is dropped.
            worker.detach();
            // The driver's cancel may itself wait on the silent server: it gets a thread too.
            std::thread([pending] {
                std::lock_guard lock(pending->mutex);
                // The cancel is skipped once the statement is gone or the work has finished.
                if (pending->statement && !pending->done)
                    SQLCancel(pending->statement);
            }).detach();
            drop();
            throw WarehouseError(*gaveUp == WarehouseError::Kind::TimedOut
                                     ? timedOutText(seconds)
                                     : QStringLiteral("Ожидание ответа базы склада прервано"),
                                 *gaveUp);
        }
        // The worker has already set done, so the join returns at once.
        worker.join();
        if (pending->error) {
            try {
                std::rethrow_exception(pending->error);
            } catch (const WarehouseError& e) {
                // A failure whose outcome is unknown, or one before the login succeeded, drops the
                // link so the next call connects again.
                if (e.outcomeUnknown() || !link->connected)
                    drop();
                // A timeout the driver reported gets the program's wording first, with the
                // driver's message below it.
                if (e.kind() == WarehouseError::Kind::TimedOut)
                    throw WarehouseError(timedOutText(seconds) + u'\n' + e.message(), e.kind());
                throw;
            }
        }
        // For execute and the transaction ends the row is empty. selectRow's work filled it.
        return std::move(pending->row);
    }

    static QString timedOutText(int seconds) { return QStringLiteral("База склада не ответила за %1 с").arg(seconds); }

    // Null until the first call connects, and again after each drop.
    std::shared_ptr<Link> m_link;
    bool m_inTransaction = false;
    QString m_server, m_user, m_password;
    int m_loginSeconds = 15;
    int m_statementSeconds = 60;
    WaitHook m_hook;
};

} // namespace

// Returns an unconnected object. Nothing touches the driver until the first call that needs a
// link.
std::unique_ptr<Connection> CreateOdbcConnection()
{
    return std::make_unique<OdbcConnection>();
}

} // namespace zelvo::warehouse
