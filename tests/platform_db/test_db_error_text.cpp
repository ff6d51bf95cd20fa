// Database failures as the pharmacist reads them: a Russian sentence naming
// the field by its title, then the engine's text. Every case is a real
// failure of a real database.
#include "platform/db/DbErrorText.h"
#include "platform/db/Query.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace zelvo;

namespace {

// Runs the work and returns the DbError it throws, or nullopt when it completes; exceptions of any
// other type pass through to the test.
std::optional<db::DbError> FailureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const db::DbError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(DbErrorText, CommonFailuresGetARussianSentenceBeforeTheEnginesText)
{
    test::TestDb t;
    // Defers the statement so FailureOf can run it inside its try block; the SQL is captured by
    // value, but the database and transaction are captured by reference, so the lambdas must run
    // while t still exists.
    const auto exec = [&t](db::Database& d, db::Transaction& tr, const QString& sql) {
        return [&d, &tr, sql] { db::ExecSQLText(d, tr, sql); };
    };
    // Only PARTNER_NAME has a title here; every other column gets an empty string.
    const db::ColumnTitle titles = [](const QString& column) {
        return column == QLatin1String("PARTNER_NAME") ? QStringLiteral("Наименование") : QString();
    };
    db::ExecSQLText(
        t.db(), t.tr(),
        QStringLiteral("insert into T_PARTNER (PARTNER_ID, PARTNER_NAME, OWNER_ID) values (77, 'Аптека', 77)"));
    // Commits row 77 so the second connection can see and lock it, while t.tr() stays usable for
    // the cases below.
    t.tr().commitRetaining();

    // A second workstation on the same file holding the row.
    db::Database other;
    other.setDatabaseName(t.path());
    other.open();
    db::Transaction otherTr(other);
    otherTr.start();
    // This update stays uncommitted until the final rollback, so otherTr keeps row 77 locked and
    // the delete case below conflicts.
    db::ExecSQLText(other, otherTr,
                    QStringLiteral("update T_PARTNER set PARTNER_NAME = 'Занято' where PARTNER_ID = 77"));

    struct Case {
        const char* what;
        std::optional<db::DbError> error;
        db::DbFailure kind;
        QString sentence; // empty: the engine's text alone
    };
    // Each failure is produced here, in order, while the array is built: a row 78 insert without
    // PARTNER_NAME, a 201-character name, the delete of the locked row, and an unknown table.
    const Case cases[] = {
        {"required field left empty",
         FailureOf(
             exec(t.db(), t.tr(), QStringLiteral("insert into T_PARTNER (PARTNER_ID, OWNER_ID) values (78, 77)"))),
         db::DbFailure::RequiredFieldEmpty, QStringLiteral("Не заполнено обязательное поле «Наименование».")},
        {"text longer than its column",
         FailureOf(exec(t.db(), t.tr(),
                        QStringLiteral("update T_PARTNER set PARTNER_NAME = '%1' where PARTNER_ID = 77")
                            .arg(QString(201, QLatin1Char('x'))))),
         db::DbFailure::ValueTooLong, QStringLiteral("Введённый текст длиннее, чем помещается в поле базы данных.")},
        {"row held by another workstation",
         FailureOf(exec(t.db(), t.tr(), QStringLiteral("delete from T_PARTNER where PARTNER_ID = 77"))),
         db::DbFailure::Conflict,
         QStringLiteral("Эти данные сейчас изменяет другое рабочее место. Изменения не сохранены: "
                        "повторите действие через несколько секунд.")},
        {"anything else", FailureOf(exec(t.db(), t.tr(), QStringLiteral("select nonsense from nowhere"))),
         db::DbFailure::Other, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // ASSERT returns from the whole test, so a statement that succeeds also skips the
        // remaining cases and the untitled check.
        ASSERT_TRUE(c.error.has_value()) << "the statement went through";
        EXPECT_EQ(db::ClassifyDbError(*c.error), c.kind) << c.error->message().toStdString();
        const QString shown = db::DbErrorText(*c.error, titles);
        // For the required-field case the expected text is "Не заполнено обязательное поле
        // «Наименование»." followed by a blank line and the engine's own message.
        EXPECT_EQ(shown,
                  c.sentence.isEmpty() ? c.error->message() : c.sentence + QStringLiteral("\n\n") + c.error->message());
    }
    // Without titles the column keeps its own name.
    EXPECT_TRUE(
        db::DbErrorText(*cases[0].error).startsWith(QStringLiteral("Не заполнено обязательное поле «PARTNER_NAME».")));
    // Releases the row lock held by the second workstation.
    otherTr.rollback();
}

} // namespace
