/*
 * Runs one exchange session of this workstation with the server and loads the answers into the
 * database. ExchangeRun reads its settings, the last price id and the pending orders once when it
 * is built. Run then takes a lock file in the program folder, makes earlier pending work durable
 * and goes through fixed steps: update check, price download (unless switched off), refusals,
 * invoices, writing and sending the pending orders, then loading prices and invoices. Database
 * steps go through retryOnConflict, which rolls back and retries while another workstation holds
 * the data. Any exception rolls back the failing step's pending work and leaves Run; m_running
 * keeps Run and MailLog from overlapping.
 */
#include "exchange/ExchangeRun.h"

#include "core/BackupSettings.h"
#include "core/IniFile.h"
#include "core/Locale.h"
#include "core/NumberText.h"
#include "core/Paths.h"
#include "core/SettingsDefaults.h"
#include "core/StationId.h"
#include "exchange/DocumentLoader.h"
#include "exchange/ExchangeError.h"
#include "exchange/ExchangeFolders.h"
#include "exchange/ExchangeSink.h"
#include "exchange/FieldReading.h"
#include "exchange/OrderFiles.h"
#include "exchange/PriceLoadRecovery.h"
#include "exchange/PriceLoader.h"
#include "exchange/SelfUpdate.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/DbErrorText.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/net/ExchangeText.h"
#include "platform/net/Requests.h"
#include "platform/net/SmtpClient.h"
#include "platform/text/Cp1251.h"
#include "schema/Backup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

namespace zelvo::exchange {

// Lists the supplier orders without a send date, newest first, with the names of both partners;
// every row carries document type 1 and send flag 1.
const char* const kDocsOutSql =
    "select pzh.provider_zakaz_head_id as doc_id, cast(1 as integer) as doc_type, cast('Заявка поставщику' as "
    "varchar(100)) as doc_type_name, cast(pzh.provider_zakaz_head_id as varchar(50)) as doc_number, "
    "pzh.provider_zakaz_head_date as doc_date, provider_partner.partner_id as to_partner_id, "
    "provider_partner.partner_name as to_partner_name, from_partner.partner_id as from_partner_id, "
    "from_partner.partner_name as from_partner_name, cast (1 as integer) as send_flag from t_provider_zakaz_head pzh, "
    "t_partner provider_partner, t_partner from_partner where (provider_partner.partner_id = "
    "pzh.provider_partner_id) and (from_partner.partner_id = pzh.from_partner_id) and "
    "(pzh.provider_zakaz_send_date is null) order by pzh.provider_zakaz_head_id desc";

namespace {

// The two ini sections read here: general settings and proxy settings.
const QString kMain = QStringLiteral("MAIN_SECTION");
const QString kProxy = QStringLiteral("Proxy");

QString now()
{
    return core::FormatTime(QTime::currentTime());
}

QByteArray bytes(const QString& text)
{
    return cp1251::encode(text);
}

} // namespace

// Reads every row of kDocsOutSql in query order, looking columns up by their upper-case names. It
// closes the query but neither starts nor commits tr.
QList<ExchangeDocument> ReadDocumentList(db::Database& database, db::Transaction& tr)
{
    QList<ExchangeDocument> docs;
    db::Query q(database, tr);
    q.setSql(QString::fromUtf8(kDocsOutSql));
    q.open();
    while (!q.eof()) {
        ExchangeDocument d;
        d.docId = q.value(QStringLiteral("DOC_ID")).toInt();
        d.docType = q.value(QStringLiteral("DOC_TYPE")).toInt();
        d.docTypeName = q.value(QStringLiteral("DOC_TYPE_NAME")).toString();
        d.docNumber = q.value(QStringLiteral("DOC_NUMBER")).toString();
        d.docDate = q.value(QStringLiteral("DOC_DATE")).toDate();
        d.toPartnerId = q.value(QStringLiteral("TO_PARTNER_ID")).toInt();
        d.toPartnerName = q.value(QStringLiteral("TO_PARTNER_NAME")).toString();
        d.fromPartnerId = q.value(QStringLiteral("FROM_PARTNER_ID")).toInt();
        d.fromPartnerName = q.value(QStringLiteral("FROM_PARTNER_NAME")).toString();
        // Only an exact 1 counts as "to be sent"; the SQL always yields 1.
        d.sendFlag = q.value(QStringLiteral("SEND_FLAG")).toInt() == 1;
        docs.append(d);
        q.next();
    }
    q.close();
    return docs;
}

// Text values that go on the wire are encoded to Windows-1251 bytes. The proxy fields are read
// only when UsingProxy is on and otherwise keep their defaults.
ExchangeSettings ExchangeSettings::Read(const core::IniFile& ini)
{
    ExchangeSettings s;
    s.logOn = ini.ReadBool(kMain, QStringLiteral("Log_on"), false);
    s.http.userName = bytes(ini.ReadString(kMain, QStringLiteral("UserName"), QString()));
    s.http.password = bytes(ini.ReadString(kMain, QStringLiteral("Psw"), QString()));
    s.http.baseUrl =
        bytes(ini.ReadString(kMain, QStringLiteral("ServerName"), QString::fromLatin1(core::kDefaultServerName)));
    s.http.proxy.usingProxy = ini.ReadBool(kProxy, QStringLiteral("UsingProxy"), false);
    if (s.http.proxy.usingProxy) {
        s.http.proxy.server = bytes(ini.ReadString(kProxy, QStringLiteral("ProxyServer"), QString()));
        s.http.proxy.port = core::StrToInt(ini.ReadString(kProxy, QStringLiteral("ProxyPort"), QString()));
        s.http.proxy.user = bytes(ini.ReadString(kProxy, QStringLiteral("ProxyUser"), QString()));
        s.http.proxy.password = bytes(ini.ReadString(kProxy, QStringLiteral("ProxyPassword"), QString()));
    }
    s.mail.smtp.server =
        ini.ReadString(kMain, QStringLiteral("SERVER_MAIL"), QString::fromLatin1(core::kDefaultServerMail));
    s.mail.smtp.port =
        core::StrToInt(ini.ReadString(kMain, QStringLiteral("PORT_MAIL"), QString::fromLatin1(core::kDefaultPortMail)));
    s.mail.smtp.user =
        bytes(ini.ReadString(kMain, QStringLiteral("USER_MAIL"), QString::fromLatin1(core::kDefaultUserMail)));
    s.mail.smtp.password =
        bytes(ini.ReadString(kMain, QStringLiteral("USER_PSW"), QString::fromLatin1(core::kDefaultUserPsw)));
    s.mail.mailTo = ini.ReadString(kMain, QStringLiteral("MAIL_TO"), QString::fromLatin1(core::kDefaultMailTo));
    s.mail.mailFrom = ini.ReadString(kMain, QStringLiteral("MAIL_FROM"), QString::fromLatin1(core::kDefaultMailFrom));
    s.sendByMail = ini.ReadBool(kMain, QStringLiteral("SendZakazType"), false);
    s.mail.smtp.requireTls = ini.ReadBool(kMain, QStringLiteral("MAIL_TLS"), false);
    // Bounds on every server answer: generous enough for any real price list.
    const int maxMb = core::StrToInt(ini.ReadString(kMain, QStringLiteral("MaxAnswerMB"), QStringLiteral("512")));
    const int stall = core::StrToInt(ini.ReadString(kMain, QStringLiteral("StallSeconds"), QStringLiteral("60")));
    // Values below 1 become 1, so a zero or negative setting still leaves a limit: MaxAnswerMB=0
    // gives 1048576 bytes, and the default 512 gives 536870912. The product is taken in qint64 so
    // large settings do not overflow int.
    s.http.limits.maxBytes = qint64(qMax(1, maxMb)) * 1024 * 1024;
    s.http.limits.stallSeconds = qMax(1, stall);
    return s;
}

// An empty programDir or programFile falls back to the program's own folder or file. The
// constructor reads the database through the given transaction, prepares the folders and builds
// the HTTP client, and any of these can throw. The log starts switched off and is set from Log_on
// just below.
ExchangeRun::ExchangeRun(Context c)
    : m_db(c.db), m_tr(c.tr), m_ini(c.ini), m_ownPoint(std::move(c.ownPoint)), m_sink(c.sink),
      m_programDir(c.programDir.isEmpty() ? core::ProgramDir() : c.programDir),
      m_programFile(c.programFile.isEmpty() ? QCoreApplication::applicationFilePath() : c.programFile),
      m_log(m_programDir, false, c.sink)
{
    m_stationId = core::StationId();
    m_providerId = c.providerId;
    m_log.SetLogOn(m_ini.ReadBool(kMain, QStringLiteral("Log_on"), false));

    // No partner row for the owner (or no price list loaded yet) asks for
    // everything: 0.
    m_lastPriceId = db::SelectValue(m_db, m_tr, QStringLiteral("select price_id from t_partner where partner_id = :id"),
                                    {{QStringLiteral("id"), m_providerId}})
                        .toInt();
    m_documents = ReadDocumentList(m_db, m_tr);

    // The three working folders: in/ receives server answers, out/ holds order files and nakl/
    // keeps split invoices until they are loaded.
    const QDir dir(m_programDir);
    m_inDir = dir.filePath(QStringLiteral("in"));
    m_outDir = dir.filePath(QStringLiteral("out"));
    m_naklDir = dir.filePath(QStringLiteral("nakl"));
    // While another copy of the program runs an exchange, its answers in
    // "in/" and "out/" are not ours to delete.
    QLockFile busy(dir.filePath(QStringLiteral("exchange.lock")));
    // A stale time of 0 means the lock is never treated as stale, so a lock held by another
    // process is never taken over here.
    busy.setStaleLockTime(0);
    if (busy.tryLock(0)) {
        PrepareFolder(m_inDir);
        PrepareFolder(m_outDir);
        // The lock is released at once: it only guards the emptying, and Run takes it again for
        // the session.
        busy.unlock();
    } else {
        // Without the lock the folders are only created when missing, never emptied.
        EnsureFolder(m_inDir);
        EnsureFolder(m_outDir);
    }
    EnsureFolder(m_naklDir);

    m_settings = ExchangeSettings::Read(m_ini);
    m_http = std::make_unique<net::HttpClient>(m_settings.http);
    // Every network wait pumps the sink's events so the window keeps responding; without a sink
    // nothing is pumped.
    m_http->SetPumpCallback([this] {
        if (m_sink)
            m_sink->ProcessEvents();
    });
    m_http->SetProgressCallback([this](qint64) { onProgress(); });
}

ExchangeRun::~ExchangeRun() = default;

// The own point is asked for on each use, so a change made after construction is seen; without a
// provider, id and name stay default.
OwnPoint ExchangeRun::point() const
{
    return m_ownPoint ? m_ownPoint() : OwnPoint{};
}

// Each pane line is followed by event processing so it shows before the next blocking step.
void ExchangeRun::pane(const QString& text)
{
    if (m_sink) {
        m_sink->AddPaneLine(text);
        m_sink->ProcessEvents();
    }
}

void ExchangeRun::paneTimed(const QString& text)
{
    pane(text + now());
}

void ExchangeRun::logUrl(const QByteArray& request)
{
    log(cp1251::decode(m_http->Url(request)));
}

// Alternates the transfer text between "Получаю!" and empty on each progress report, so the label
// blinks while data arrives.
void ExchangeRun::onProgress()
{
    if (!m_sink)
        return;
    m_sink->SetTransferText(m_transferToggle ? QStringLiteral("Получаю!") : QString());
    m_transferToggle = !m_transferToggle;
    m_sink->ProcessEvents();
}

// Runs step until it succeeds, up to kConflictAttempts times. Only a database error classified as
// a conflict is retried; any other exception propagates untouched. Before a retry the pending work
// is rolled back while the transaction stays open, and the wait grows with the attempt number
// unless m_conflictWait replaces it. After the last failed attempt an ExchangeFailure carries both
// the text and the database message.
void ExchangeRun::retryOnConflict(const QString& what, const std::function<void()>& step)
{
    for (int attempt = 1;; ++attempt) {
        try {
            step();
            return;
        } catch (const db::DbError& e) {
            if (db::ClassifyDbError(e) != db::DbFailure::Conflict)
                throw;
            if (m_tr.isActive())
                m_tr.rollbackRetaining();
            if (attempt >= kConflictAttempts) {
                const QString text = QStringLiteral("%1: данные заняты другим рабочим местом, %2 попыток не удались. "
                                                    "Повторите обмен, когда там завершат правку.")
                                         .arg(what)
                                         .arg(attempt);
                log(text);
                throw ExchangeFailure(text + u'\n' + e.message());
            }
            // The message counts the attempt about to run: after the first failure it shows
            // attempt 2 of kConflictAttempts.
            const QString text = QStringLiteral("%1: данные заняты другим рабочим местом, попытка %2 из %3 ")
                                     .arg(what)
                                     .arg(attempt + 1)
                                     .arg(kConflictAttempts);
            log(text);
            paneTimed(text);
        }
        if (m_conflictWait) {
            m_conflictWait(attempt);
        } else {
            // Waits 2000 ms times the attempt number (2 s, then 4 s, and so on) in 15 ms sleeps,
            // pumping events between them so the window keeps drawing.
            QDeadlineTimer until(2000 * attempt);
            while (!until.hasExpired()) {
                if (m_sink)
                    m_sink->ProcessEvents();
                QThread::msleep(15);
            }
        }
    }
}

// Flips whether the next Run downloads the price and shows "БЕЗ ПРИЕМА ПРАЙСА" on the status while
// it is off.
void ExchangeRun::ToggleReceivePrice()
{
    m_receivePrice = !m_receivePrice;
    if (m_sink)
        m_sink->SetPriceStatusText(m_receivePrice ? QString() : QStringLiteral("БЕЗ ПРИЕМА ПРАЙСА"));
}

void ExchangeRun::Cancel()
{
    m_http->Cancel();
}

// Returns Busy when this object is already running or mailing the log. The Reset guard clears
// m_running on every exit, a throw included. The lock file stays held for the whole session and is
// released when lock goes out of scope.
ExchangeRun::Outcome ExchangeRun::Run()
{
    if (m_running)
        return Outcome::Busy;
    m_running = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_running};
    m_http->ResetCancel();
    // One run at a time per program folder, also across processes (the
    // nightly --exchange and an open exchange window share "in/" and "out/").
    QLockFile lock(QDir(m_programDir).filePath(QStringLiteral("exchange.lock")));
    lock.setStaleLockTime(0);
    // tryLock(0) does not wait: a held lock fails the run at once with the lock file's path in the
    // text.
    if (!lock.tryLock(0))
        throw ExchangeFailure(QStringLiteral("Обмен уже выполняется другой копией программы (%1)")
                                  .arg(QDir(m_programDir).filePath(QStringLiteral("exchange.lock"))));
    try {
        // Whatever other windows left pending is made durable first, so that
        // rolling back a failed step can never take their work with it.
        if (m_tr.isActive())
            m_tr.commitRetaining();
        else
            m_tr.start();

        // Emptied again now that the lock is held: LoadPrices reads every P_*.TXT in in/ and the
        // senders send every O_* file in out/, so leftovers of an earlier run would be processed
        // again.
        PrepareFolder(m_inDir);
        PrepareFolder(m_outDir);
        EnsureFolder(m_naklDir);

        // The dialer is asked only when DIALER is on and one is set; a false answer ends the run
        // as DialCancelled before anything is exchanged.
        if (m_ini.ReadBool(kMain, QStringLiteral("DIALER"), false) && m_dialer && !m_dialer())
            return Outcome::DialCancelled;

        log(QStringLiteral("   Начало сеанса обмена ") + core::FormatDate(QDate::currentDate()) + QLatin1Char(' ') +
            now());
        paneTimed(QStringLiteral("Начало сеанса обмена "));

        // Downloads come first, then the orders are written and sent, and only then are prices and
        // invoices loaded into the database; a throw from any step ends the run.
        CheckForUpdate();
        if (m_receivePrice)
            DownloadPrice();
        DownloadRefusals();
        DownloadInvoices();
        WriteOrderFiles();
        if (m_settings.sendByMail)
            SendOrdersByMail();
        else
            SendOrdersByHttp();
        if (m_priceReceived)
            LoadPrices();
        LoadInvoices();
        paneTimed(QStringLiteral("Обработка документов завершена "));
    } catch (...) {
        // Every step commits what it finished; what is pending now belongs to
        // the step that failed.
        try {
            // A failing rollback is swallowed so that the original exception is the one rethrown.
            if (m_tr.isActive())
                m_tr.rollbackRetaining();
        } catch (...) {
        }
        throw;
    }
    return Outcome::Finished;
}

// Asks the server for the address of a new version; "none" as the first line of the answer means
// there is nothing to do. Otherwise the archive is downloaded, unpacked into the program folder
// and the program file swapped; a successful swap asks the program to quit.
void ExchangeRun::CheckForUpdate()
{
    const QString urlFile = QDir(m_inDir).filePath(QStringLiteral("URL.TXT"));
    // Removed first so that an answer left from an earlier run is never read in place of this one.
    QFile::remove(urlFile);
    log(QStringLiteral("Попытка получения обновления программы"));
    const QByteArray request = net::RequestGetUrlNewVersion(point().id, m_stationId.toLatin1());
    logUrl(request);
    m_http->GetToFile(request, urlFile);
    const QByteArray line = ReadFirstLine(urlFile);
    if (line == "none") {
        log(QStringLiteral("Обновление не доступно"));
        paneTimed(QStringLiteral("Обновление не доступно "));
        return;
    }
    log(QStringLiteral("Получен адрес обновления"));
    paneTimed(QStringLiteral("Получен адрес обновления "));
    paneTimed(QStringLiteral("Начало загрузки обновления программы "));

    const QString archive = QDir(m_programDir).filePath(QString::fromLatin1(kUpdateArchiveName));
    QString error;
    const QByteArray url = line.trimmed();
    const QByteArray scheme = url.left(8).toLower();
    // The address is the server's text: only web addresses are fetched, never
    // local files or other protocols.
    const bool web = scheme.startsWith("http://") || scheme.startsWith("https://");
    const bool loaded = web && net::DownloadUrlToFile(
                                   url, archive,
                                   [this] {
                                       if (m_sink)
                                           m_sink->ProcessEvents();
                                   },
                                   &error, m_settings.http.limits);
    // Set after the download attempt so that a non-web address gets its own reason; loaded is
    // always false in that case.
    if (!web)
        error = QStringLiteral("адрес «%1» не является адресом http").arg(cp1251::decode(line));
    if (!loaded) {
        log(QStringLiteral("Обновление не загружено"));
        paneTimed(QStringLiteral("Обновление не загружено "));
        // A failed download stops the whole run.
        throw ExchangeFailure(QStringLiteral("Обновление не загружено.\r") + error);
    }
    log(QStringLiteral("Обновление Загружено"));
    paneTimed(QStringLiteral("Обновление Загружено "));

    UnpackUpdateArchive(archive, m_programDir);
    log(QStringLiteral("Обновление Распаковано"));
    QFile::remove(archive);
    paneTimed(QStringLiteral("Обновление Распаковано "));

    QString swapError;
    switch (SwapProgramFile(m_programDir, m_programFile, &swapError)) {
    case SwapResult::NoNewProgram:
        break;
    case SwapResult::Swapped:
        // Kept in the object as well, so the request to quit is recorded even without a sink.
        m_quitRequested = true;
        if (m_sink)
            m_sink->RequestQuit();
        break;
    case SwapResult::Failed:
        // The old program stays in place and keeps running; the next update
        // with an archive tries again with the Zelvo.new left behind.
        log(QStringLiteral("Обновление программы не установлено: ") + swapError);
        paneTimed(QStringLiteral("Обновление программы не установлено "));
        break;
    }
}

// Requests the price changes since m_lastPriceId into in/P_<provider id>.TXT; m_priceReceived
// tells LoadPrices whether anything usable came.
void ExchangeRun::DownloadPrice()
{
    m_priceReceived = false;
    log(QStringLiteral("Попытка получения прайса по протоколу HTTP"));
    const QByteArray request = net::RequestGetPrice(point().id, m_lastPriceId, m_stationId.toLatin1());
    logUrl(request);
    const QString path =
        QDir(m_inDir).filePath(QStringLiteral("P_") + QString::number(m_providerId) + QStringLiteral(".TXT"));
    m_http->GetToFile(request, path);
    // Shorter answers are the server's "nothing new", not a price list.
    if (net::GetFileSizeBytes(path) / 128 >= 1) {
        log(QStringLiteral("прайс получен по протоколу HTTP"));
        paneTimed(QStringLiteral("Прайс получен "));
        m_priceReceived = true;
    } else {
        log(QStringLiteral("Прайс не получен по протоколу HTTP"));
        paneTimed(QStringLiteral("Прайс не получен "));
    }
}

void ExchangeRun::DownloadRefusals()
{
    paneTimed(QStringLiteral("Попытка получения отказов по протоколу HTTP "));
    log(QStringLiteral("Попытка получения отказов по протоколу HTTP"));
    const OwnPoint p = point();
    const QByteArray request = net::RequestGetOtkaz(p.id, m_stationId.toLatin1());
    logUrl(request);
    const QString path = QDir(m_inDir).filePath(QStringLiteral("OTKAZ.TXT"));
    m_http->GetToFile(request, path);
    // An empty answer means there are no refusals, so nothing is loaded.
    if (net::GetFileSizeBytes(path) < 1) {
        paneTimed(QStringLiteral("Отказов нет "));
        return;
    }
    paneTimed(QStringLiteral("Отказы получены "));
    retryOnConflict(QStringLiteral("Загрузка отказов"), [&] {
        LoadRefusalFile(m_db, m_tr, path, p.id, m_providerId);
        // The server does not send a refusal twice: keep it whatever a later step does.
        m_tr.commitRetaining();
    });
}

// Downloads the invoice list into in/INCOME.TXT, splits it into nakl/, then confirms receipt to
// the server; the confirmation is sent even when the list was empty.
void ExchangeRun::DownloadInvoices()
{
    paneTimed(QStringLiteral("Попытка получения накладных по протоколу HTTP "));
    log(QStringLiteral("Попытка получения накладных по протоколу HTTP"));
    const int id = point().id;
    const QByteArray request = net::RequestGetIncome(id, m_stationId.toLatin1());
    logUrl(request);
    const QString path = QDir(m_inDir).filePath(QStringLiteral("INCOME.TXT"));
    m_http->GetToFile(request, path);
    // The server forgets what it was told is received: the invoices are put
    // safely into "nakl/" before it is told, so a list that cannot be split
    // is sent again instead of being lost.
    const bool none = ReadFirstLine(path).isEmpty();
    if (!none)
        SplitInvoiceList(path, m_naklDir);
    const QByteArray complete = net::RequestGetIncomeComplete(id, m_stationId.toLatin1());
    logUrl(complete);
    m_http->GetToFile(complete, QDir(m_inDir).filePath(QStringLiteral("complete.TXT")));
    paneTimed(none ? QStringLiteral("Накладных нет ") : QStringLiteral("Накладные получены "));
}

// Writes one file into out/ for each pending order read when this object was built; the list is
// not read again, so orders added later wait for the next ExchangeRun.
void ExchangeRun::WriteOrderFiles()
{
    for (const ExchangeDocument& d : std::as_const(m_documents)) {
        if (!d.sendFlag)
            continue;
        writeOrderFile(m_outDir, d.docId);
    }
}

// The file format follows the send method. The returned path is what markSentOnce reads back when
// it writes the order into a temporary folder.
QString ExchangeRun::writeOrderFile(const QString& folder, int headId)
{
    if (m_settings.sendByMail)
        return WriteOrderFileMail(m_db, m_tr, folder, headId, point().name);
    return WriteOrderFileHttp(m_db, m_tr, folder, headId);
}

namespace {
// A file that cannot be opened reads as empty bytes.
QByteArray ReadOrderFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Retries markSentOnce on conflicts; the result is false when the order's lines changed in flight
// and it stays pending.
bool ExchangeRun::markSent(int headId, const QByteArray& sent)
{
    bool marked = false;
    retryOnConflict(QStringLiteral("Отметка об отправке заказа %1").arg(headId),
                    [&] { marked = markSentOnce(headId, sent); });
    return marked;
}

bool ExchangeRun::markSentOnce(int headId, const QByteArray& sent)
{
    db::ExecSQLText(m_db, m_tr,
                    QStringLiteral(" update t_provider_zakaz_head set provider_zakaz_send_date = cast('now' as "
                                   "timestamp)   where provider_zakaz_head_id = ") +
                        QString::number(headId));
    // Another workstation may have changed the order while it was on the
    // wire. The update above holds the head, so the lines read now are final:
    // marked sent only when they are the lines that went, else the order stays
    // current and the next run sends it whole again (the server replaces it).
    QTemporaryDir again;
    // The order is written again into a temporary folder, removed when again goes out of scope,
    // and its bytes are compared with those that were sent.
    QFile now(writeOrderFile(again.path(), headId));
    if (!now.open(QIODevice::ReadOnly) || now.readAll() != sent) {
        // Undoes the send date set above, so the order stays pending.
        m_tr.rollbackRetaining();
        const QString text =
            QStringLiteral("Заказ %1 изменён во время отправки и будет отправлен повторно ").arg(headId);
        log(text);
        paneTimed(text);
        return false;
    }
    // A delivered order stays marked whatever a later step does.
    m_tr.commitRetaining();
    return true;
}

// Sends each O_* file of out/ in name order: one request deletes the server's old copy (using the
// first line's fields), one request goes per line, and a last one reports the upload complete
// (using the last line's fields). The answers of each order go to in/LOGOS.TXT, which is truncated
// for every order.
void ExchangeRun::SendOrdersByHttp()
{
    log(QStringLiteral("Попытка отправки файла заказа по HTTP "));
    const QDir out(m_outDir);
    const QStringList names = out.entryList({QStringLiteral("O_*.*")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = out.filePath(name);
        const QList<QByteArray> lines = ReadExchangeLines(path);
        if (lines.isEmpty()) {
            // Nothing to send: the order keeps waiting, and the other orders go.
            const QString text = QStringLiteral("Заказ %1 без строк не отправлен ")
                                     .arg(net::ExtractNamePart(name, 1, QLatin1Char('_'), true));
            log(text + path);
            paneTimed(text);
            continue;
        }
        const QByteArray sent = ReadOrderFileBytes(path);
        QFile answers(QDir(m_inDir).filePath(QStringLiteral("LOGOS.TXT")));
        if (!answers.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ExchangeFailure(
                QStringLiteral("Не удается создать файл %1: %2").arg(answers.fileName(), answers.errorString()));
        net::FieldList f;
        net::SplitFields(lines.first(), f);
        m_http->GetToDevice(net::RequestDelOldZakaz(f), answers);
        for (const QByteArray& line : lines) {
            net::SplitFields(line, f);
            m_http->GetToDevice(net::RequestGetZakaz(f), answers);
        }
        net::SplitFields(lines.last(), f);
        m_http->GetToDevice(net::RequestZakazIsUploadComplete(f), answers);
        answers.close();
        log(QStringLiteral("Файла заказа успешно отправлен по HTTP ") + path);
        paneTimed(QStringLiteral("Заказ отправлен "));
        // f still holds the last line's fields; its first field is the order number.
        const auto id = ReadWhole(f[0]);
        if (!id)
            throw ExchangeInputError(path, lines.size(),
                                     QStringLiteral("номер заказа «%1» не целое число").arg(f.Text(0)));
        // The file is removed even when the order was not marked: its send date stays empty, so
        // the next run writes and sends it again.
        markSent(static_cast<int>(*id), sent);
        QFile::remove(path);
    }
}

// Mails each O_* file of out/ as an attachment, in name order; a connection failure leaves the
// rest of the files for the next run.
void ExchangeRun::SendOrdersByMail()
{
    net::SmtpClient client(m_settings.mail.smtp);
    client.SetPumpCallback([this] {
        if (m_sink)
            m_sink->ProcessEvents();
    });
    const QDir out(m_outDir);
    const QStringList names = out.entryList({QStringLiteral("O_*.*")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = out.filePath(name);
        log(QStringLiteral("Попытка отправки файла заказа по Mail ") + name);
        net::MailMessage message;
        message.bodyLines =
            net::DelimitedParts(QStringLiteral("Этот заказ сформирован автоматически"), QLatin1Char(','));
        message.from = m_settings.mail.mailFrom;
        message.to = m_settings.mail.mailTo;
        message.subject = QStringLiteral("Заказ");
        message.attachmentPath = path;
        const QByteArray sent = ReadOrderFileBytes(path);
        try {
            client.Send(message);
        } catch (const net::NetError& e) {
            // The remaining orders wait for the next run; the run goes on.
            log(QStringLiteral("Ошибка соединения с MAil.\r") + QString::fromUtf8(e.what()));
            return;
        }
        log(QStringLiteral("Файла заказа успешно отправлен по Email ") + name);
        paneTimed(QStringLiteral("Заказ отправлен "));
        bool ok = false;
        // The order number comes from the file name's '_'-separated parts; a file whose part is
        // not a number is sent and removed but never marked.
        const int id = net::ExtractNamePart(name, 1, QLatin1Char('_'), true).toInt(&ok);
        if (ok)
            markSent(id, sent);
        QFile::remove(path);
    }
}

void ExchangeRun::LoadPrices()
{
    const QDir in(m_inDir);
    const QStringList names = in.entryList({QStringLiteral("P_*.TXT")}, QDir::Files, QDir::Name);
    if (std::any_of(names.begin(), names.end(),
                    [&](const QString& name) { return net::GetFileSizeBytes(in.filePath(name)) > 0; }))
        BackupBeforePriceLoad();
    paneTimed(QStringLiteral("Начало обработки прайса "));
    for (const QString& name : names) {
        const QString path = in.filePath(name);
        if (net::GetFileSizeBytes(path) <= 0)
            continue;
        // A crash during the load leaves the marker for the next start.
        const PriceLoadMark mark(m_programDir, m_db.databaseName());
        PriceLoadResult r;
        retryOnConflict(QStringLiteral("Загрузка прайса"), [&] { r = LoadPriceFile(m_db, m_tr, path, m_providerId); });
        paneTimed(QStringLiteral("Прайс ") + r.partnerName + QLatin1Char(' '));
    }
    paneTimed(QStringLiteral("Прайсы обработаны "));
}

// Backs up only when the policy says a backup is due, and reports progress on the pane.
void ExchangeRun::BackupBeforePriceLoad()
{
    const core::BackupSettings settings = core::ReadBackupSettings(m_ini);
    const schema::BackupPolicy policy{settings.folder, settings.keep};
    if (!schema::BackupIsDue(policy, m_db.databaseName(), QDateTime::currentDateTime()))
        return;
    paneTimed(QStringLiteral("Резервная копия базы данных перед загрузкой прайса "));
    schema::MakeVerifiedBackup(schema::TargetOf(m_db), policy, [this](const QString& text) { pane(text); });
}

// Loads the invoice files that DownloadInvoices split into nakl/, including files left there by an
// earlier run.
void ExchangeRun::LoadInvoices()
{
    const OwnPoint p = point();
    // Each invoice file is committed and removed on its own: a retry loads what is left.
    retryOnConflict(QStringLiteral("Загрузка накладных"),
                    [&] { LoadInvoiceFiles(m_db, m_tr, m_naklDir, p.id, m_providerId); });
}

// Returns false without mailing while a run is going; otherwise the mail holds the same m_running
// guard as Run.
bool ExchangeRun::MailLog()
{
    if (m_running)
        return false;
    // The mail waits pump events: no run may start in between.
    m_running = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_running};
    return MailExchangeLog(m_log, m_settings.mail, point().id, m_sink, [this] {
        if (m_sink)
            m_sink->ProcessEvents();
    });
}

} // namespace zelvo::exchange
