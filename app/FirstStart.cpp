/*
 * Offers to create a demonstration database on a first start and builds it. If the user agrees, it
 * creates the file and fills it with 5000 demo lines in one transaction while a progress window is
 * shown. It then returns the file's path. On failure it deletes the file, shows the error and
 * returns an empty path, so chooseDatabase goes on to the file dialog.
 */
#include "app/FirstStart.h"

#include "core/CustomMessage.h"
#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "platform/db/Database.h"
#include "platform/db/DbErrorText.h"
#include "platform/db/Transaction.h"
#include "schema/DemoData.h"
#include "schema/Schema.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>

#include <exception>

namespace zelvo::app {

namespace {
constexpr int kDemoLines = 5000;
}

QString DemoDatabasePath()
{
    return core::ProgramFile(QStringLiteral("zelvo-demo.fdb"));
}

QString OfferDemoDatabase()
{
    const QString path = DemoDatabasePath();
    // The offer is made only when the program folder has neither the demonstration file nor any
    // .fdb or .gdb file; otherwise it returns empty without asking.
    if (QFile::exists(path) ||
        !QDir(core::ProgramDir()).entryList({QStringLiteral("*.fdb"), QStringLiteral("*.gdb")}, QDir::Files).isEmpty())
        return {};
    const int answer = core::ShowCustomMessage(
        QStringLiteral("База данных ещё не выбрана.\nСоздать демонстрационную базу данных с примерами прайс-листов, "
                       "заявок и накладных?\n\n«Нет» — выбрать файл базы данных."),
        {core::btnYes, core::btnNo}, core::mkConfirmation);
    // "No" returns empty, so the caller opens the file dialog instead.
    if (answer != core::mrYes)
        return {};

    // The exception is held here so the error can be shown after the scope below has destroyed the
    // progress dialog.
    std::exception_ptr failure;
    {
        // The empty button text gives no cancel button; the range counts demo lines.
        QProgressDialog progress(QStringLiteral("Создание демонстрационной базы данных..."), QString(), 0, kDemoLines);
        progress.setWindowTitle(core::ApplicationTitle());
        progress.setMinimumDuration(0);
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setValue(0);
        try {
            schema::CreateDatabase(path);
            db::Database database;
            database.setDatabaseName(path);
            database.open();
            {
                db::Transaction tr(database);
                schema::FillDemoData(database, tr, kDemoLines, [&progress](int done, int) {
                    // The dialog is updated every 100 lines, not every line, so repainting does
                    // not slow the fill.
                    if (done % 100 == 0) {
                        progress.setValue(done);
                        QApplication::processEvents();
                    }
                });
                // The commit runs only after all lines are filled.
                tr.commit();
            }
            database.close();
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
    }
    // The progress window is gone before anything is said: one still there
    // would come up over the error box (its delayed show fires inside the
    // box's loop), stuck where it was, and look like a hung program.
    if (failure) {
        // Half a demonstration database would only fail later in stranger ways.
        QFile::remove(path);
        try {
            // The held exception is rethrown to choose the message by type: a DbError is formatted
            // by DbErrorText, and any other exception uses what().
            std::rethrow_exception(failure);
        } catch (const db::DbError& e) {
            core::ShowErrorBox(QStringLiteral("Не удалось создать демонстрационную базу данных «%1».\n\n").arg(path) +
                               db::DbErrorText(e));
        } catch (const std::exception& e) {
            core::ShowErrorBox(QStringLiteral("Не удалось создать демонстрационную базу данных «%1».\n\n").arg(path) +
                               QString::fromUtf8(e.what()));
        }
        return {};
    }
    return path;
}

} // namespace zelvo::app
