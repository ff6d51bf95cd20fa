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
    bool IsRunning() const { return running_; }

    // acNoPriceExecute: flips price reception and the second status panel.
    void ToggleReceivePrice();
    bool ReceivePrice() const { return receivePrice_; }
    bool PriceReceived() const { return priceReceived_; }

    // LOG1Click. Refused (false) while a run is in progress; a run started
    // while the log is being mailed gets Outcome::Busy.
    bool MailLog();

    // The dial-up step: called when "DIALER" is on; returns whether the
    // connection stands. No dialler set: the step is skipped.
    void SetDialer(std::function<bool()> dialer) { dialer_ = std::move(dialer); }

    // Ends a running transfer with a failure (the window's close while a run
    // waits on the network).
    void Cancel();

    // A new program file was put in place by the update step.
    bool QuitRequested() const { return quitRequested_; }

    QList<ExchangeDocument>& Documents() { return documents_; }
    const QList<ExchangeDocument>& Documents() const { return documents_; }

    QString ProtocolVersion() const { return QStringLiteral("2"); }
    QString StationId() const { return stationId_; }
    QString RequestPrefix() const { return QStringLiteral("zelvo/zelvo."); }
    int ProviderId() const { return providerId_; }
    int LastPriceId() const { return lastPriceId_; }
    QString ProgramDir() const { return programDir_; }
    QString InDir() const { return inDir_; }
    QString OutDir() const { return outDir_; }
    QString NaklDir() const { return naklDir_; }
    QByteArray BaseURL() const { return settings_.http.baseUrl; }
    bool LogOn() const { return log_.LogOn(); }
    bool SendByMail() const { return settings_.sendByMail; }
    const MailSettings& Mail() const { return settings_.mail; }
    const ExchangeLog& Log() const { return log_; }
    net::HttpClient& Http() { return *http_; }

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

private:
    void pane(const QString& text);
    void paneTimed(const QString& text);
    void log(const QString& text) const { log_.Write(text); }
    void logUrl(const QByteArray& request);
    // False (nothing marked) when the order's lines are no longer `sent`.
    bool markSent(int headId, const QByteArray& sent);
    QString writeOrderFile(const QString& folder, int headId);
    void onProgress();
    OwnPoint point() const;

    db::Database& db_;
    db::Transaction& tr_;
    core::IniFile& ini_;
    std::function<OwnPoint()> ownPoint_;
    ExchangeSink* sink_;
    QString programDir_;
    QString programFile_;
    QString inDir_, outDir_, naklDir_;

    bool receivePrice_ = true;
    bool priceReceived_ = false;
    QString stationId_;
    int providerId_ = 0;
    int lastPriceId_ = 0;
    ExchangeSettings settings_;
    ExchangeLog log_;
    QList<ExchangeDocument> documents_;
    std::unique_ptr<net::HttpClient> http_;
    bool transferToggle_ = false;
    bool running_ = false;
    bool quitRequested_ = false;
    std::function<bool()> dialer_;
};

} // namespace zelvo::exchange
