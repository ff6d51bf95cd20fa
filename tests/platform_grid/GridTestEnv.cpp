/*
 * Builds, once per test process, a database file in a temporary folder with table T_GRID holding
 * GRID_ROWS generated rows, and hands out data sets over it. instance() creates it on first use.
 * Every data set shares its one connection and one transaction. The setup ends with
 * commitRetaining, which keeps that transaction open, so tests can read, write and then undo their
 * writes with rollbackRetaining. dataSet() sets select, modify, insert and delete statements; the
 * modify statement writes only QTY and FLAG, keyed by :OLD_ID.
 */
#include "GridTestEnv.h"

#include "platform/db/Query.h"

#include <QApplication>
#include <QDate>

#include <gtest/gtest.h>

namespace zelvo::gridtest {

GridDb& GridDb::instance()
{
    // Local static: built on the first call and kept until the process exits, so every test in the
    // binary sees the same table.
    static GridDb db;
    return db;
}

GridDb::GridDb()
{
    // A FIREBIRD value already in the environment wins over the build-time ZELVO_FIREBIRD_ROOT.
    if (qEnvironmentVariableIsEmpty("FIREBIRD"))
        qputenv("FIREBIRD", ZELVO_FIREBIRD_ROOT);
    const QString path = m_dir.filePath(QStringLiteral("grid.fdb"));
    db::Database::createDatabase(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    m_db = std::make_unique<db::Database>();
    m_db->setDatabaseName(path);
    m_db->setPassword(QStringLiteral("masterkey"));
    m_db->open();
    m_tr = std::make_unique<db::Transaction>(*m_db);
    m_tr->start();
    db::ExecSQLText(*m_db, *m_tr,
                    QStringLiteral("create table T_GRID (ID integer not null primary key, NAME varchar(60), "
                                   "PRICE numeric(18,2), QTY double precision, D date, FLAG integer, "
                                   "GRP varchar(20))"));
    // The table is created and committed before the transaction starts again for the inserts.
    m_tr->commit();
    m_tr->start();
    db::Query q(*m_db, *m_tr);
    q.setSql(QStringLiteral("insert into T_GRID (ID, NAME, PRICE, QTY, D, FLAG, GRP) "
                            "values (:ID, :NAME, :PRICE, :QTY, :D, :FLAG, :GRP)"));
    q.prepare();
    // One prepared insert is reused for every row. For example, ID 41 gets NAME "Товар 00041",
    // PRICE 0.41, QTY 20.5 and GRP "Группа 1". ID 42 gets QTY NULL, and ID 42 is also a multiple
    // of 7, so FLAG = 1.
    for (int id = 1; id <= GRID_ROWS; ++id) {
        q.setParam(QStringLiteral("ID"), id);
        q.setParam(QStringLiteral("NAME"), QStringLiteral("Товар %1").arg(id, 5, 10, QLatin1Char('0')));
        q.setParam(QStringLiteral("PRICE"), id / 100.0);
        q.setParam(QStringLiteral("QTY"), id % 2 == 0 ? QVariant() : QVariant(id * 0.5));
        q.setParam(QStringLiteral("D"), QDate(2024, 1, 1).addDays(id));
        q.setParam(QStringLiteral("FLAG"), id % 7 == 0 ? 1 : 0);
        q.setParam(QStringLiteral("GRP"), QStringLiteral("Группа %1").arg(id % 10));
        q.exec();
    }
    m_tr->commitRetaining();
}

std::unique_ptr<db::DataSet> GridDb::dataSet(const QString& orderBy)
{
    auto ds = std::make_unique<db::DataSet>(*m_db, *m_tr);
    ds->setComponentName(QStringLiteral("qDataSet"));
    ds->setSelectSql(QStringLiteral("select ID, NAME, PRICE, QTY, D, FLAG, GRP from T_GRID order by ") + orderBy);
    ds->setModifySql(QStringLiteral("update T_GRID set QTY = :QTY, FLAG = :FLAG where ID = :OLD_ID"));
    ds->setInsertSql(QStringLiteral("insert into T_GRID (ID, NAME, PRICE, QTY, D, FLAG, GRP) "
                                    "values (:ID, :NAME, :PRICE, :QTY, :D, :FLAG, :GRP)"));
    ds->setDeleteSql(QStringLiteral("delete from T_GRID where ID = :OLD_ID"));
    return ds;
}

} // namespace zelvo::gridtest
