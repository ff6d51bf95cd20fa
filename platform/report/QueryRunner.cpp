/*
 * Runs a template's own queries over a separate read-only attachment and waits for them without
 * freezing the windows. QueryConnection attaches with the template login inside a read-only
 * transaction, and its cancel() may come from any thread, guarded by a mutex and an open flag. On
 * the QApplication thread, BlockingRunner keeps one worker thread that takes tasks one at a time
 * through a mutex and condition variable. run() hands a task over, waits up to 50 ms, then runs an
 * event loop and, after the delay, shows a progress window whose cancel calls the callback.
 * Whatever the task throws is rethrown from run().
 */
#include "platform/report/QueryRunner.h"

#include "platform/report/Report.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace zelvo::report {

namespace {

// "host:path" or "host/port:path" names a server; a plain path the embedded engine.
bool isServerName(const QString& name)
{
    // An absolute path such as "/data/base.fdb" is local even though it may contain ':'.
    return name.contains(QLatin1Char(':')) && !QFileInfo(name).isAbsolute();
}

} // namespace

QueryConnection::QueryConnection(const QString& databaseName, const QueryLogin& login) : m_login(login)
{
    m_db.setDatabaseName(databaseName);
    m_db.setUser(login.user);
    m_db.setPassword(login.password);
    // The transaction is bound to m_db before the attachment exists; open() attaches later,
    // possibly on another thread.
    m_tr = std::make_unique<db::Transaction>(m_db);
    m_tr->setReadOnly(true);
}

void QueryConnection::open()
{
    // Checked before any attempt to attach, so an empty user gets its own message.
    if (m_login.user.isEmpty())
        throw ReportError(QStringLiteral("Запросы шаблона не могут выполниться: не задан пользователь базы данных "
                                         "для запросов отчетов."));
    try {
        m_db.open();
    } catch (const db::DbError& e) {
        QString text = QStringLiteral("Запросы шаблона не могут выполниться: база данных не приняла подключение "
                                      "пользователя %1.")
                           .arg(m_login.user);
        // The hint is added only for server names.
        if (isServerName(m_db.databaseName()) && !m_login.hint.isEmpty())
            text += QLatin1Char(' ') + m_login.hint;
        throw ReportError(text + QLatin1Char('\n') + e.message());
    }
    // m_open becomes true only after a successful attach, so cancel() never reaches a database
    // that is not attached.
    std::lock_guard lock(m_cancelMutex);
    m_open = true;
}

QueryConnection::~QueryConnection()
{
    {
        // m_open is cleared first, so a cancel() from another thread cannot touch the database
        // while it is being closed.
        std::lock_guard lock(m_cancelMutex);
        m_open = false;
    }
    if (m_tr && m_tr->isActive()) {
        try {
            m_tr->rollback();
        } catch (...) {
            // Detaching below ends it anyway.
        }
    }
    m_tr.reset();
    m_db.close();
}

void QueryConnection::cancel()
{
    std::lock_guard lock(m_cancelMutex);
    if (m_open)
        m_db.cancelOperation();
}

BlockingRunner::BlockingRunner(std::function<void()> onCancel, int progressDelayMs)
    : m_onCancel(std::move(onCancel)), m_delayMs(std::max(0, progressDelayMs))
{
    m_clock.start();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // A worker thread exists only on the user-interface thread of a QApplication; otherwise run()
    // calls the work inline.
    m_useWorker = app && QThread::currentThread() == app->thread();
    if (m_useWorker)
        m_worker = std::thread([this] { workerLoop(); });
}

BlockingRunner::~BlockingRunner()
{
    if (m_worker.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_worker.join();
    }
}

void BlockingRunner::workerLoop()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        // Wakes for quit or for a task not yet done; the predicate makes spurious wakeups
        // harmless.
        m_cv.wait(lock, [this] { return m_quit || (m_task && !m_taskDone); });
        if (m_quit)
            return;
        // Points at run()'s argument. It stays alive because run() does not return before
        // m_taskDone is set.
        const std::function<void()>* task = m_task;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*task)();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        // The exception is stored so that run() can rethrow it on the calling thread.
        m_error = error;
        m_taskDone = true;
        m_cv.notify_all();
    }
}

void BlockingRunner::run(const std::function<void()>& work)
{
    if (!m_useWorker) {
        work();
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        m_task = &work;
        m_taskDone = false;
        m_error = nullptr;
        m_cv.notify_all();
        // Most calls end at once: no event loop, so nothing else in the program runs meanwhile.
        m_cv.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_taskDone; });
    }
    bool done = false;
    {
        std::lock_guard lock(m_mutex);
        done = m_taskDone;
    }
    // Still running after 50 ms: from here on the event loop keeps windows painted and may show
    // the progress window.
    if (!done)
        waitWithEvents();
    std::exception_ptr error;
    {
        std::lock_guard lock(m_mutex);
        // m_taskDone stays true, so the worker sleeps until the next run().
        m_task = nullptr;
        error = std::exchange(m_error, nullptr);
    }
    if (error)
        std::rethrow_exception(error);
}

void BlockingRunner::waitWithEvents()
{
    auto done = [this] {
        std::lock_guard lock(m_mutex);
        return m_taskDone;
    };
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(15);
    // Every 15 ms the loop is left when the task has finished, or once the delay has passed with
    // no window yet, so the outer loop can create the window.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || (!m_progress && m_clock.elapsed() >= m_delayMs))
            loop.quit();
    });
    poll.start();
    while (!done()) {
        // m_progress is a member, so across several run() calls on one runner the window is
        // created once and stays.
        if (!m_progress && m_clock.elapsed() >= m_delayMs) {
            m_progress = std::make_unique<QProgressDialog>(QStringLiteral("Построение отчета..."),
                                                           QStringLiteral("Отмена"), 0, 0);
            m_progress->setWindowTitle(QStringLiteral("Отчет"));
            m_progress->setWindowModality(Qt::ApplicationModal);
            m_progress->setMinimumDuration(0);
            m_progress->setAutoClose(false);
            m_progress->setAutoReset(false);
            // Cancelling only relabels the window and calls onCancel. The loop still waits until
            // the task itself returns, possibly with an error.
            QObject::connect(m_progress.get(), &QProgressDialog::canceled, m_progress.get(), [this] {
                m_progress->setLabelText(QStringLiteral("Отмена построения отчета..."));
                if (m_onCancel)
                    m_onCancel();
            });
            m_progress->show();
        }
        // Until the modal progress window stands in front, the user's clicks must not reach the
        // other windows, which could start work on the program's connection in the meantime.
        loop.exec(m_progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
}

} // namespace zelvo::report
