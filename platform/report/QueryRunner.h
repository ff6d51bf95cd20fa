#pragma once
// Where a template's own queries run, and how the program waits for them.
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QProgressDialog;

namespace zelvo::report {

// Who a template's queries run as. Empty user: they may not run at all.
struct QueryLogin {
    QString user;
    QString password; // never shown nor logged
    QString hint;     // what to set when the login fails on a server
};

// A second attachment to the program's database as a user with read rights only, and a read-only
// transaction on it: whatever a template's text asks for, the engine refuses every write, and
// cancelling a statement there leaves the program's own connection and transaction untouched.
class QueryConnection {
public:
    // Sets up on the calling thread; attaches at open().
    QueryConnection(const QString& databaseName, const QueryLogin& login);
    // May run on another thread. Throws ReportError with a clear message when the attachment is refused.
    void open();
    ~QueryConnection();
    QueryConnection(const QueryConnection&) = delete;
    QueryConnection& operator=(const QueryConnection&) = delete;

    db::Database& database() { return m_db; }
    db::Transaction& transaction() { return *m_tr; }
    // From any thread: the running statement fails with the engine's cancellation.
    void cancel();

private:
    db::Database m_db;
    QueryLogin m_login;
    std::unique_ptr<db::Transaction> m_tr;
    std::mutex m_cancelMutex;
    bool m_open = false;
};

// Runs calls that may block on the database off the user-interface thread, keeping the windows
// painted meanwhile; once the report has been building for longer than the delay, a progress
// window with "Отмена" shows. Without a window system (or off the user-interface thread) the
// calls simply run on the calling thread.
class BlockingRunner {
public:
    BlockingRunner(std::function<void()> onCancel, int progressDelayMs);
    ~BlockingRunner();
    BlockingRunner(const BlockingRunner&) = delete;
    BlockingRunner& operator=(const BlockingRunner&) = delete;

    // Runs `work` and rethrows what it threw.
    void run(const std::function<void()>& work);

private:
    void workerLoop();
    void waitWithEvents();

    std::function<void()> m_onCancel;
    int m_delayMs;
    QElapsedTimer m_clock;
    bool m_useWorker = false;
    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    const std::function<void()>* m_task = nullptr;
    bool m_taskDone = false;
    bool m_quit = false;
    std::exception_ptr m_error;
    std::unique_ptr<QProgressDialog> m_progress;
};

} // namespace zelvo::report
