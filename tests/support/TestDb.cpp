/*
 * Builds one template database per demo data size and gives each TestDb its own copy, with an open
 * connection and a started transaction. TemplateDatabase caches paths in a static map, so schema
 * creation and demo filling run once per size per test binary. TestDb copies that file into its
 * own temporary folder, and close rolls back open work before closing the connection.
 */
#include "tests/support/TestDb.h"

#include "platform/db/FirebirdEnv.h"
#include "schema/DemoData.h"
#include "schema/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <stdexcept>

namespace zelvo::test {

namespace {
QTemporaryDir& templateDir()
{
    // A function-local static, so the folder lives until the program ends and every template
    // shares it.
    static QTemporaryDir dir;
    return dir;
}
} // namespace

QString TemplateDatabase(int demoLines)
{
    static QMap<int, QString> made;
    if (auto it = made.find(demoLines); it != made.end())
        return *it;
    db::EnsureFirebirdRoot(QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                        : QStringLiteral(ZELVO_FIREBIRD_ROOT));
    const QString path =
        templateDir().filePath(QStringLiteral("template_%1.fdb").arg(demoLines < 0 ? 0 : demoLines + 1));
    schema::CreateDatabase(path);
    // Tests commit often; waiting for the disk on each commit only makes them slow.
    QProcess::execute(QStringLiteral("gfix"), {QStringLiteral("-write"), QStringLiteral("async"), path});
    if (demoLines >= 0) {
        db::Database database;
        database.setDatabaseName(path);
        database.open();
        {
            db::Transaction tr(database);
            schema::FillDemoData(database, tr, demoLines);
            tr.commit();
        }
        database.close();
    }
    made.insert(demoLines, path);
    return path;
}

TestDb::TestDb(int demoLines)
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    m_path = m_dir.filePath(QStringLiteral("test.fdb"));
    if (!QFile::copy(TemplateDatabase(demoLines), m_path))
        throw std::runtime_error("cannot copy the template database");
    // Set explicitly on the copy rather than left as copied from the template file.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    m_db = std::make_unique<db::Database>();
    m_db->setDatabaseName(m_path);
    m_db->setUser(QStringLiteral("SYSDBA"));
    m_db->setPassword(QStringLiteral("masterkey"));
    m_db->open();
    m_tr = std::make_unique<db::Transaction>(*m_db);
    m_tr->start();
}

TestDb::~TestDb()
{
    close();
}

void TestDb::close()
{
    if (m_tr && m_tr->isActive()) {
        // Rollback errors are swallowed so close still works after the database went away, and the
        // destructor never throws.
        try {
            m_tr->rollback();
        } catch (...) {
        }
    }
    // The transaction is released before the connection it was made on is closed.
    m_tr.reset();
    if (m_db)
        m_db->close();
}

} // namespace zelvo::test
