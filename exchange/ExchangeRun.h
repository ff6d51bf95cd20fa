#pragma once
// The exchange engine behind the exchange window: the window's state, its
// working folders and one exchange run with its twelve steps. No widgets: the
// window shows what the engine reports through ExchangeSink.
#include "exchange/ExchangeLog.h"
#include "platform/net/HttpClient.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db
namespace zelvo::core {
class IniFile;
}

namespace zelvo::exchange {

class ExchangeSink;

// The document list qDocsOut: every order head without a send date, newest
// first, ticked.
extern const char* const kDocsOutSql;

struct ExchangeDocument {
    int docId = 0;
    int docType = 1;
    QString docTypeName;
    QString docNumber;
    QDate docDate;
    int toPartnerId = 0;
    QString toPartnerName;
    int fromPartnerId = 0;
    QString fromPartnerName;
    bool sendFlag = true; // SEND_FLAG; only the window's copy changes it
};

QList<ExchangeDocument> ReadDocumentList(db::Database& db, db::Transaction& tr);

// Everything the window reads from the configuration file when it opens.
struct ExchangeSettings {
    net::HttpSettings http;
    bool logOn = false;
    bool sendByMail = false;
    MailSettings mail;

    // "PORT_MAIL", and "ProxyPort" while the proxy is on, must be whole
    // numbers: core::EConvertError otherwise.
    static ExchangeSettings Read(const core::IniFile& ini);
};

// ClientID and ClientName as they are at the moment a step asks.
struct OwnPoint {
    int id = 0;
    QString name;
};

class ExchangeRun {
public:
    struct Context {
        db::Database& db;
        db::Transaction& tr;
        core::IniFile& ini;
        int providerId = 0;                 // copy of ProviderID
        std::function<OwnPoint()> ownPoint; // read live
        ExchangeSink* sink = nullptr;
        QString programDir;  // empty: core::ProgramDir()
        QString programFile; // empty: the running executable
    };

    // What the window does when it opens: the state, the document list, the
    // folders ("in/" and "out/" emptied, "nakl/" kept), the HTTP and mail
    // settings. Throws (a folder that cannot be created, a port that is not a
    // whole number, a database error); the window then does not open.
    explicit ExchangeRun(Context context);
    ~ExchangeRun();
    ExchangeRun(const ExchangeRun&) = delete;
    ExchangeRun& operator=(const ExchangeRun&) = delete;

    enum class Outcome {
        Finished,      // all twelve steps ran
        DialCancelled, // the dial-up window was not closed with OK
        Busy,          // a run is already in progress: nothing was done
    };

    // One exchange run (acExchangeExecute). A failure ends the run at its step
    // and is thrown on after the step's uncommitted database work was rolled
    // back (retaining); what earlier steps committed stays.
    Outcome Run();
    bool IsRunning() const { return m_running; }

    // acNoPriceExecute: flips price reception and the second status panel.
    void ToggleReceivePrice();
    bool ReceivePrice() const { return m_receivePrice; }
    bool PriceReceived() const { return m_priceReceived; }

    // LOG1Click. Refused (false) while a run is in progress; a run started
    // while the log is being mailed gets Outcome::Busy.
    bool MailLog();

    // The dial-up step: called when "DIALER" is on; returns whether the
    // connection stands. No dialler set: the step is skipped.
    void SetDialer(std::function<bool()> dialer) { m_dialer = std::move(dialer); }

    // Ends a running transfer with a failure (the window's close while a run
    // waits on the network).
    void Cancel();

    // How many times a step that meets another workstation's uncommitted change of the same
    // rows is tried before the run ends with a failure.
    static constexpr int kConflictAttempts = 5;
    // The wait before trying such a step again, given the attempt that just failed (1, 2, ...).
    // Default: two seconds per attempt so far, with the window kept alive.
    void SetConflictWait(std::function<void(int attempt)> wait) { m_conflictWait = std::move(wait); }

    // A new program file was put in place by the update step.
    bool QuitRequested() const { return m_quitRequested; }

    QList<ExchangeDocument>& Documents() { return m_documents; }
    const QList<ExchangeDocument>& Documents() const { return m_documents; }

    QString ProtocolVersion() const { return QStringLiteral("2"); }
    QString StationId() const { return m_stationId; }
    QString RequestPrefix() const { return QStringLiteral("zelvo/zelvo."); }
    int ProviderId() const { return m_providerId; }
    int LastPriceId() const { return m_lastPriceId; }
    QString ProgramDir() const { return m_programDir; }
    QString InDir() const { return m_inDir; }
    QString OutDir() const { return m_outDir; }
    QString NaklDir() const { return m_naklDir; }
    QByteArray BaseURL() const { return m_settings.http.baseUrl; }
    bool LogOn() const { return m_log.LogOn(); }
    bool SendByMail() const { return m_settings.sendByMail; }
    const MailSettings& Mail() const { return m_settings.mail; }
    const ExchangeLog& Log() const { return m_log; }
    net::HttpClient& Http() { return *m_http; }

    // The steps, in run order; public so each can be driven on its own.
    void CheckForUpdate();
    void DownloadPrice();
    void DownloadRefusals();
    void DownloadInvoices();
    void WriteOrderFiles();
    void SendOrdersByHttp();
    void SendOrdersByMail();
    void LoadPrices();
    void LoadInvoices();
    // The price load replaces a supplier's whole list: a verified backup goes
    // first when the last one is older than a day. Throws when it fails.
    void BackupBeforePriceLoad();

private:
    void pane(const QString& text);
    void paneTimed(const QString& text);
    void log(const QString& text) const { m_log.Write(text); }
    void logUrl(const QByteArray& request);
    // False (nothing marked) when the order's lines are no longer `sent`.
    bool markSent(int headId, const QByteArray& sent);
    bool markSentOnce(int headId, const QByteArray& sent);
    QString writeOrderFile(const QString& folder, int headId);
    void onProgress();
    OwnPoint point() const;
    // Runs a step that only touches the database, again after a wait when another
    // workstation holds the rows it changes; its own work is rolled back before each retry.
    void retryOnConflict(const QString& what, const std::function<void()>& step);

    db::Database& m_db;
    db::Transaction& m_tr;
    core::IniFile& m_ini;
    std::function<OwnPoint()> m_ownPoint;
    ExchangeSink* m_sink;
    QString m_programDir;
    QString m_programFile;
    QString m_inDir, m_outDir, m_naklDir;

    bool m_receivePrice = true;
    bool m_priceReceived = false;
    QString m_stationId;
    int m_providerId = 0;
    int m_lastPriceId = 0;
    ExchangeSettings m_settings;
    ExchangeLog m_log;
    QList<ExchangeDocument> m_documents;
    std::unique_ptr<net::HttpClient> m_http;
    bool m_transferToggle = false;
    bool m_running = false;
    bool m_quitRequested = false;
    std::function<bool()> m_dialer;
    std::function<void(int)> m_conflictWait;
};

} // namespace zelvo::exchange
