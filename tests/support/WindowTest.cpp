#include "tests/support/WindowTest.h"

#include "browse/Context.h"
#include "browse/Hooks.h"
#include "core/CustomMessage.h"
#include "core/Paths.h"
#include "platform/db/Query.h"

#include <QSettings>
#include <QStandardPaths>

namespace zelvo::test {

void WindowTest::SetUp()
{
    dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir->isValid());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->filePath(QStringLiteral("settings")));
    core::SetProgramDirForTests(dir->path());
    dialogs::resetAnswers();
    if (fallbackAnswer)
        dialogs::setFallbackAnswer(fallbackAnswer);
    t = std::make_unique<TestDb>(demoLines);
    if (withSession)
        dm = std::make_unique<TestSession>(t->path());
    browse::Context ctx;
    ctx.database = &database();
    ctx.transaction = &transaction();
    browse::SetContext(ctx);
    if (sharedEditors)
        browse::InstallSharedEditors();
}

void WindowTest::TearDown()
{
    browse::SetContext({});
    dm.reset();
    t.reset();
    core::SetProgramDirForTests(QString());
    dialogs::resetAnswers();
}

db::Database& WindowTest::database()
{
    return dm ? dm->IBDatabase : t->db();
}

db::Transaction& WindowTest::transaction()
{
    return dm ? dm->IBTransaction : t->tr();
}

QVariant WindowTest::value(const QString& sql)
{
    return db::SelectValue(database(), transaction(), sql);
}

QVariant WindowTest::committed(const QString& sql)
{
    db::Transaction tr(t->db());
    const QVariant v = db::SelectValue(t->db(), tr, sql);
    tr.commit();
    return v;
}

void WindowTest::exec(const QString& sql)
{
    db::ExecSQLText(database(), transaction(), sql);
}

} // namespace zelvo::test
