/*
 * Runs backup, restore, single-user shutdown and the return to normal operation through the
 * engine's service manager, and drops a database through an ordinary attachment. Each service
 * operation builds a local Service, which attaches to the service manager on the host split from
 * the database name (or to the local one) and keeps the database path as that engine sees it.
 * start() then sends one action block filled by the caller's lambda, and drain() reads the
 * service's output until a pass yields no more lines. Engine errors surface as exceptions from
 * fb::call, and the Service's destructor detaches, falling back to a plain release when detach
 * fails.
 */
#include "platform/db/Services.h"

#include "platform/db/FbCall.h"
#include "platform/text/Cp1251.h"

#include <QFile>
#include <ibase.h>

using namespace Firebird;

namespace zelvo::db {

// A missing colon, a colon at index 0, or a name starting with '/' gives a local location holding
// the whole name; otherwise the text before the first colon is the host. Example:
// "srv/3050:/data/x.fdb" gives host "srv/3050" and path "/data/x.fdb", while "/data/x.fdb" gives
// an empty host.
DatabaseLocation SplitDatabaseName(const QString& database)
{
    // "C:" does not happen here; a colon after something that is not a path means a server.
    const qsizetype colon = database.indexOf(u':');
    if (colon <= 0 || database.startsWith(u'/'))
        return {QString(), database};
    return {database.left(colon), database.mid(colon + 1)};
}

namespace {

class Service {
public:
    explicit Service(const ServiceTarget& target)
    {
        const DatabaseLocation loc = SplitDatabaseName(target.database);
        // A remote database addresses the service manager on its own host ("host:service_mgr"); a
        // local path uses the plain "service_mgr" name.
        const QByteArray name =
            loc.isRemote() ? (loc.host + QStringLiteral(":service_mgr")).toLocal8Bit() : QByteArray("service_mgr");
        // User and password go into the attach block only when non-empty, and are sent as the
        // bytes cp1251::encode gives.
        m_svc.reset(fb::call([&](ThrowStatusWrapper* st) {
            fb::Xpb spb(st, IXpbBuilder::SPB_ATTACH);
            if (!target.user.isEmpty())
                spb->insertString(st, isc_spb_user_name, cp1251::encode(target.user).constData());
            if (!target.password.isEmpty())
                spb->insertString(st, isc_spb_password, cp1251::encode(target.password).constData());
            return fb::provider()->attachServiceManager(st, name.constData(), spb->getBufferLength(st),
                                                        spb->getBuffer(st));
        }));
        // Only the path, without the host, is kept, because the action blocks name the database as
        // the service's own machine sees it.
        m_dbPath = QFile::encodeName(loc.path);
    }
    ~Service()
    {
        // take() empties the holder first so the interface is handled once: a successful detach
        // frees it, and only a detach that fails (its error swallowed by fb::quiet) needs an
        // explicit release.
        if (m_svc) {
            IService* s = m_svc.take();
            if (!fb::quiet([&](ThrowStatusWrapper* st) { s->detach(st); }))
                s->release();
        }
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    const QByteArray& dbPath() const { return m_dbPath; }

    // The caller's lambda only adds the action's tags and values; the block is created as
    // SPB_START and sent here, so a start error is thrown before any output is read.
    template <class Fill>
    void start(Fill&& fill)
    {
        fb::call([&](ThrowStatusWrapper* st) {
            fb::Xpb spb(st, IXpbBuilder::SPB_START);
            fill(st, spb.get());
            m_svc->start(st, spb->getBufferLength(st), spb->getBuffer(st));
        });
    }

    // Reads the service's output to its end; an error the service reports
    // (gbak's failure) is thrown by the query itself.
    void drain(const ServiceLines& lines)
    {
        // Each query asks only for isc_info_svc_line, and the reply holds items as a tag, a
        // two-byte length and that many bytes. The outer loop keeps querying while a pass
        // delivered a non-empty line or reported truncation or timeout, and returns on the first
        // pass with none of these.
        const unsigned char items[] = {isc_info_svc_line};
        QByteArray pending;
        for (;;) {
            unsigned char buf[16384];
            fb::call(
                [&](ThrowStatusWrapper* st) { m_svc->query(st, 0, nullptr, sizeof items, items, sizeof buf, buf); });
            const unsigned char* p = buf;
            const unsigned char* const end = buf + sizeof buf;
            bool gotLine = false;
            // Parsing of one reply stops at isc_info_end or at the first tag other than line,
            // truncated or timeout.
            while (p < end && *p != isc_info_end) {
                const unsigned char tag = *p++;
                if (tag == isc_info_svc_line) {
                    // isc_portable_integer reads the two length bytes in the engine's wire order,
                    // whatever the host's byte order.
                    const auto len = static_cast<unsigned>(isc_portable_integer(p, 2));
                    p += 2;
                    if (len > 0) {
                        gotLine = true;
                        if (lines)
                            lines(cp1251::decode(QByteArray(reinterpret_cast<const char*>(p), int(len))));
                    }
                    p += len;
                } else if (tag == isc_info_truncated || tag == isc_info_svc_timeout) {
                    gotLine = true;
                } else {
                    break;
                }
            }
            if (!gotLine)
                return;
        }
    }

private:
    fb::Ref<IService> m_svc;
    QByteArray m_dbPath;
};

} // namespace

// The verbose tag makes gbak report progress; drain() passes those lines to lines and keeps this
// call blocked until the service stops producing output.
void BackupDatabase(const ServiceTarget& target, const QString& backupFile, const ServiceLines& lines)
{
    Service svc(target);
    const QByteArray file = QFile::encodeName(backupFile);
    svc.start([&](ThrowStatusWrapper* st, IXpbBuilder* spb) {
        spb->insertTag(st, isc_action_svc_backup);
        spb->insertString(st, isc_spb_dbname, svc.dbPath().constData());
        spb->insertString(st, isc_spb_bkp_file, file.constData());
        spb->insertTag(st, isc_spb_verbose);
    });
    svc.drain(lines);
}

// isc_spb_options carries one of two restore modes: replace overwrites an existing database,
// create fails when one already exists.
void RestoreDatabase(const ServiceTarget& target, const QString& backupFile, bool replace, const ServiceLines& lines)
{
    Service svc(target);
    const QByteArray file = QFile::encodeName(backupFile);
    svc.start([&](ThrowStatusWrapper* st, IXpbBuilder* spb) {
        spb->insertTag(st, isc_action_svc_restore);
        spb->insertString(st, isc_spb_bkp_file, file.constData());
        spb->insertString(st, isc_spb_dbname, svc.dbPath().constData());
        spb->insertInt(st, isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create);
        spb->insertTag(st, isc_spb_verbose);
    });
    svc.drain(lines);
}

// Uses an ordinary attachment rather than the service manager, with the full name as given (host
// included) and credentials in a DPB; if dropDatabase throws, the attachment is released before
// the error propagates.
void DropDatabase(const ServiceTarget& target)
{
    const QByteArray name = QFile::encodeName(target.database);
    fb::call([&](ThrowStatusWrapper* st) {
        fb::Xpb dpb(st, IXpbBuilder::DPB);
        if (!target.user.isEmpty())
            dpb->insertString(st, isc_dpb_user_name, cp1251::encode(target.user).constData());
        if (!target.password.isEmpty())
            dpb->insertString(st, isc_dpb_password, cp1251::encode(target.password).constData());
        IAttachment* att =
            fb::provider()->attachDatabase(st, name.constData(), dpb->getBufferLength(st), dpb->getBuffer(st));
        try {
            att->dropDatabase(st);
        } catch (...) {
            att->release();
            throw;
        }
    });
}

void ShutdownSingle(const ServiceTarget& target)
{
    Service svc(target);
    // The shutdown mode travels as a single byte; drain() with no callback only waits for the
    // action and lets an error the service reports be thrown.
    svc.start([&](ThrowStatusWrapper* st, IXpbBuilder* spb) {
        spb->insertTag(st, isc_action_svc_properties);
        spb->insertString(st, isc_spb_dbname, svc.dbPath().constData());
        const char mode = isc_spb_prp_sm_single;
        spb->insertBytes(st, isc_spb_prp_shutdown_mode, &mode, 1);
        // Refuses at once when anyone is attached; the forcing variant would cut them off.
        spb->insertInt(st, isc_spb_prp_attachments_shutdown, 0);
    });
    svc.drain({});
}

// The counterpart of ShutdownSingle: the same properties action, with the normal mode sent as one
// byte under the online-mode tag.
void BringOnline(const ServiceTarget& target)
{
    Service svc(target);
    svc.start([&](ThrowStatusWrapper* st, IXpbBuilder* spb) {
        spb->insertTag(st, isc_action_svc_properties);
        spb->insertString(st, isc_spb_dbname, svc.dbPath().constData());
        const char mode = isc_spb_prp_sm_normal;
        spb->insertBytes(st, isc_spb_prp_online_mode, &mode, 1);
    });
    svc.drain({});
}

} // namespace zelvo::db
