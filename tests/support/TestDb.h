#pragma once
// A fresh database built from the schema, in a temporary folder, for one test.
// The schema is applied once per test binary into a template file; each test
// gets a copy of it, so tests stay independent and fast.
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "tests/support/QtPrinters.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zelvo::test {

class TestDb {
public:
    // demoLines < 0: schema only; otherwise demo data with that many price lines.
    explicit TestDb(int demoLines = -1);
    ~TestDb();

    QString path() const { return m_path; }
    QString dir() const { return m_dir.path(); }
    db::Database& db() { return *m_db; }
    db::Transaction& tr() { return *m_tr; }
    // Detaches (e.g. to test what happens when the database goes away).
    void close();

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<db::Transaction> m_tr;
};

// Path of the template database file (created on first use).
QString TemplateDatabase(int demoLines = -1);

} // namespace zelvo::test
