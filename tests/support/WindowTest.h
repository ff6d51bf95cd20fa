#pragma once
// What every window test sets up the same way: a temporary program folder and settings store,
// the message dialogs' answer queue emptied, a fresh database with demo data, the program's
// session on it and the list windows' context with their shared editors.
//
//   class PriceWindow : public test::WindowTest {
//   protected:
//       void SetUp() override
//       {
//           WindowTest::SetUp();
//           ... what this window's tests add ...
//       }
//   };
//
// A fixture changes the defaults below in its constructor.
#include "platform/db/Database.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestSession.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

class QWidget;

namespace zelvo::test {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // What the windows' connection sees, its uncommitted work included.
    QVariant value(const QString& sql);
    // What another workstation sees: only what was committed.
    QVariant committed(const QString& sql);
    // A statement on the windows' connection, not committed.
    void exec(const QString& sql);

    // --- defaults a fixture may change in its constructor ---
    int demoLines = 300;
    // Without a session the windows work on the test database's own connection.
    bool withSession = true;
    bool sharedEditors = true;
    // The answer to a message nobody queued one for (none: such a message fails the test).
    std::optional<int> fallbackAnswer;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestDb> t;
    std::unique_ptr<TestSession> dm;

private:
    db::Database& database();
    db::Transaction& transaction();
};

// The keys bound to more than one action or shortcut of a window, its MDI frame's menu included,
// each with the names of what shares it: Qt runs none of them on such a key. Empty when every
// key has one owner.
QStringList ShortcutsBoundTwice(QWidget* window);

} // namespace zelvo::test
