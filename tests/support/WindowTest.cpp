/*
 * Fixture setup for window tests, and a check for keys bound to more than one action or shortcut.
 * SetUp moves the program folder and settings into a fresh temporary folder, resets dialog
 * answers, makes the test database and optionally a session on it, then installs the list windows'
 * context on whichever connection is in use. TearDown undoes this in reverse order.
 */
#include "tests/support/WindowTest.h"

#include "browse/Context.h"
#include "browse/Hooks.h"
#include "core/CustomMessage.h"
#include "core/Paths.h"
#include "platform/db/Query.h"

#include <QAction>
#include <QMap>
#include <QMdiSubWindow>
#include <QSet>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>

namespace zelvo::test {

void WindowTest::SetUp()
{
    dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir->isValid());
    QStandardPaths::setTestModeEnabled(true);
    // Settings written by the windows go into the temporary folder instead of the user's store.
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
    // The context goes first, since it points into the session or database reset next.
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
    // A fresh transaction on the test database's connection, committed right after the read.
    db::Transaction tr(t->db());
    const QVariant v = db::SelectValue(t->db(), tr, sql);
    tr.commit();
    return v;
}

void WindowTest::exec(const QString& sql)
{
    db::ExecSQLText(database(), transaction(), sql);
}

QStringList ShortcutsBoundTwice(QWidget* window)
{
    QWidget* top = window;
    // Inside an MDI area the search starts from the frame, which also holds the frame menu's
    // actions.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        top = frame;
    QMap<QString, QStringList> owners;
    QSet<QObject*> seen;
    auto add = [&](QObject* owner, const QList<QKeySequence>& keys) {
        // Each owner counts once even if several lists below contain it, and its repeated keys
        // count once, so only distinct owners sharing a key are reported.
        if (seen.contains(owner))
            return;
        seen.insert(owner);
        QSet<QString> once;
        for (const QKeySequence& key : keys) {
            const QString text = key.toString(QKeySequence::PortableText);
            if (!text.isEmpty() && !once.contains(text)) {
                once.insert(text);
                const QString name = owner->objectName().isEmpty()
                                         ? QString::fromLatin1(owner->metaObject()->className())
                                         : owner->objectName();
                // Actions with text are named as name "text"; otherwise the object name is used,
                // or the class name when that is empty.
                owners[text] << (qobject_cast<QAction*>(owner) && !static_cast<QAction*>(owner)->text().isEmpty()
                                     ? name + QStringLiteral(" \"") + static_cast<QAction*>(owner)->text() +
                                           QLatin1Char('"')
                                     : name);
            }
        }
    };
    QList<QAction*> actions = top->findChildren<QAction*>();
    // findChildren misses actions that were added without being children, so the frame's and the
    // window's own action lists are added too.
    actions += top->actions();
    actions += window->actions();
    for (QAction* a : std::as_const(actions))
        add(a, a->shortcuts());
    for (QShortcut* s : top->findChildren<QShortcut*>())
        add(s, s->keys());
    QStringList twice;
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        if (it->size() > 1)
            twice << it.key() + QStringLiteral(": ") + it->join(QStringLiteral(", "));
    return twice;
}

} // namespace zelvo::test
