#pragma once
// The warehouse system's database as the hand-over of invoices sees it: a login, statements
// with named parameters (":NAME") run one by one with the connection's automatic commit, and a
// single-row read. Sites reach their Oracle warehouse through an ODBC data source; tests put a
// double in its place.
#include "platform/base/Error.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace zelvo::warehouse {

// Values of a statement's named parameters. A null QVariant is sent as NULL. Types sent:
// integers, doubles, QString, QDate, QDateTime.
using Params = QList<QPair<QString, QVariant>>;

// A failure of the warehouse connection or of one of its statements, with the driver's text.
class WarehouseError : public Error {
public:
    using Error::Error;
};

class Connection {
public:
    virtual ~Connection();

    // The data source, user and password for the next connection. Changing them closes an
    // open connection; the next statement opens it again without asking anybody.
    virtual void setLogin(const QString& server, const QString& user, const QString& password) = 0;
    // Runs one statement (a call or a change); each is committed on its own.
    virtual void execute(const QString& sql, const Params& params) = 0;
    // The first row of a select by upper-case column names; an empty map when there is none.
    virtual QVariantMap selectRow(const QString& sql, const Params& params) = 0;
};

// The ODBC implementation: `server` is a data source name of the system's ODBC configuration.
std::unique_ptr<Connection> CreateOdbcConnection();

// The statement text with each named parameter replaced by "?", and the names in the order
// the markers appear (a name used twice appears twice). Quoted text and comments are left alone.
QString PositionalSql(const QString& sql, QStringList* names);

} // namespace zelvo::warehouse
