/*
 * Builds the "DM" object, which owns three data sets with fixed statements, and publishes it so
 * component paths can reach them. The object keeps the values callback. RefreshIfDataModuleSet
 * recognises one of these sets by its direct parent and asks the callback for current values. It
 * then reopens the set with owner_id and provider_zakaz_type_id bound, which keeps templates from
 * reading values taken at start.
 */
#include "reports/DataModuleSets.h"

#include "platform/db/DataSet.h"
#include "reports/ComponentPaths.h"

namespace zelvo::reports {

namespace {

class DataModuleSets : public QObject {
public:
    DataModuleSets(std::function<DataModuleValues()> v, QObject* parent) : QObject(parent), values(std::move(v)) {}
    std::function<DataModuleValues()> values;
};

db::DataSet* makeSet(QObject* owner, db::Database& database, db::Transaction& transaction, const QString& name,
                     const QString& sql)
{
    // Owned by the DM object, so deleting it deletes the sets. The object name is what findOwned
    // matches on.
    auto* ds = new db::DataSet(database, transaction, owner);
    ds->setObjectName(name);
    ds->setComponentName(name);
    ds->setSelectSql(sql);
    return ds;
}

} // namespace

QObject* PublishDataModuleSets(db::Database& database, db::Transaction& transaction,
                               std::function<DataModuleValues()> values, QObject* parent)
{
    auto* dm = new DataModuleSets(std::move(values), parent);
    dm->setObjectName(QStringLiteral("DM"));
    makeSet(dm, database, transaction, QStringLiteral("qOwner"),
            QStringLiteral("select * from t_partner par where (par.owner_id = :owner_id) and par.partner_id != "
                           ":owner_id order by bit_flag desc"));
    makeSet(dm, database, transaction, QStringLiteral("QproviderName"),
            QStringLiteral("select * from t_partner par where (par.owner_id = :owner_id)"));
    makeSet(
        dm, database, transaction, QStringLiteral("qProviderZakazType"),
        QStringLiteral("select * from t_provider_zakaz_type where provider_zakaz_type_id = :provider_zakaz_type_id"));
    // Published under "DM". Because the published list holds a QPointer, deleting the object makes
    // "DM" paths name nothing.
    PublishInstance(QStringLiteral("DM"), dm);
    return dm;
}

void RefreshIfDataModuleSet(db::DataSet& dataSet)
{
    // Any data set not directly under a DataModuleSets, or one whose callback is empty, is left as
    // it is.
    auto* dm = dynamic_cast<DataModuleSets*>(dataSet.parent());
    if (!dm || !dm->values)
        return;
    const DataModuleValues v = dm->values();
    // The set is closed before the parameters change so that the reopen uses them. Parameter names
    // compare without regard to case, and other parameters keep their values.
    dataSet.close();
    for (const QString& p : dataSet.paramNames()) {
        if (p.compare(QStringLiteral("owner_id"), Qt::CaseInsensitive) == 0)
            dataSet.setParam(p, v.providerId);
        else if (p.compare(QStringLiteral("provider_zakaz_type_id"), Qt::CaseInsensitive) == 0)
            dataSet.setParam(p, v.zakazTypeId);
    }
    dataSet.open();
}

} // namespace zelvo::reports
