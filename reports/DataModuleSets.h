#pragma once

// The data module's queries that templates name ("DM.qOwner", "DM.qProviderZakazType",
// "DM.QproviderName"). The data module reads them once at start and closes them; a template gets
// them opened afresh with the program's current values (owner, order type) when it reads them.

#include <QObject>

#include <functional>

namespace zelvo::db {
class Database;
class DataSet;
class Transaction;
} // namespace zelvo::db

namespace zelvo::reports {

struct DataModuleValues {
    int providerId = 0;  // the owner's code
    int zakazTypeId = 0; // the current order type
};

// Creates the data sets under an object published as "DM"; values() is asked each time a
// template reads one. The object lives until the returned pointer is deleted (parent it).
QObject* PublishDataModuleSets(db::Database& database, db::Transaction& transaction,
                               std::function<DataModuleValues()> values, QObject* parent = nullptr);

// Before a template reads a data set: the data module's get the current values and are reopened.
void RefreshIfDataModuleSet(db::DataSet& dataSet);

} // namespace zelvo::reports
