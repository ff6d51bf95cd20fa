#pragma once
// The warehouse system's database as the hand-over of invoices sees it: a login, statements
// with named parameters (":NAME") run one by one, optionally inside one transaction, and a
// single-row read. Sites reach their Oracle warehouse through an ODBC data source; tests put a
// double in its place.
#include "platform/base/Error.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace zelvo::warehouse {

// An exact decimal number as text: digits, an optional leading "-" and an optional "." (never
// a regional separator, never an exponent). Sent as a decimal, so the warehouse stores exactly
// these digits instead of the nearest binary double.
struct Decimal {
    QString text;
    friend bool operator==(const Decimal& a, const Decimal& b) { return a.text == b.text; }
};

// The text of a number with at most `significant` significant digits, in plain positional
// form without trailing zeros: 79.12 -> "79.12", 1.0/3 -> "0.333333333333333", 1e-7 ->
// "0.0000001". Not-a-number and infinities have no decimal form and throw WarehouseError.
QString DecimalText(double value, int significant = 15);

// Values of a statement's named parameters. A null QVariant is sent as NULL. Types sent:
// integers, doubles, Decimal, QString, QDate, QDateTime.
using Params = QList<QPair<QString, QVariant>>;

// A failure of the warehouse connection or of one of its statements, with the driver's text.
class WarehouseError : public Error {
public:
    enum class Kind {
        Refused,        // the warehouse answered with an error
        NoDataSource,   // the data source named in the login is not configured on this computer
        ConnectionLost, // the link to the server broke; the connection was dropped
        TimedOut,       // no answer within the time limit; the connection was dropped
        Cancelled,      // the caller gave up waiting; the connection was dropped
    };
    explicit WarehouseError(const QString& message, Kind kind = Kind::Refused) : Error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    // After these the warehouse may or may not have done the statement's work.
    bool outcomeUnknown() const
    {
        return m_kind == Kind::ConnectionLost || m_kind == Kind::TimedOut || m_kind == Kind::Cancelled;
    }

private:
    Kind m_kind;
};

class Connection {
public:
    virtual ~Connection();

    // The data source, user and password for the next connection. Changing them closes an
    // open connection; the next statement opens it again without asking anybody.
    virtual void setLogin(const QString& server, const QString& user, const QString& password) = 0;
    // Longest waits for a login and for one statement, in seconds; past them the connection is
    // given up and WarehouseError(TimedOut) thrown.
    virtual void setTimeLimits(int loginSeconds, int statementSeconds) = 0;
    // Called on the caller's thread every few hundredths of a second while a statement waits
    // for the warehouse; returning false gives the statement up (WarehouseError(Cancelled)).
    using WaitHook = std::function<bool()>;
    virtual void setWaitHook(WaitHook hook) = 0;

    // Runs one statement (a call or a change). Outside a transaction each is committed on its own.
    virtual void execute(const QString& sql, const Params& params) = 0;
    // The first row of a select by upper-case column names; an empty map when there is none.
    virtual QVariantMap selectRow(const QString& sql, const Params& params) = 0;

    // Starts a transaction: the following statements are kept or undone together. False when
    // the warehouse's driver cannot do transactions; statements then commit one by one.
    virtual bool beginTransaction() = 0;
    virtual void commit() = 0;
    // Undoes the open transaction; a failure to do so drops the connection instead, which the
    // server takes as a rollback.
    virtual void rollback() = 0;
};

// The ODBC implementation: `server` is a data source name of the system's ODBC configuration.
std::unique_ptr<Connection> CreateOdbcConnection();

// The statement text with each named parameter replaced by "?", and the names in the order
// the markers appear (a name used twice appears twice). Quoted text and comments are left alone.
QString PositionalSql(const QString& sql, QStringList* names);

} // namespace zelvo::warehouse

Q_DECLARE_METATYPE(zelvo::warehouse::Decimal)
