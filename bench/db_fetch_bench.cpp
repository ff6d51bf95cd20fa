// Loads N price-like rows with a prepared insert, then opens a data set over
// them: time to the first row, time to fetch everything, resident memory.
// Usage: db_fetch_bench [rows]   (FIREBIRD must point at the project's root)
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace zelvo::db;

static long long rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    return 0;
}

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 200000;
    // The directory is declared outside the try block, so the database objects inside it are
    // destroyed before the directory and its file are removed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.fdb"));
    try {
        Database::createDatabase(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        Database db;
        db.setDatabaseName(path);
        db.open();
        Transaction tr(db);
        tr.start();
        QString cols, names, params;
        // Each pass appends the same index to all three strings, so columns, names and parameters
        // stay aligned; for i = 0 they gain ", s0 varchar(80), n0 numeric(18,2)", ", s0, n0" and
        // ", :s0, :n0".
        for (int i = 0; i < 8; ++i) {
            cols += QStringLiteral(", s%1 varchar(80), n%1 numeric(18,2)").arg(i);
            names += QStringLiteral(", s%1, n%1").arg(i);
            params += QStringLiteral(", :s%1, :n%1").arg(i);
        }
        ExecSQLText(db, tr,
                    QStringLiteral("create table t_bench (id integer not null primary key, partner_id integer,"
                                   " d date%1)")
                        .arg(cols));
        // The new table is committed before any rows go into it, and the timed inserts run in a
        // fresh transaction.
        tr.commit();
        tr.start();

        QElapsedTimer t;
        t.start();
        Query ins(db, tr);
        ins.setSql(
            QStringLiteral("insert into t_bench (id, partner_id, d%1) values (:id, :p, :d%2)").arg(names, params));
        // Prepared once; each row only rebinds parameters.
        ins.prepare();
        for (int r = 0; r < rows; ++r) {
            ins.setParam(QStringLiteral("id"), r);
            ins.setParam(QStringLiteral("p"), r % 10);
            ins.setParam(QStringLiteral("d"), QDate(2024, 1, 1).addDays(r % 365));
            for (int i = 0; i < 8; ++i) {
                ins.setParam(QStringLiteral("s%1").arg(i),
                             QStringLiteral("Наименование препарата %1 / %2").arg(r).arg(i));
                // Values repeat every 1000 rows; row 1234 gives 234 / 7.0, about 33.43.
                ins.setParam(QStringLiteral("n%1").arg(i), (r % 1000) / 7.0);
            }
            ins.exec();
        }
        // Retaining the commit keeps the same transaction usable for the data set that reads the
        // rows back.
        tr.commitRetaining();
        const double insertSec = double(t.elapsed()) / 1000.0;
        std::printf("insert: %d rows in %.2f s (%.0f rows/s)\n", rows, insertSec, rows / insertSec);

        // Taken before the data set exists, so the later difference is what the fetched rows cost.
        const long long before = rssMb();
        DataSet ds(db, tr);
        ds.setSelectSql(QStringLiteral("select * from t_bench order by id"));
        t.restart();
        ds.open();
        // The time until open returns is the time to the first row; fetchAll is timed separately.
        std::printf("first row: %.1f ms\n", double(t.nsecsElapsed()) / 1e6);
        t.restart();
        ds.fetchAll();
        std::printf("fetch all: %d rows in %.2f s; RSS %lld MB (rows took %lld MB)\n", ds.rowCount(),
                    double(t.elapsed()) / 1000.0, rssMb(), rssMb() - before);
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
