/*
 * Lays out a report template into pages. Engine gathers registered functions, template queries and
 * band aliases, then splits the bands into blocks, each a master band with its headers, groups,
 * details and footers. It sets up the script engine with a bridge object and the template's
 * script, and compiles each text object's bracketed expressions into segments. A segment is a
 * literal, a direct field read, a page value, or a script function whose field references and
 * aggregate calls were rewritten into bridge calls. run then walks each block's rows, placing
 * bands page by page, feeding aggregates and printing group footers when values change. A watchdog
 * thread sets stop flags that checkTime turns into errors.
 */
#include "platform/report/Engine.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJSEngine>
#include <QLocale>
#include <QMutex>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace zelvo::report {

namespace {

// Stands for the page count while pages are laid out; replaced once the count is known.
const QString TotalPagesMarker = QStringLiteral("\u0001TOTALPAGES\u0001");
// Once this many pages exist, newPage throws, so a layout that never ends is stopped.
constexpr int MaxPages = 20000;

QMutex& registryMutex()
{
    static QMutex m;
    return m;
}
QList<ReportFunction>& registry()
{
    static QList<ReportFunction> list;
    return list;
}

bool isIdentStart(QChar c)
{
    // '$' counts as an identifier character here, as it does in script identifiers.
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$');
}
bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Index just past the bracket that closes the one at `open`, skipping string literals; -1 if none.
qsizetype matchingClose(const QString& s, qsizetype open, QChar openCh, QChar closeCh)
{
    // Depth starts at 0 and the bracket at open raises it to 1, so for "[a[1]]" at index 0 the
    // result is 6.
    int depth = 0;
    for (qsizetype i = open; i < s.size(); ++i) {
        const QChar c = s[i];
        // Inside a quoted literal, a backslash skips the next character, so an escaped quote does
        // not end the literal and brackets inside it are not counted.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            for (++i; i < s.size() && s[i] != c; ++i)
                if (s[i] == QLatin1Char('\\'))
                    ++i;
            continue;
        }
        if (c == openCh)
            ++depth;
        else if (c == closeCh && --depth == 0)
            return i + 1;
    }
    return -1;
}

// The program's resident memory, read the way the kernel counts it; 0 when it cannot be read.
qint64 residentBytes()
{
    // Field 1 of statm is the number of resident pages; times the page size it gives bytes. For
    // example, 25000 pages of 4096 bytes is 102400000.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    static const qint64 pageSize = sysconf(_SC_PAGESIZE);
    return fields.size() > 1 ? fields[1].toLongLong() * pageSize : 0;
}

QString jsString(const QString& s)
{
    // Writes a double-quoted script literal: quote and backslash get a backslash, and CR and LF
    // become \r and \n. For example, the text a"b gives "a\"b".
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

class Engine;
namespace {
// The engine whose run is in progress on this thread. BindDataSource and CurrentDataSetResolver
// reach it through this pointer, which is null outside run.
thread_local Engine* currentEngine = nullptr;
}

// The object scripts reach the engine through.
class ScriptBridge : public QObject {
    Q_OBJECT
public:
    explicit ScriptBridge(Engine* engine) : m_engine(engine) {}
    // field and callFn turn C++ exceptions into script errors, so a failed field read shows up as
    // an error result of the script call instead of unwinding through the script engine.
    Q_INVOKABLE QVariant field(const QString& source, const QString& name);
    Q_INVOKABLE QVariant callFn(const QString& name, const QVariantList& args);
    Q_INVOKABLE QVariant agg(int id);
    Q_INVOKABLE QString format(const QVariant& value, const QString& format) { return FormatValue(value, format); }

private:
    Engine* m_engine;
};

class Engine {
public:
    explicit Engine(const PrepareInput& in);
    ~Engine();
    PreparedReport run();

    // For the bridge and BindDataSource.
    QVariant fieldValue(const QString& source, const QString& name);
    QVariant callFunction(const QString& name, const QVariantList& args);
    QVariant aggregateValue(int id) const;
    void bind(const QString& name, std::unique_ptr<DataSource> source);
    const DataSetResolver& resolver() const { return m_in.resolver; }
    QJSEngine& js() { return m_js; }

private:
    // One data source under a lower-case name. row caches the current row's values by upper-case
    // field and is cleared whenever the source moves or restarts.
    struct Slot {
        std::unique_ptr<DataSource> source;
        bool bound = false; // bound at run time: a null source has no rows
        bool started = false;
        QHash<QString, QVariant> row;   // upper-case field -> value, filled on demand
        QHash<QString, QString> fields; // upper-case -> the source's spelling
    };
    // A compiled piece of a text. Literal keeps text, Field reads source.field without the script
    // engine, and Expr calls fn. Page, TotalPages, Date and Time are answered directly.
    struct Segment {
        enum Kind { Literal, Expr, Field, Page, TotalPages, Date, Time };
        Kind kind = Literal;
        QString text; // literal text; the expression's source for messages
        QString source, field;
        QJSValue fn;
    };
    // One aggregate call found in an expression. Its index in m_aggs is the number the rewritten
    // script passes to __zr.agg. scope, block and level decide when it is reset.
    struct Aggregate {
        enum Func { Sum, Count, Avg, Min, Max };
        enum Scope { PageScope, GroupScope, BlockScope, ReportScope };
        Func func = Sum;
        Scope scope = ReportScope;
        int block = -1, level = -1;
        QString bandName;
        Segment inner; // Field or Expr; Literal when COUNT() has nothing to evaluate
        double sum = 0, min = 0, max = 0;
        qint64 count = 0;
        void reset() { sum = min = max = 0, count = 0; }
    };
    // groupHeaders are outermost first, while groupFooters are innermost first, as the template
    // lists them.
    struct Block {
        const Band* header = nullptr;
        QList<const Band*> groupHeaders;
        const Band* master = nullptr;
        QList<const Band*> details;
        QList<const Band*> groupFooters; // innermost first
        const Band* footer = nullptr;
    };
    struct HostContext {
        Aggregate::Scope scope = Aggregate::ReportScope;
        int block = -1, level = -1;
    };

    void buildBlocks();
    void setUpScript();
    void compileAll();
    QList<Segment> compileText(const QString& text, const HostContext& host, const QString& where);
    Segment compileExpr(const QString& expr, const HostContext& host, const QString& where);
    QString rewrite(const QString& expr, const HostContext& host, const QString& where);
    bool isKnownSource(const QString& name) const;
    QJSValue callChecked(const QJSValue& fn, const QString& where);
    QVariant evaluate(const Segment& seg, const QString& format);
    QString evaluateText(const ReportObject& o);

    Slot& slot(const QString& name);
    void startSource(Slot& s, const QString& name);
    void moveNext(Slot& s);
    bool sourceEof(Slot& s, const QString& name);
    QHash<QString, QVariant> snapshot(Slot& s);

    void checkTime();
    // Runs a call on the template queries' connection; a cancelled or failed call ends the report
    // with a message naming the query.
    void runQueryCall(const QString& queryName, const std::function<void()>& work);
    QueryConnection& queryConnection();
    void cancelQueries();
    void newPage();
    void finishPage();
    void placeBand(const Band& band, bool dataRow = false);
    void emitBand(const Band& band, double height);
    void feed(const Band& band);
    void runBlock(int index);
    QVariant groupValue(int block, int level);

    PrepareInput m_in;
    const Template& m_tpl;
    QJSEngine m_js;
    ScriptBridge m_bridge;
    std::unique_ptr<BlockingRunner> m_runner;
    std::unique_ptr<QueryConnection> m_queryConn; // set under m_connMutex: the watchdog cancels on it
    std::mutex m_connMutex;
    QString m_stoppedQuery;                           // the template query that was running when the report was stopped
    std::map<QString, std::unique_ptr<Slot>> m_slots; // lower-case name
    QHash<QString, QString> m_aliasToSet;             // lower-case alias -> data set name
    QHash<QString, const TemplateQuery*> m_queries;
    QHash<QString, ReportFunction> m_functions; // upper-case name
    QSet<QString> m_rawFunctions;
    QHash<const ReportObject*, QList<Segment>> m_compiled;
    QHash<const Band*, QList<Segment>> m_groupExprs;
    QList<Aggregate> m_aggs;
    QList<Block> m_blocks;
    const Band *m_title = nullptr, *m_pageHeader = nullptr, *m_pageFooter = nullptr, *m_summary = nullptr;
    QString m_currentWhere;

    PreparedReport m_out;
    // m_y is the layout cursor from the page top, in the template's page units. m_bodyTop is where
    // the body began after the page's headers. m_limit is the lowest point a band may reach above
    // the page footer.
    double m_y = 0, m_bodyTop = 0, m_limit = 0;
    bool m_pageOpen = false;
    bool m_dataOnPage = false; // something besides headers: a band that starts a new page breaks it
    const Band* m_repeatHeader = nullptr;
    QHash<QString, QVariant>* m_frozenRow = nullptr; // group footers see the group's last row
    QString m_frozenSource;

    // Watchdog: interrupts the script engine when the time limit passes.
    std::thread m_watchdog;
    std::mutex m_watchMutex;
    std::condition_variable m_watchCv;
    bool m_watchDone = false;
    // These flags are atomic because the watchdog thread and the runner's cancel callback set them
    // while the layout reads them.
    std::atomic<bool> m_timedOut{false};
    std::atomic<bool> m_outOfMemory{false};
    std::atomic<bool> m_userCancelled{false};
    QElapsedTimer m_clock;
};

QVariant ScriptBridge::field(const QString& source, const QString& name)
{
    try {
        return m_engine->fieldValue(source, name);
    } catch (const ReportError& e) {
        m_engine->js().throwError(e.message());
    } catch (const std::exception& e) {
        m_engine->js().throwError(ErrorText(e));
    }
    return {};
}

QVariant ScriptBridge::callFn(const QString& name, const QVariantList& args)
{
    try {
        return m_engine->callFunction(name, args);
    } catch (const ReportError& e) {
        m_engine->js().throwError(e.message());
    } catch (const db::DbError& e) {
        m_engine->js().throwError(e.message());
    } catch (const std::exception& e) {
        m_engine->js().throwError(ErrorText(e));
    }
    return {};
}

QVariant ScriptBridge::agg(int id)
{
    return m_engine->aggregateValue(id);
}

Engine::Engine(const PrepareInput& in) : m_in(in), m_tpl(*in.tpl), m_bridge(this)
{
    {
        QMutexLocker lock(&registryMutex());
        for (const auto& f : std::as_const(registry())) {
            // Functions are copied out of the registry under its lock, so a RegisterFunction call
            // made later does not change a report that is already being built.
            m_functions.insert(f.name.toUpper(), f);
            if (f.rawArguments)
                m_rawFunctions.insert(f.name.toUpper());
        }
    }
    for (const auto& q : m_tpl.queries)
        m_queries.insert(q.name.toLower(), &q);
    for (const auto& b : m_tpl.bands)
        if (!b.dataSet.isEmpty())
            m_aliasToSet.insert(b.sourceName().toLower(), b.dataSet);
    m_clock.start();
    // The time limit is at least 100 ms, whatever the input asks for.
    const int limit = std::max(100, in.timeLimitMs);
    const qint64 memoryLimit = in.memoryLimitBytes;
    // Memory is measured as growth over the resident size at construction. A baseline of 0 (statm
    // unreadable) turns the memory check off.
    const qint64 baseline = residentBytes();
    // The script engine offers no heap limit: the program's memory is watched instead, often
    // enough that an allocating loop is stopped a few megabytes past the limit.
    m_watchdog = std::thread([this, limit, memoryLimit, baseline] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
        std::unique_lock lock(m_watchMutex);
        // Wakes every 10 ms until the destructor sets m_watchDone. When the deadline passes or
        // memory grows past the limit, it sets one flag, interrupts the script engine, cancels the
        // running query and returns, so it fires at most once.
        while (!m_watchCv.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_watchDone; })) {
            if (std::chrono::steady_clock::now() >= deadline)
                m_timedOut = true;
            else if (memoryLimit > 0 && baseline > 0 && residentBytes() - baseline > memoryLimit)
                m_outOfMemory = true;
            else
                continue;
            m_js.setInterrupted(true);
            cancelQueries();
            return;
        }
    });
}

void Engine::cancelQueries()
{
    // Locked because the watchdog and the runner's cancel callback call this from other threads
    // while queryConnection may be setting or clearing the connection.
    std::lock_guard lock(m_connMutex);
    if (m_queryConn)
        m_queryConn->cancel();
}

QueryConnection& Engine::queryConnection()
{
    // Made on the first template query. The runner comes first, and its cancel callback marks a
    // user cancel and stops the script and the queries; then the connection is made and opened
    // through the runner.
    if (!m_queryConn) {
        if (!m_in.database)
            throw ReportError(QStringLiteral("Запросы шаблона не могут выполниться: нет подключения к базе данных."));
        m_runner = std::make_unique<BlockingRunner>(
            [this] {
                m_userCancelled = true;
                m_js.setInterrupted(true);
                cancelQueries();
            },
            m_in.progressDelayMs);
        auto conn = std::make_unique<QueryConnection>(m_in.database->databaseName(), m_in.queryLogin);
        // The open call uses the raw pointer, so the work lambda never touches m_queryConn outside
        // the lock.
        QueryConnection* raw = conn.get();
        {
            std::lock_guard lock(m_connMutex);
            m_queryConn = std::move(conn);
        }
        try {
            m_runner->run([raw] { raw->open(); });
            checkTime();
        } catch (...) {
            // A failed open drops the connection, so the next query makes a fresh one instead of
            // using one that never opened.
            std::lock_guard lock(m_connMutex);
            m_queryConn.reset();
            throw;
        }
    }
    return *m_queryConn;
}

void Engine::runQueryCall(const QString& queryName, const std::function<void()>& work)
{
    checkTime();
    try {
        m_runner->run(work);
    } catch (const db::DbError& e) {
        // A database error during a stop (time, memory, a user cancel, or a cancellation reported
        // by the database) records the query's name, and checkTime throws the stop's own message
        // naming it. A cancellation with no flag set counts as a user cancel.
        if (m_timedOut || m_outOfMemory || m_userCancelled || db::Database::isCancellation(e)) {
            m_stoppedQuery = queryName;
            if (!m_timedOut && !m_outOfMemory)
                m_userCancelled = true;
            checkTime();
        }
        // Reached for ordinary database errors, which get a message naming the query.
        throw ReportError(QStringLiteral("Набор данных «%1» не открылся: %2").arg(queryName, e.message()));
    }
    checkTime();
}

Engine::~Engine()
{
    {
        std::lock_guard lock(m_watchMutex);
        // The watchdog is stopped and joined first, so it can no longer cancel on a connection
        // being torn down. The runner goes next, and the connection is moved out under the lock
        // and destroyed after the lock is released.
        m_watchDone = true;
    }
    m_watchCv.notify_all();
    m_watchdog.join();
    m_slots.clear(); // window sources put their rows back, template queries go before their connection
    m_runner.reset();
    std::unique_ptr<QueryConnection> conn;
    {
        std::lock_guard lock(m_connMutex);
        conn = std::move(m_queryConn);
    }
}

void Engine::checkTime()
{
    // Order matters when several flags are set: a user cancel wins over memory, and memory over
    // time. The time message names the interrupted query when there was one, and otherwise points
    // at the script.
    if (m_userCancelled)
        throw ReportError(QStringLiteral("Построение отчета отменено."));
    if (m_outOfMemory)
        throw ReportError(QStringLiteral("Отчет не построен: шаблону не хватило памяти (допустимо %1 МБ). "
                                         "Вероятно, сценарий шаблона расходует память без конца.")
                              .arg(m_in.memoryLimitBytes >> 20));
    if (m_timedOut) {
        const QString cause = m_stoppedQuery.isEmpty()
                                  ? QStringLiteral("Вероятно, сценарий шаблона зациклился.")
                                  : QStringLiteral("Запрос «%1» шаблона прерван.").arg(m_stoppedQuery);
        throw ReportError(
            QStringLiteral("Отчет не построен: превышено время построения (%1 с). ").arg(m_in.timeLimitMs / 1000.0) +
            cause);
    }
}

QJSValue Engine::callChecked(const QJSValue& fn, const QString& where)
{
    QJSValue r = fn.call();
    // The flags are checked before the result, so an interrupted call reports the stop rather than
    // the script error the interruption produced.
    if (m_timedOut || m_outOfMemory || m_userCancelled)
        checkTime();
    if (r.isError())
        throw ReportError(QStringLiteral("Ошибка в выражении %1: %2").arg(where, r.toString()));
    return r;
}

// ---- data sources ----

bool Engine::isKnownSource(const QString& name) const
{
    // A name is a source if it is a band alias, a template query, a slot already made (for example
    // one bound at run time) or the custom source name. All of these compare in lower case.
    const QString key = name.toLower();
    return m_aliasToSet.contains(key) || m_queries.contains(key) || m_slots.count(key) ||
           key == QString::fromUtf16(CustomDataSourceName).toLower();
}

// Finds or makes the slot for a name. A template query gets a chunked QuerySource on the shared
// query connection, after the SELECT-only check. Any other name goes through the alias table to
// the caller's resolver. An unresolved custom source gets a slot with no source, which reads as
// empty; any other unresolved name throws. Nothing is stored when making the slot throws.
Engine::Slot& Engine::slot(const QString& name)
{
    const QString key = name.toLower();
    auto it = m_slots.find(key);
    if (it != m_slots.end())
        return *it->second;
    auto made = std::make_unique<Slot>();
    Slot& s = *made;
    if (auto q = m_queries.value(key)) {
        if (!m_in.database)
            throw ReportError(QStringLiteral("Запрос «%1» шаблона не может выполниться: нет подключения к базе данных.")
                                  .arg(q->name));
        CheckSelectOnly(q->name, q->sql);
        // Rows come over in chunks, so that a slow statement is waited for off the user-interface
        // thread while a large result never has to be held at once.
        class QuerySource : public DataSource {
        public:
            QuerySource(Engine* e, QueryConnection& conn, const TemplateQuery& q)
                : m_engine(e), m_query(conn.database(), conn.transaction()), m_def(q)
            {
                m_query.setSql(m_def.sql);
            }
            QStringList fieldNames() const override { return m_names; }
            void first() override
            {
                m_rows.clear();
                m_at = 0;
                // Each parameter is filled from the master source's field of the same name at the
                // master's current row. A query with parameters but no master throws.
                for (const QString& p : m_query.paramNames()) {
                    if (!m_def.master.isEmpty())
                        m_query.setParam(p, m_engine->fieldValue(m_def.master, p));
                    else
                        throw ReportError(QStringLiteral("У запроса «%1» есть параметр %2, но не указан "
                                                         "главный набор данных (master).")
                                              .arg(m_def.name, p));
                }
                // Reopened on every first(), so a detail query runs again for each master row with
                // fresh parameter values.
                m_engine->runQueryCall(m_def.name, [this] {
                    m_query.close();
                    m_query.open();
                    fill();
                });
                // Field names are taken once, after the first open.
                if (m_names.isEmpty()) {
                    for (int i = 0; i < m_query.fieldCount(); ++i) {
                        m_names << m_query.fieldName(i);
                        m_index.insert(m_names.last().toUpper(), i);
                    }
                }
            }
            // The source is at its end only when the buffered chunk is used up and the query has
            // no more rows.
            bool eof() const override { return m_at >= m_rows.size() && m_query.eof(); }
            void next() override
            {
                if (m_at < m_rows.size())
                    ++m_at;
                // When the chunk runs out, the next rows are fetched through the runner. With 600
                // rows, fetches happen at rows 0, 256 and 512, and after row 599 eof becomes true
                // without another fetch.
                if (m_at >= m_rows.size() && !m_query.eof()) {
                    m_rows.clear();
                    m_at = 0;
                    m_engine->runQueryCall(m_def.name, [this] { fill(); });
                }
            }
            QVariant value(const QString& field) const override
            {
                const int i = m_index.value(field.toUpper(), -1);
                // An unknown field, or a position past the buffer, gives an invalid value.
                if (m_at >= m_rows.size() || i < 0 || i >= m_rows[m_at].size())
                    return {};
                return m_rows[m_at][i];
            }

        private:
            void fill()
            {
                // Reads up to kChunk rows, advancing the query after each one, so the query always
                // stands on the first row not yet buffered.
                constexpr int kChunk = 256;
                const int columns = m_query.fieldCount();
                while (m_rows.size() < kChunk && !m_query.eof()) {
                    QVariantList row;
                    row.reserve(columns);
                    for (int i = 0; i < columns; ++i)
                        row << m_query.value(i);
                    m_rows << row;
                    m_query.next();
                }
            }
            Engine* m_engine;
            db::Query m_query;
            const TemplateQuery& m_def;
            QStringList m_names;
            QHash<QString, int> m_index;
            QList<QVariantList> m_rows;
            qsizetype m_at = 0;
        };
        s.source = std::make_unique<QuerySource>(this, queryConnection(), *q);
    } else {
        // An alias maps to its data set; otherwise the name is passed to the resolver as written.
        const QString setName = m_aliasToSet.value(key, name);
        if (m_in.resolver)
            s.source = m_in.resolver(setName);
        if (!s.source) {
            if (key == QString::fromUtf16(CustomDataSourceName).toLower())
                s.bound = true; // not bound by the template: no rows
            else
                throw ReportError(QStringLiteral("Набор данных «%1» не найден.").arg(setName));
        }
    }
    return *m_slots.emplace(key, std::move(made)).first->second;
}

void Engine::bind(const QString& name, std::unique_ptr<DataSource> source)
{
    // The slot stays where it is: a band iterating it starts over on the new source.
    auto& ptr = m_slots[name.toLower()];
    if (!ptr)
        ptr = std::make_unique<Slot>();
    ptr->source = std::move(source);
    ptr->bound = true;
    // Clearing started makes the next read start the new source from its first row; the cleared
    // caches drop the old source's values and names.
    ptr->started = false;
    ptr->row.clear();
    ptr->fields.clear();
}

void Engine::startSource(Slot& s, const QString& name)
{
    s.row.clear();
    s.started = true;
    if (!s.source)
        return;
    try {
        s.source->first();
        if (s.fields.isEmpty())
            for (const QString& f : s.source->fieldNames())
                s.fields.insert(f.toUpper(), f);
    } catch (const ReportError&) {
        throw;
    } catch (const db::DbError& e) {
        throw ReportError(QStringLiteral("Набор данных «%1» не открылся: %2").arg(name, e.message()));
    }
}

void Engine::moveNext(Slot& s)
{
    s.row.clear();
    if (s.source)
        s.source->next();
}

bool Engine::sourceEof(Slot& s, const QString& name)
{
    // Starts the source on first use, so a band can test eof before any explicit start. A slot
    // with no source is always at its end.
    if (!s.started)
        startSource(s, name);
    return !s.source || s.source->eof();
}

QHash<QString, QVariant> Engine::snapshot(Slot& s)
{
    QHash<QString, QVariant> row;
    if (s.source && !s.source->eof())
        for (auto it = s.fields.cbegin(); it != s.fields.cend(); ++it)
            row.insert(it.key(), s.source->value(it.value()));
    return row;
}

QVariant Engine::fieldValue(const QString& source, const QString& name)
{
    const QString upper = name.toUpper();
    // While footers print, reads of the frozen source come from the copied row first. A field
    // missing from the copy falls through to the live source.
    if (m_frozenRow && source.compare(m_frozenSource, Qt::CaseInsensitive) == 0) {
        auto it = m_frozenRow->constFind(upper);
        if (it != m_frozenRow->constEnd())
            return *it;
    }
    Slot& s = slot(source);
    if (!s.started)
        startSource(s, source);
    auto it = s.row.constFind(upper);
    if (it != s.row.constEnd())
        return *it;
    // A source at its end, or a slot with no source, gives an invalid value rather than an error.
    // An unknown field on a live row throws.
    if (!s.source || s.source->eof())
        return {};
    const auto f = s.fields.constFind(upper);
    if (f == s.fields.constEnd())
        throw ReportError(QStringLiteral("В наборе данных «%1» нет поля «%2».").arg(source, name));
    QVariant v;
    try {
        v = s.source->value(*f);
    } catch (const db::DbError& e) {
        throw ReportError(e.message());
    }
    s.row.insert(upper, v);
    return v;
}

QVariant Engine::callFunction(const QString& name, const QVariantList& args)
{
    const auto it = m_functions.constFind(name.toUpper());
    if (it == m_functions.constEnd() || !it->call)
        throw ReportError(QStringLiteral("Неизвестная функция %1.").arg(name));
    return it->call(args);
}

QVariant Engine::aggregateValue(int id) const
{
    // An unknown id gives an invalid value. Avg of no values is 0, and Min and Max of none are the
    // 0 that reset leaves. Count is returned as a double, so every aggregate reads as a number in
    // script.
    if (id < 0 || id >= m_aggs.size())
        return {};
    const Aggregate& a = m_aggs[id];
    switch (a.func) {
    case Aggregate::Sum:
        return a.sum;
    case Aggregate::Count:
        return double(a.count);
    case Aggregate::Avg:
        return a.count ? a.sum / double(a.count) : 0.0;
    case Aggregate::Min:
        return a.min;
    case Aggregate::Max:
        return a.max;
    }
    return {};
}

// ---- expressions ----

void Engine::setUpScript()
{
    QJSValue global = m_js.globalObject();
    // The bridge is published as __zr, which all rewritten code calls.
    global.setProperty(QStringLiteral("__zr"), m_js.newQObject(&m_bridge));
    for (auto it = m_functions.cbegin(); it != m_functions.cend(); ++it) {
        const QString& n = it.key();
        // Names that are not valid identifiers are skipped. Every other function gets one wrapper,
        // set under its upper-case, registered and lower-case spellings; a function registered as
        // Sum2 is set as SUM2, Sum2 and sum2.
        if (n.isEmpty() || !isIdentStart(n[0]) || !std::all_of(n.begin(), n.end(), isIdentChar))
            continue;
        // Reachable in any letter case, as the designer's list shows them upper case.
        const QString body =
            QStringLiteral("(function(){ return __zr.callFn(%1, Array.prototype.slice.call(arguments)); })")
                .arg(jsString(n));
        const QJSValue fn = m_js.evaluate(body);
        for (const QString& spelling : {n, it->name, n.toLower()})
            global.setProperty(spelling, fn);
    }
    // Variables are set after the functions, so a variable with the same spelling replaces a
    // function; FORMAT is set after both.
    for (auto it = m_in.variables.cbegin(); it != m_in.variables.cend(); ++it)
        global.setProperty(it.key(), m_js.toScriptValue(it.value()));
    // FORMAT(value, 'number:2') formats one value of a text that holds several.
    global.setProperty(
        QStringLiteral("FORMAT"),
        m_js.evaluate(QStringLiteral("(function(v, f){ return __zr.format(v, f === undefined ? '' : String(f)); })")));
    // Page starts at 0 and newPage updates it. TotalPages holds the marker that run replaces once
    // the page count is known.
    global.setProperty(QStringLiteral("Page"), 0);
    global.setProperty(QStringLiteral("TotalPages"), TotalPagesMarker);
    if (!m_tpl.script.trimmed().isEmpty()) {
        // The template script is rewritten like any expression with an empty host context, so its
        // aggregates have report scope. It runs once, before any band is compiled, and its globals
        // are visible to later expressions.
        const QString code = rewrite(m_tpl.script, {}, QStringLiteral("сценария отчета"));
        const QJSValue r = m_js.evaluate(code, QStringLiteral("script"));
        checkTime();
        if (r.isError())
            throw ReportError(QStringLiteral("Ошибка в сценарии отчета (строка %1): %2")
                                  .arg(r.property(QStringLiteral("lineNumber")).toInt())
                                  .arg(r.toString()));
    }
}

// Walks the expression once. String literals are copied untouched, and identifier chains are
// rewritten: source."FIELD" and source.FIELD become __zr.field calls, and a call of a raw-argument
// function gets its arguments as string literals. SUM, COUNT, AVG, MIN and MAX calls, unless a
// registered function takes that name, become __zr.agg(n) with a new Aggregate. Everything else is
// copied.
QString Engine::rewrite(const QString& expr, const HostContext& host, const QString& where)
{
    static const QHash<QString, Aggregate::Func> aggNames = {{QStringLiteral("SUM"), Aggregate::Sum},
                                                             {QStringLiteral("COUNT"), Aggregate::Count},
                                                             {QStringLiteral("AVG"), Aggregate::Avg},
                                                             {QStringLiteral("MIN"), Aggregate::Min},
                                                             {QStringLiteral("MAX"), Aggregate::Max}};
    QString out;
    qsizetype i = 0;
    const qsizetype n = expr.size();
    auto skipSpaces = [&](qsizetype p) {
        while (p < n && expr[p].isSpace())
            ++p;
        return p;
    };
    while (i < n) {
        const QChar c = expr[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            qsizetype j = i + 1;
            while (j < n && expr[j] != c)
                j += expr[j] == QLatin1Char('\\') ? 2 : 1;
            j = std::min(n, j + 1);
            out += QStringView(expr).mid(i, j - i);
            i = j;
            continue;
        }
        // An identifier that continues another, or follows a dot, is copied as it stands; in x.y
        // only x can start a chain.
        if (!isIdentStart(c) || (i > 0 && (isIdentChar(expr[i - 1]) || expr[i - 1] == QLatin1Char('.')))) {
            out += c;
            ++i;
            continue;
        }
        // A chain a.b.c, possibly ending in ."QUOTED FIELD".
        QStringList pieces;
        qsizetype j = i;
        qsizetype quotedEnd = -1;
        QString quoted;
        while (true) {
            qsizetype k = j;
            while (k < n && isIdentChar(expr[k]))
                ++k;
            pieces << expr.mid(j, k - j);
            qsizetype d = skipSpaces(k);
            if (d < n && expr[d] == QLatin1Char('.')) {
                qsizetype e = skipSpaces(d + 1);
                // A quoted piece ends the chain. Without a closing quote, the chain stops before
                // the dot and quotedEnd stays -1.
                if (e < n && expr[e] == QLatin1Char('"')) {
                    const qsizetype close = expr.indexOf(QLatin1Char('"'), e + 1);
                    if (close > 0) {
                        quoted = expr.mid(e + 1, close - e - 1);
                        quotedEnd = close + 1;
                    }
                    j = k;
                    break;
                }
                if (e < n && isIdentStart(expr[e])) {
                    j = e;
                    continue;
                }
            }
            j = k;
            break;
        }
        const QString first = pieces.first();
        const qsizetype afterIdent = skipSpaces(i + first.size());
        // Only a single identifier followed by '(' counts as a call; a.b( does not.
        const bool call = pieces.size() == 1 && afterIdent < n && expr[afterIdent] == QLatin1Char('(');
        if (quotedEnd > 0) {
            const QString source = pieces.join(QLatin1Char('.'));
            // For example, Orders."ITEM NAME" becomes __zr.field("Orders","ITEM NAME"). The quoted
            // chain is taken as a field whether or not its source is known.
            out += QStringLiteral("__zr.field(%1,%2)").arg(jsString(source), jsString(quoted));
            i = quotedEnd;
            continue;
        }
        if (call && m_rawFunctions.contains(first.toUpper())) {
            const qsizetype close = matchingClose(expr, afterIdent, QLatin1Char('('), QLatin1Char(')'));
            if (close < 0)
                throw ReportError(
                    QStringLiteral("Ошибка в выражении %1: нет закрывающей скобки после %2.").arg(where, first));
            // close is just past ')', so inner is the text between the brackets. F(a, b) becomes
            // F("a","b"), and the split is on every comma, including those inside nested brackets
            // or quotes.
            const QString inner = expr.mid(afterIdent + 1, close - afterIdent - 2);
            QStringList args;
            for (const QString& a : inner.split(QLatin1Char(',')))
                if (!a.trimmed().isEmpty())
                    args << jsString(a.trimmed());
            out += QStringLiteral("%1(%2)").arg(first, args.join(QLatin1Char(',')));
            i = close;
            continue;
        }
        // aggNames is matched case-sensitively, so only the upper-case spellings are aggregates.
        if (call && aggNames.contains(first) && !m_functions.contains(first)) {
            const qsizetype close = matchingClose(expr, afterIdent, QLatin1Char('('), QLatin1Char(')'));
            if (close < 0)
                throw ReportError(
                    QStringLiteral("Ошибка в выражении %1: нет закрывающей скобки после %2.").arg(where, first));
            QString inner = expr.mid(afterIdent + 1, close - afterIdent - 2);
            Aggregate a;
            a.func = aggNames.value(first);
            a.scope = host.scope;
            a.block = host.block;
            a.level = host.level;
            // An optional second argument names the data band whose rows feed it.
            const QRegularExpression bandArg(QStringLiteral(",\\s*([A-Za-z_][\\w]*)\\s*$"));
            const auto m = bandArg.match(inner);
            // The last argument names a band only when it is not a data source. SUM(Price, Rows)
            // is fed by band Rows, while SUM(x, Orders) keeps both arguments as the expression
            // when Orders is a source.
            if (m.hasMatch() && !isKnownSource(m.captured(1))) {
                a.bandName = m.captured(1);
                inner = inner.left(m.capturedStart());
            }
            // COUNT() with nothing inside counts fed rows, and its inner segment stays Literal.
            // Every other aggregate needs an argument.
            if (inner.trimmed().isEmpty()) {
                if (a.func != Aggregate::Count)
                    throw ReportError(QStringLiteral("Ошибка в выражении %1: у %2 нет аргумента.").arg(where, first));
            } else {
                // The inner expression is compiled with an empty host context, so an aggregate
                // nested inside another has report scope.
                a.inner = compileExpr(inner, {}, where);
            }
            m_aggs.append(a);
            out += QStringLiteral("__zr.agg(%1)").arg(m_aggs.size() - 1);
            i = close;
            continue;
        }
        // The longest leading part of the chain that names a data source: the next piece is its field.
        bool replaced = false;
        // Prefixes are tried from the longest down. For a.b.c, source a.b with field c is tried
        // first, then source a with field b and ".c" appended. A chain of one piece is never a
        // field reference.
        for (qsizetype k = pieces.size() - 1; k >= 1 && !replaced; --k) {
            const QString source = pieces.mid(0, k).join(QLatin1Char('.'));
            if (!isKnownSource(source))
                continue;
            out += QStringLiteral("__zr.field(%1,%2)").arg(jsString(source), jsString(pieces[k]));
            for (qsizetype r = k + 1; r < pieces.size(); ++r)
                out += QLatin1Char('.') + pieces[r];
            replaced = true;
        }
        if (!replaced)
            out += QStringView(expr).mid(i, j - i);
        i = j;
    }
    return out;
}

Engine::Segment Engine::compileExpr(const QString& expr, const HostContext& host, const QString& where)
{
    // The four names alone become special segments. Otherwise, rewritten code that is exactly one
    // __zr.field call becomes a Field segment, and anything else is wrapped in a function that is
    // evaluated here once and called per use.
    Segment seg;
    seg.text = expr;
    const QString t = expr.trimmed();
    if (t == u"Page") {
        seg.kind = Segment::Page;
        return seg;
    }
    if (t == u"TotalPages") {
        seg.kind = Segment::TotalPages;
        return seg;
    }
    if (t == u"Date") {
        seg.kind = Segment::Date;
        return seg;
    }
    if (t == u"Time") {
        seg.kind = Segment::Time;
        return seg;
    }
    const QString code = rewrite(expr, host, where);
    // A bare field reference skips the script engine: most of a report's fields are just that.
    static const QRegularExpression bare(
        QStringLiteral("^__zr\\.field\\((\"(?:[^\"\\\\]|\\\\.)*\"),(\"(?:[^\"\\\\]|\\\\.)*\")\\)$"));
    const auto m = bare.match(code.trimmed());
    if (m.hasMatch()) {
        auto unquote = [](QString s) {
            s = s.mid(1, s.size() - 2);
            s.replace(QStringLiteral("\\\""), QStringLiteral("\""))
                .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            return s;
        };
        seg.kind = Segment::Field;
        seg.source = unquote(m.captured(1));
        seg.field = unquote(m.captured(2));
        return seg;
    }
    seg.kind = Segment::Expr;
    // The newline before the closing bracket keeps a trailing // comment in the expression from
    // swallowing ")".
    seg.fn = m_js.evaluate(QStringLiteral("(function(){ return (%1\n); })").arg(code));
    checkTime();
    if (seg.fn.isError() || !seg.fn.isCallable())
        throw ReportError(
            QStringLiteral("Ошибка в выражении %1 «%2»: %3").arg(where, expr.trimmed(), seg.fn.toString()));
    return seg;
}

// Splits text at bracket pairs, so "Page [Page] of [TotalPages]" gives Literal, Page, Literal,
// TotalPages. A '[' without its closing ']' stays literal text.
QList<Engine::Segment> Engine::compileText(const QString& text, const HostContext& host, const QString& where)
{
    QList<Segment> segs;
    QString literal;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == QLatin1Char('[')) {
            // matchingClose counts nesting, so [a[0]] is the single expression a[0].
            const qsizetype close = matchingClose(text, i, QLatin1Char('['), QLatin1Char(']'));
            if (close > 0) {
                if (!literal.isEmpty()) {
                    Segment s;
                    s.text = literal;
                    segs.append(s);
                    literal.clear();
                }
                segs.append(compileExpr(text.mid(i + 1, close - i - 2), host, where));
                i = close;
                continue;
            }
        }
        literal += text[i++];
    }
    if (!literal.isEmpty()) {
        Segment s;
        s.text = literal;
        segs.append(s);
    }
    return segs;
}

void Engine::buildBlocks()
{
    Block cur;
    bool afterMaster = false;
    auto flush = [&] {
        // A block with no master is dropped, unless it collected headers, which is an error.
        if (cur.master)
            m_blocks.append(cur);
        else if (cur.header || !cur.groupHeaders.isEmpty())
            throw ReportError(QStringLiteral("Шаблон отчета: за заголовком данных или группы нет полосы данных."));
        cur = Block();
        afterMaster = false;
    };
    for (const Band& b : m_tpl.bands) {
        switch (b.type) {
        case BandType::Title:
            m_title = &b;
            break;
        case BandType::PageHeader:
            m_pageHeader = &b;
            break;
        case BandType::PageFooter:
            m_pageFooter = &b;
            break;
        case BandType::Summary:
            m_summary = &b;
            break;
        case BandType::MasterHeader:
            if (afterMaster || cur.header)
                flush();
            cur.header = &b;
            break;
        case BandType::GroupHeader:
            if (afterMaster)
                flush();
            cur.groupHeaders.append(&b);
            break;
        case BandType::Master:
            if (afterMaster)
                flush();
            cur.master = &b;
            afterMaster = true;
            break;
        case BandType::Detail:
            if (!afterMaster)
                throw ReportError(QStringLiteral("Шаблон отчета: подчиненные данные без главной полосы данных."));
            cur.details.append(&b);
            break;
        case BandType::GroupFooter:
            if (!afterMaster)
                throw ReportError(QStringLiteral("Шаблон отчета: итог группы без полосы данных."));
            cur.groupFooters.append(&b);
            break;
        case BandType::MasterFooter:
            if (!afterMaster)
                throw ReportError(QStringLiteral("Шаблон отчета: итог данных без полосы данных."));
            cur.footer = &b;
            break;
        }
    }
    flush();
    for (const Block& b : std::as_const(m_blocks))
        if (b.groupFooters.size() > b.groupHeaders.size())
            throw ReportError(QStringLiteral("Шаблон отчета: итогов групп больше, чем заголовков групп."));
}

void Engine::compileAll()
{
    // Each band's texts get the host context their aggregates reset by: report for the title, page
    // header, summary, master and details; page for the page footer; block for the master header
    // and footer; and the group level for group headers and footers.
    auto compileBand = [&](const Band& band, const HostContext& host) {
        const QString where =
            QStringLiteral("полосы «%1»").arg(band.name.isEmpty() ? BandTypeCaption(band.type) : band.name);
        for (const ReportObject& o : band.objects)
            if (o.kind == ReportObject::Text)
                m_compiled.insert(&o, compileText(o.text, host, where));
    };
    HostContext report, page;
    page.scope = Aggregate::PageScope;
    for (const Band* b : {m_title, m_pageHeader, m_summary})
        if (b)
            compileBand(*b, report);
    if (m_pageFooter)
        compileBand(*m_pageFooter, page);
    for (int i = 0; i < m_blocks.size(); ++i) {
        const Block& blk = m_blocks[i];
        HostContext block;
        block.scope = Aggregate::BlockScope;
        block.block = i;
        if (blk.header)
            compileBand(*blk.header, block);
        for (int level = 0; level < blk.groupHeaders.size(); ++level) {
            const Band* gh = blk.groupHeaders[level];
            HostContext g{Aggregate::GroupScope, i, level};
            compileBand(*gh, g);
            QString expr = gh->group.trimmed();
            // A group condition may be written with or without surrounding brackets.
            if (expr.startsWith(QLatin1Char('[')) && expr.endsWith(QLatin1Char(']')))
                expr = expr.mid(1, expr.size() - 2);
            m_groupExprs.insert(gh, {compileExpr(expr, report, QStringLiteral("условия группы"))});
        }
        compileBand(*blk.master, report);
        for (const Band* d : blk.details)
            compileBand(*d, report);
        for (int k = 0; k < blk.groupFooters.size(); ++k) {
            // Footers are stored innermost first, so footer k closes level levels-1-k; with 3
            // group headers, footer 0 closes level 2.
            HostContext g{Aggregate::GroupScope, i, int(blk.groupHeaders.size()) - 1 - k};
            compileBand(*blk.groupFooters[k], g);
        }
        if (blk.footer)
            compileBand(*blk.footer, block);
    }
}

QVariant Engine::evaluate(const Segment& seg, const QString& format)
{
    switch (seg.kind) {
    case Segment::Literal:
        return seg.text;
    case Segment::Page:
        // The pages list already holds the current page, so its size is the page number.
        return m_out.pages.size();
    case Segment::TotalPages:
        return TotalPagesMarker;
    case Segment::Date:
        return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    case Segment::Time:
        return QTime::currentTime().toString(QStringLiteral("hh:mm"));
    case Segment::Field:
        return fieldValue(seg.source, seg.field);
    case Segment::Expr: {
        const QJSValue r =
            callChecked(seg.fn, m_currentWhere + QStringLiteral(" «") + seg.text.trimmed() + QStringLiteral("»"));
        if (r.isUndefined() || r.isNull())
            return {};
        if (r.isDate())
            return r.toDateTime();
        Q_UNUSED(format);
        return r.toVariant();
    }
    }
    return {};
}

QString Engine::evaluateText(const ReportObject& o)
{
    const auto it = m_compiled.constFind(&o);
    // A non-text object, which has no compiled entry, gives its text as stored.
    if (it == m_compiled.constEnd())
        return o.text;
    QString out;
    for (const Segment& s : *it)
        out += s.kind == Segment::Literal ? s.text : FormatValue(evaluate(s, o.format), o.format);
    return out;
}

QVariant Engine::groupValue(int block, int level)
{
    const auto& segs = m_groupExprs.value(m_blocks[block].groupHeaders[level]);
    return segs.isEmpty() ? QVariant() : evaluate(segs.first(), {});
}

// ---- layout ----

void Engine::newPage()
{
    // Starts a page. It resets page aggregates, sets Page, places the title on page 1, the page
    // header and any repeating block header, then marks where the body begins. m_limit leaves room
    // for the page footer.
    checkTime();
    if (m_out.pages.size() >= MaxPages)
        throw ReportError(QStringLiteral("Отчет не построен: больше %1 страниц.").arg(MaxPages));
    m_out.pages.append(PreparedPage());
    m_js.globalObject().setProperty(QStringLiteral("Page"), int(m_out.pages.size()));
    m_pageOpen = true;
    m_dataOnPage = false;
    m_y = m_tpl.marginTop;
    m_limit = m_tpl.pageSizeMm().height() - m_tpl.marginBottom - (m_pageFooter ? m_pageFooter->height : 0);
    for (Aggregate& a : m_aggs)
        if (a.scope == Aggregate::PageScope)
            a.reset();
    if (m_out.pages.size() == 1 && m_title)
        emitBand(*m_title, -1);
    if (m_pageHeader)
        emitBand(*m_pageHeader, -1);
    if (m_repeatHeader)
        emitBand(*m_repeatHeader, -1);
    m_bodyTop = m_y;
}

void Engine::finishPage()
{
    // The page footer goes to the bottom of the page whatever the cursor is, and a closed page is
    // not finished twice.
    if (!m_pageOpen)
        return;
    if (m_pageFooter) {
        m_y = m_tpl.pageSizeMm().height() - m_tpl.marginBottom - m_pageFooter->height;
        emitBand(*m_pageFooter, -1);
    }
    m_pageOpen = false;
}

void Engine::feed(const Band& band)
{
    for (Aggregate& a : m_aggs) {
        // An aggregate without a band name is fed by master bands: those of its own block, or any
        // master when it belongs to no block. An aggregate with a band name is fed by the band of
        // that name, compared ignoring case.
        const bool match = a.bandName.isEmpty()
                               ? band.type == BandType::Master && (a.block < 0 || &band == m_blocks[a.block].master)
                               : a.bandName.compare(band.name, Qt::CaseInsensitive) == 0;
        if (!match)
            continue;
        if (a.func == Aggregate::Count && a.inner.kind == Segment::Literal) {
            ++a.count;
            continue;
        }
        const QVariant v = evaluate(a.inner, {});
        // Empty, non-numeric and infinite values are skipped and not counted, so AVG divides by
        // the numeric values only.
        if (!v.isValid() || v.isNull())
            continue;
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            continue;
        // The first counted value sets both min and max.
        a.min = a.count ? std::min(a.min, d) : d;
        a.max = a.count ? std::max(a.max, d) : d;
        a.sum += d;
        ++a.count;
    }
}

// Places a band at the cursor, starting a new page first when it does not fit.
void Engine::placeBand(const Band& band, bool dataRow)
{
    checkTime();
    m_currentWhere = QStringLiteral("полосы «%1»").arg(band.name.isEmpty() ? BandTypeCaption(band.type) : band.name);
    if (!m_pageOpen)
        newPage();
    // A band marked newPage breaks only after data has been placed on the page, so a page holding
    // only headers is not left behind.
    if (band.newPage && m_dataOnPage) {
        finishPage();
        newPage();
    }
    // Height first: texts that stretch decide it. The texts are evaluated again only where a page
    // break or the row's own totals can change them.
    bool stretches = false;
    for (const ReportObject& o : band.objects)
        stretches = stretches || (o.kind == ReportObject::Text && o.stretch);
    QHash<const ReportObject*, QString> texts;
    auto evaluateAll = [&] {
        double h = band.height;
        for (const ReportObject& o : band.objects) {
            if (o.kind != ReportObject::Text)
                continue;
            const QString t = evaluateText(o);
            texts.insert(&o, t);
            if (o.stretch)
                h = std::max(h, o.rect.y() + std::max(o.rect.height(), MeasureTextHeight(o, t)));
        }
        return h;
    };
    double height = stretches ? evaluateAll() : band.height;
    // A stretching band that is not a data row keeps its first evaluation. Data rows are evaluated
    // again after feed, so their texts see their own totals.
    bool current = stretches && !dataRow;
    // Breaks when the band would pass the limit, unless the cursor is still at the body top. A
    // band taller than the body is then placed anyway instead of breaking on every page. The small
    // tolerances absorb rounding.
    if (m_y + height > m_limit + 0.001 && m_y > m_bodyTop + 0.01) {
        finishPage();
        newPage();
        current = false; // page numbers and page totals belong to the new page
    }
    if (dataRow)
        feed(band);
    // The larger height is kept, so a text that grows on the second evaluation still fits.
    if (!current)
        height = std::max(height, evaluateAll());
    PreparedPage& page = m_out.pages.last();
    const double x0 = m_tpl.marginLeft;
    for (const ReportObject& o : band.objects) {
        ReportObject item = o;
        if (o.kind == ReportObject::Text) {
            item.text = texts.value(&o);
            if (o.stretch)
                item.rect.setHeight(std::max(o.rect.height(), MeasureTextHeight(o, item.text)));
        }
        // Objects reaching the band's bottom follow it down, so that the cells of a row keep one height.
        if (height > band.height && o.kind != ReportObject::Line && std::abs(o.rect.bottom() - band.height) < 0.05)
            item.rect.setBottom(height);
        item.rect.translate(x0, m_y);
        page.items.append(item);
    }
    m_y += height;
    // Headers don't count as data, so a newPage band that follows only headers stays on this page.
    if (band.type != BandType::MasterHeader && band.type != BandType::GroupHeader)
        m_dataOnPage = true;
}

void Engine::emitBand(const Band& band, double)
{
    // Headers and footers go where the cursor is without page checks.
    const QString saved = m_currentWhere;
    m_currentWhere = QStringLiteral("полосы «%1»").arg(band.name.isEmpty() ? BandTypeCaption(band.type) : band.name);
    PreparedPage& page = m_out.pages.last();
    double height = band.height;
    QList<ReportObject> items;
    for (const ReportObject& o : band.objects) {
        ReportObject item = o;
        if (o.kind == ReportObject::Text) {
            item.text = evaluateText(o);
            if (o.stretch) {
                item.rect.setHeight(std::max(o.rect.height(), MeasureTextHeight(o, item.text)));
                height = std::max(height, item.rect.bottom());
            }
        }
        items.append(item);
    }
    for (ReportObject& item : items) {
        if (height > band.height && item.kind != ReportObject::Line &&
            std::abs(item.rect.bottom() - band.height) < 0.05)
            item.rect.setBottom(height);
        item.rect.translate(m_tpl.marginLeft, m_y);
        page.items.append(item);
    }
    m_y += height;
    m_currentWhere = saved;
}

void Engine::runBlock(int index)
{
    const Block& blk = m_blocks[index];
    // The block's aggregates start from zero each time the block runs.
    for (Aggregate& a : m_aggs)
        if (a.block == index)
            a.reset();
    const QString name = blk.master->sourceName();
    Slot& src = slot(name);
    // The master source is restarted, so a source used earlier is read again from its first row.
    startSource(src, name);
    if (blk.header) {
        placeBand(*blk.header);
        // A repeating header is placed again by newPage on each new page until the block ends.
        if (blk.header->repeat)
            m_repeatHeader = blk.header;
    }
    const int levels = int(blk.groupHeaders.size());
    QVariantList prev;
    QHash<QString, QVariant> lastRow;
    bool firstRow = true;
    auto printFooters = [&](int downTo) {
        // Footers see the last row of the group that ends.
        m_frozenRow = &lastRow;
        m_frozenSource = name;
        for (int level = levels - 1; level >= downTo; --level) {
            const int k = levels - 1 - level;
            if (k < blk.groupFooters.size())
                placeBand(*blk.groupFooters[k]);
        }
        m_frozenRow = nullptr;
    };
    while (!sourceEof(src, name)) {
        QVariantList values;
        for (int level = 0; level < levels; ++level)
            values << groupValue(index, level);
        // from is the outermost level whose value changed. With levels (region, city) and only the
        // city changing, from is 1: the city footer prints, then level 1 aggregates reset and the
        // city header prints. On the first row every header prints and no footer does.
        int from = firstRow ? 0 : levels;
        for (int level = 0; level < levels && !firstRow; ++level)
            if (values[level] != prev[level]) {
                from = level;
                break;
            }
        if (!firstRow && from < levels)
            printFooters(from);
        for (int level = from; level < levels; ++level) {
            // Resets this level's group aggregates and those of all inner levels.
            for (Aggregate& a : m_aggs)
                if (a.scope == Aggregate::GroupScope && a.block == index && a.level >= level)
                    a.reset();
            placeBand(*blk.groupHeaders[level]);
        }
        placeBand(*blk.master, true);
        for (const Band* d : blk.details) {
            const QString dn = d->sourceName();
            Slot& ds = slot(dn);
            startSource(ds, dn);
            // Each detail's source is restarted for every master row; a query detail reopens with
            // the current master values as parameters.
            while (!sourceEof(ds, dn)) {
                placeBand(*d, true);
                moveNext(ds);
            }
        }
        prev = values;
        firstRow = false;
        // The row is copied only when there are group footers to read it.
        if (!blk.groupFooters.isEmpty())
            lastRow = snapshot(src);
        moveNext(src);
    }
    // Footers for every level close the last groups. An empty source prints no group footers.
    if (!firstRow)
        printFooters(0);
    m_repeatHeader = nullptr;
    if (blk.footer) {
        // The block footer reads the copied row only when group footers caused one to be made.
        // Otherwise its reads reach the finished source and give empty values.
        m_frozenRow = &lastRow;
        m_frozenSource = name;
        placeBand(*blk.footer);
        m_frozenRow = nullptr;
    }
}

PreparedReport Engine::run()
{
    // currentEngine is set for the whole run, so functions called from scripts can bind sources;
    // Reset clears it on every exit, normal or thrown.
    currentEngine = this;
    struct Reset {
        ~Reset() { currentEngine = nullptr; }
    } reset;
    m_out.title = m_tpl.name;
    m_out.pageSize = m_tpl.pageSizeMm();
    m_out.pageSizeId = m_tpl.pageSize;
    m_out.orientation = m_tpl.orientation;
    try {
        buildBlocks();
        setUpScript();
        compileAll();
        newPage();
        for (int i = 0; i < m_blocks.size(); ++i)
            runBlock(i);
        if (m_summary)
            placeBand(*m_summary);
        finishPage();
    } catch (const db::DbError& e) {
        // checkTime runs first, so a database error caused by a stop reports the stop instead.
        checkTime();
        throw ReportError(QStringLiteral("Ошибка базы данных при построении отчета: %1").arg(e.message()));
    }
    // The page count is known only after layout. For example, "Page [Page] of [TotalPages]" on
    // page 2 of 5 ends as "Page 2 of 5".
    const QString total = QString::number(m_out.pages.size());
    for (PreparedPage& p : m_out.pages)
        for (ReportObject& o : p.items)
            if (o.kind == ReportObject::Text && o.text.contains(TotalPagesMarker))
                o.text.replace(TotalPagesMarker, total);
    return std::move(m_out);
}

// ---- public ----

PreparedReport PrepareReport(const PrepareInput& input)
{
    // The engine's destructor stops the watchdog and releases the connection once run returns or
    // throws.
    Engine engine(input);
    return engine.run();
}

void CheckSelectOnly(const QString& queryName, const QString& sql)
{
    // Comments and string literals out of the way, then one statement that reads.
    QString bare;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('-') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('-')) {
            while (i < sql.size() && sql[i] != QLatin1Char('\n'))
                ++i;
            bare += QLatin1Char(' ');
        } else if (c == QLatin1Char('/') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? sql.size() : end + 1;
            bare += QLatin1Char(' ');
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            // A doubled quote inside a literal is an escaped quote, so 'it''s' is one literal.
            while (j < sql.size() && !(sql[j] == c && !(j + 1 < sql.size() && sql[j + 1] == c)))
                j += sql[j] == c ? 2 : 1;
            // Contents are replaced, so words inside strings, such as 'gen_id(' or a ';', neither
            // pass nor fail the check.
            bare += c == QLatin1Char('\'') ? QStringLiteral("''") : QStringLiteral("\"x\"");
            i = j;
        } else {
            bare += c;
        }
    }
    QString t = bare.trimmed();
    while (t.endsWith(QLatin1Char(';')))
        t = t.chopped(1).trimmed();
    static const QRegularExpression lead(QStringLiteral("^(select|with)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    // A SELECT may still move a generator or set session variables through these functions.
    static const QRegularExpression writes(
        QStringLiteral("\\b(gen_id|rdb\\$set_context)\\s*\\(|\\bnext\\s+value\\s+for\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (!lead.match(t).hasMatch() || t.contains(QLatin1Char(';')) || writes.match(t).hasMatch())
        throw ReportError(QStringLiteral("Запрос «%1» шаблона отклонен: шаблону разрешено только чтение "
                                         "данных одним оператором SELECT.")
                              .arg(queryName));
}

QString FormatValue(const QVariant& value, const QString& format)
{
    // The format is kind[:arg]. number and fixed round to arg decimals (2 by default, clamped to
    // 0..10) and use a decimal comma, and number also groups thousands with spaces. date and
    // datetime use arg as the pattern, or a default pattern. With no known kind, the value's type
    // decides.
    if (!value.isValid() || value.isNull())
        return {};
    const int colon = format.indexOf(QLatin1Char(':'));
    const QString kind = colon < 0 ? format : format.left(colon);
    const QString arg = colon < 0 ? QString() : format.mid(colon + 1);
    const auto type = value.metaType().id();
    if (kind == u"number" || kind == u"fixed") {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            return value.toString();
        const int decimals = std::clamp(arg.isEmpty() ? 2 : arg.toInt(), 0, 10);
        QString s = QString::number(d, 'f', decimals);
        // For -0.001 at 2 decimals, s is "-0.00". Every character but the sign and the dot is '0',
        // so the sign is dropped.
        if (s.startsWith(QLatin1Char('-')) && s.count(QLatin1Char('0')) == s.size() - 1 - (decimals > 0 ? 1 : 0))
            s.remove(0, 1); // no "-0,00"
        const qsizetype dot = s.indexOf(QLatin1Char('.'));
        QString whole = dot < 0 ? s : s.left(dot);
        const QString frac = dot < 0 ? QString() : s.mid(dot + 1);
        if (kind == u"number") {
            const bool neg = whole.startsWith(QLatin1Char('-'));
            if (neg)
                whole.remove(0, 1);
            // Spaces are inserted from the right, so "1234567" becomes "1234 567" and then "1 234
            // 567".
            for (qsizetype p = whole.size() - 3; p > 0; p -= 3)
                whole.insert(p, QLatin1Char(' '));
            if (neg)
                whole.prepend(QLatin1Char('-'));
        }
        return frac.isEmpty() ? whole : whole + QLatin1Char(',') + frac;
    }
    if (kind == u"date" || kind == u"datetime") {
        const QString pattern =
            arg.isEmpty() ? (kind == u"date" ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("dd.MM.yyyy hh:mm")) : arg;
        if (type == QMetaType::QDate)
            return value.toDate().toString(pattern);
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? dt.toString(pattern) : value.toString();
    }
    switch (type) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // A date-time at midnight is shown as the date alone.
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // 15 significant digits keep binary noise out of the text: 0.1+0.2 prints as "0.3".
        return QString::number(d, 'g', 15);
    }
    default:
        return value.toString();
    }
}

void RegisterFunction(const ReportFunction& function)
{
    // A function with the same name, in any letter case, is replaced in place; otherwise the
    // function is added.
    QMutexLocker lock(&registryMutex());
    auto& list = registry();
    for (auto& f : list)
        if (f.name.compare(function.name, Qt::CaseInsensitive) == 0) {
            f = function;
            return;
        }
    list.append(function);
}

QList<ReportFunction> RegisteredFunctions()
{
    QMutexLocker lock(&registryMutex());
    return registry();
}

bool BindDataSource(const QString& name, std::unique_ptr<DataSource> source)
{
    // Works only while a report is running on this thread and returns false otherwise. The new
    // source replaces the slot's source and starts from its first row on the next read.
    if (!currentEngine)
        return false;
    currentEngine->bind(name, std::move(source));
    return true;
}

DataSetResolver CurrentDataSetResolver()
{
    // Outside a run this gives an empty resolver.
    return currentEngine ? currentEngine->resolver() : DataSetResolver();
}

} // namespace zelvo::report

#include "Engine.moc"
