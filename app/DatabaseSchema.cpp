/*
 * Connects the schema upgrade and backup routines to the program's two ways of reporting: a
 * progress dialog with message boxes, or lines written to the console. PrepareDatabaseSchema runs
 * the check and upgrade, turns each exception kind into its own message and returns false on
 * failure. BackupFromMenu and BackupUnattended both run a verified backup using the folder and
 * keep count read from the configuration file. ProgressWindow creates its dialog only on the first
 * progress report, and every path closes it before a message is shown.
 */
#include "app/DatabaseSchema.h"

#include "app/DataModule.h"
#include "core/BackupSettings.h"
#include "core/CustomMessage.h"
#include "core/IniFile.h"

#include <QApplication>
#include <QDateTime>
#include <QProgressDialog>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace zelvo::app {

namespace {

void PrintLine(FILE* out, const QString& text)
{
    // Each line starts with the local date and time and is flushed at once, so it reaches the
    // terminal or redirected file without waiting for the buffer.
    const QByteArray line =
        (QDateTime::currentDateTime().toString(u"dd.MM.yyyy hh:mm:ss "_s) + text + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), out);
    std::fflush(out);
}

// A progress window that exists only while there is something to show.
class ProgressWindow {
public:
    explicit ProgressWindow(QWidget* parent, const QString& title) : m_parent(parent), m_title(title) {}
    void show(const QString& text, qint64 done, qint64 total)
    {
        // The dialog is created on the first show, so work that reports no progress never opens a
        // window.
        if (!m_dialog) {
            m_dialog = std::make_unique<QProgressDialog>(m_parent);
            m_dialog->setWindowTitle(m_title);
            // Without a cancel button the work cannot be interrupted from the dialog.
            m_dialog->setCancelButton(nullptr);
            m_dialog->setWindowModality(Qt::ApplicationModal);
            m_dialog->setMinimumDuration(0);
            m_dialog->setMinimumWidth(480);
        }
        m_dialog->setLabelText(text);
        // A known total maps onto 0..1000. For example, done 250 of total 2000 gives 125. The
        // product is taken in qint64 before dividing, and a total of 0 or less gives a busy
        // indicator.
        if (total > 0) {
            m_dialog->setRange(0, 1000);
            m_dialog->setValue(int(done * 1000 / total));
        } else {
            m_dialog->setRange(0, 0);
        }
        m_dialog->show();
        // Lets the dialog repaint while the caller's work holds the event loop.
        QApplication::processEvents();
    }
    // Destroying the dialog removes the window; a later show creates a new one.
    void close() { m_dialog.reset(); }

private:
    QWidget* m_parent;
    QString m_title;
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace

schema::BackupPolicy BackupPolicyOf(const core::IniFile& ini)
{
    const core::BackupSettings s = core::ReadBackupSettings(ini);
    return {s.folder, s.keep};
}

bool PrepareDatabaseSchema(const db::ServiceTarget& target, const core::IniFile& ini, const SchemaReport& report)
{
    // The window mode depends on report.line alone. report.error is checked separately in fail, so
    // an error callback can be set either way.
    const bool window = !report.line;
    ProgressWindow progress(nullptr, u"Обновление базы данных"_s);
    auto say = [&](const QString& text, qint64 done, qint64 total) {
        if (!window) {
            // On the console, only the first and last step of counted work are printed. For
            // example, steps 0..100 of 100 print just 0 and 100. Uncounted messages are always
            // printed.
            if (total <= 0 || done == 0 || done == total)
                report.line(total > 0 ? u"%1: %2 из %3"_s.arg(text).arg(done).arg(total) : text);
        } else {
            progress.show(text, done, total);
        }
    };
    auto fail = [&](const QString& message) {
        // The progress window goes before the message so it cannot sit over the error box.
        progress.close();
        if (report.error)
            report.error(message);
        else
            core::ShowCustomMessage(message, {core::btnOk}, core::mkError);
        return false;
    };
    try {
        const schema::UpgradeOutcome outcome = schema::EnsureCurrentSchema(target, BackupPolicyOf(ini), say);
        progress.close();
        // Only a real upgrade is announced, with the old and new schema versions and the backup
        // file. A database already current passes silently.
        if (outcome.upgraded()) {
            const QString done = u"База данных обновлена: версия схемы %1 вместо %2.\nПеред обновлением сделана и "
                                 u"проверена резервная копия:\n%3"_s.arg(outcome.to)
                                     .arg(outcome.from)
                                     .arg(outcome.backupFile);
            if (window)
                core::ShowCustomMessage(done, {core::btnOk}, core::mkMessage);
            else
                report.line(done);
        }
        return true;
    } catch (const schema::SchemaVersionError& e) {
        // The catch clauses run from most to least specific. A version error is shown as it
        // stands, while a backup error or any other failure gets a line saying the database was
        // left unchanged.
        return fail(e.message());
    } catch (const schema::BackupError& e) {
        return fail(u"База данных не обновлена и осталась прежней: резервная копия перед обновлением не "
                    u"удалась.\n"_s +
                    e.message());
    } catch (const std::exception& e) {
        return fail(u"Обновление базы данных не удалось, база данных осталась прежней.\n"_s + ErrorText(e));
    }
}

void BackupFromMenu(TDM& dm, QWidget* parent)
{
    ProgressWindow progress(parent, u"Резервная копия"_s);
    try {
        const schema::BackupResult r =
            schema::MakeVerifiedBackup(schema::TargetOf(dm.IBDatabase), BackupPolicyOf(*dm.IniFile),
                                       [&](const QString& text) { progress.show(text, 0, 0); });
        progress.close();
        core::ShowCustomMessage(u"Резервная копия сделана и проверена восстановлением:\n%1"_s.arg(r.file),
                                {core::btnOk}, core::mkMessage);
    } catch (const std::exception& e) {
        progress.close();
        core::ShowCustomMessage(u"Резервная копия не сделана.\n"_s + ErrorText(e), {core::btnOk}, core::mkError);
    }
}

// Returns a process exit code: 0 on success, 1 after the error is printed to stderr.
int BackupUnattended(TDM& dm)
{
    try {
        const schema::BackupResult r =
            schema::MakeVerifiedBackup(schema::TargetOf(dm.IBDatabase), BackupPolicyOf(*dm.IniFile),
                                       [](const QString& text) { PrintLine(stdout, text); });
        // Reports each earlier backup file that the backup returned as removed.
        for (const QString& old : r.removed)
            PrintLine(stdout, u"Удалена старая копия: "_s + old);
        return 0;
    } catch (const std::exception& e) {
        PrintLine(stderr, u"Резервная копия не сделана.\n"_s + ErrorText(e));
        return 1;
    }
}

} // namespace zelvo::app
