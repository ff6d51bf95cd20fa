#include "platform/warehouse/Warehouse.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <vector>

namespace zelvo::warehouse {

Connection::~Connection() = default;

QString PositionalSql(const QString& sql, QStringList* names)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; };
    while (i < n) {
        const QChar c = sql.at(i);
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
        if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += sql.mid(i, stop - i);
            i = stop;
            continue;
        }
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

// Every diagnostic record of a handle, one per line, the way the driver words it.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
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
        const qsizetype chars = qMin<qsizetype>(len, qsizetype(std::size(text)) - 1);
        lines << fromWide(text, chars).trimmed();
    }
    return lines.join(u'\n');
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const QString& what)
{
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return;
    QString text = handle ? diagnostics(type, handle) : QString();
    if (text.isEmpty())
        text = QStringLiteral("%1: ошибка ODBC %2").arg(what).arg(rc);
    throw WarehouseError(text);
}

// A bound parameter's value, kept alive until the statement has run.
struct Bound {
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT digits = 0;
    SQLLEN indicator = 0;
    std::vector<SQLWCHAR> text;
    SQLBIGINT integer = 0;
    SQLDOUBLE real = 0;
    SQL_DATE_STRUCT date{};
    SQL_TIMESTAMP_STRUCT stamp{};
};

void setValue(Bound& b, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        b.cType = SQL_C_WCHAR;
        b.sqlType = SQL_WVARCHAR;
        b.indicator = SQL_NULL_DATA;
        b.text.assign(1, 0);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::ULongLong:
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
        b.columnSize = SQLULEN(qMax<qsizetype>(s.size(), 1));
        b.indicator = SQLLEN(s.size()) * SQLLEN(sizeof(SQLWCHAR));
        return;
    }
    }
}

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
    default:
        return b.text.data();
    }
}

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
    default:
        return SQLLEN(b.text.size() * sizeof(SQLWCHAR));
    }
}

class OdbcConnection final : public Connection {
public:
    OdbcConnection()
    {
        check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env), SQL_HANDLE_ENV, nullptr, QStringLiteral("ODBC"));
        check(SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, m_env, QStringLiteral("ODBC"));
    }
    ~OdbcConnection() override
    {
        disconnect();
        if (m_env)
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }

    void setLogin(const QString& server, const QString& user, const QString& password) override
    {
        if (server == m_server && user == m_user && password == m_password)
            return;
        disconnect();
        m_server = server;
        m_user = user;
        m_password = password;
    }

    void execute(const QString& sql, const Params& params) override { Statement st(*this, sql, params); }

    QVariantMap selectRow(const QString& sql, const Params& params) override
    {
        Statement st(*this, sql, params);
        QVariantMap row;
        SQLSMALLINT columns = 0;
        check(SQLNumResultCols(st.handle, &columns), SQL_HANDLE_STMT, st.handle, sql);
        if (columns == 0)
            return row;
        const SQLRETURN rc = SQLFetch(st.handle);
        if (rc == SQL_NO_DATA)
            return row;
        check(rc, SQL_HANDLE_STMT, st.handle, sql);
        for (SQLUSMALLINT col = 1; col <= SQLUSMALLINT(columns); ++col) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            check(SQLDescribeColW(st.handle, col, name, SQLSMALLINT(std::size(name)), &nameLen, &type, &size, &digits,
                                  &nullable),
                  SQL_HANDLE_STMT, st.handle, sql);
            const QString key = fromWide(name, qMin<qsizetype>(nameLen, 255)).toUpper();
            row.insert(key, readColumn(st.handle, col, type, sql));
        }
        return row;
    }

private:
    struct Statement {
        Statement(OdbcConnection& c, const QString& sql, const Params& params)
        {
            c.connect();
            check(SQLAllocHandle(SQL_HANDLE_STMT, c.m_dbc, &handle), SQL_HANDLE_DBC, c.m_dbc, sql);
            QStringList names;
            const QString text = PositionalSql(sql, &names);
            bound.resize(size_t(names.size()));
            for (qsizetype i = 0; i < names.size(); ++i) {
                const QVariant* value = nullptr;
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
                      SQL_HANDLE_STMT, handle, sql);
            }
            std::vector<SQLWCHAR> w = toWide(text);
            check(SQLExecDirectW(handle, w.data(), SQLINTEGER(text.size())), SQL_HANDLE_STMT, handle, sql);
        }
        ~Statement()
        {
            if (handle)
                SQLFreeHandle(SQL_HANDLE_STMT, handle);
        }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        SQLHSTMT handle = nullptr;
        std::vector<Bound> bound;
    };

    static QVariant readColumn(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT type, const QString& sql)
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
            SQLWCHAR buf[512];
            for (;;) {
                const SQLRETURN rc = SQLGetData(h, col, SQL_C_WCHAR, buf, sizeof(buf), &ind);
                if (rc == SQL_NO_DATA)
                    break;
                check(rc, SQL_HANDLE_STMT, h, sql);
                if (ind == SQL_NULL_DATA)
                    return QVariant();
                const qsizetype capacity = qsizetype(std::size(buf)) - 1;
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

    void connect()
    {
        if (m_dbc)
            return;
        SQLHDBC dbc = nullptr;
        check(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &dbc), SQL_HANDLE_ENV, m_env, QStringLiteral("ODBC"));
        // The connection never prompts: a wrong login is an error the user reads.
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
        std::vector<SQLWCHAR> server = toWide(m_server), user = toWide(m_user), password = toWide(m_password);
        const SQLRETURN rc = SQLConnectW(dbc, server.data(), SQLSMALLINT(m_server.size()), user.data(),
                                         SQLSMALLINT(m_user.size()), password.data(), SQLSMALLINT(m_password.size()));
        if (!SQL_SUCCEEDED(rc)) {
            QString text = diagnostics(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            if (text.isEmpty())
                text = QStringLiteral("Нет соединения с базой склада \"%1\"").arg(m_server);
            throw WarehouseError(text);
        }
        // Each call is committed on its own, as the warehouse expects.
        const SQLRETURN ac =
            SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        if (!SQL_SUCCEEDED(ac)) {
            const QString text = diagnostics(SQL_HANDLE_DBC, dbc);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            throw WarehouseError(text);
        }
        m_dbc = dbc;
    }

    void disconnect()
    {
        if (!m_dbc)
            return;
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        m_dbc = nullptr;
    }

    SQLHENV m_env = nullptr;
    SQLHDBC m_dbc = nullptr;
    QString m_server, m_user, m_password;
};

} // namespace

std::unique_ptr<Connection> CreateOdbcConnection()
{
    return std::make_unique<OdbcConnection>();
}

} // namespace zelvo::warehouse
