/*
 * Opens, closes and creates Firebird databases through the engine's object interface. The master,
 * util and dispatcher interfaces are each fetched once into function-local statics. errorFrom
 * turns a failed status into a DbError carrying the formatted text, SQL code and gds codes. A
 * process-wide registry maps each live Database to its DbClients, and close() has those clients
 * release their handles in ascending releaseOrder() before it detaches. createDatabase() makes a
 * new WIN1251 file and detaches from it at once.
 */
#include "platform/db/Database.h"

#include "platform/db/FbCall.h"
#include "platform/text/Cp1251.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <algorithm>
#include <ibase.h>
#include <unistd.h>

using namespace Firebird;

namespace zelvo::db {

namespace fb {

IMaster* master()
{
    static IMaster* m = fb_get_master_interface();
    return m;
}

IUtil* util()
{
    static IUtil* u = master()->getUtilInterface();
    return u;
}

IProvider* provider()
{
    // The dispatcher serves both the embedded engine (a plain path) and servers (host:path).
    static IProvider* p = master()->getDispatcher();
    return p;
}

DbError errorFrom(const IStatus* status)
{
    auto* s = const_cast<IStatus*>(status);
    // Zero-filled and formatted into one byte less than its size, so the text always stays
    // terminated.
    char buf[4096] = {};
    util()->formatStatus(buf, sizeof buf - 1, s);
    const intptr_t* errors = s->getErrors();
    int gds = 0;
    // The leading gds code becomes the error's main code; a vector that starts otherwise leaves it
    // 0.
    if (errors && errors[0] == isc_arg_gds)
        gds = int(errors[1]);
    int sqlCode = errors ? int(isc_sqlcode(errors)) : 0;
    QList<int> codes;
    // The vector is a run of kind/value entries ended by isc_arg_end; only gds kinds add to the
    // code list.
    for (const intptr_t* e = errors; e && *e != isc_arg_end;) {
        const intptr_t kind = *e++;
        if (kind == isc_arg_gds)
            codes << int(*e);
        // Every argument but the counted string is one word; that one is two.
        e += kind == isc_arg_cstring ? 2 : 1;
    }
    QString text = cp1251::decode(QByteArray(buf)).trimmed();
    // With no formatted text the message falls back to the main gds code, e.g. "Database error 0".
    if (text.isEmpty())
        text = QStringLiteral("Database error %1").arg(gds);
    return DbError(text, sqlCode, gds, codes);
}

} // namespace fb

namespace {
QHash<const Database*, QList<DbClient*>>& registry()
{
    static QHash<const Database*, QList<DbClient*>> r;
    return r;
}

// An empty user or password is left out of the parameter block rather than sent empty.
void fillDpb(IXpbBuilder* dpb, ThrowStatusWrapper* st, const QString& user, const QString& password)
{
    dpb->insertString(st, isc_dpb_lc_ctype, "WIN1251");
    if (!user.isEmpty())
        dpb->insertString(st, isc_dpb_user_name, cp1251::encode(user).constData());
    if (!password.isEmpty())
        dpb->insertString(st, isc_dpb_password, cp1251::encode(password).constData());
    dpb->insertInt(st, isc_dpb_sql_dialect, 3);
}
} // namespace

Database::Database()
{
    // Entering the registry here lets registerClient() accept clients; for a Database not in the
    // registry it does nothing.
    registry().insert(this, {});
}

Database::~Database()
{
    close();
    registry().remove(this);
}

void Database::registerClient(const Database* db, DbClient* client)
{
    auto it = registry().find(db);
    // A client registered twice is kept once.
    if (it != registry().end() && !it->contains(client))
        it->append(client);
}

void Database::unregisterClient(const Database* db, DbClient* client)
{
    auto it = registry().find(db);
    if (it != registry().end())
        it->removeAll(client);
}

void Database::setDatabaseName(const QString& name)
{
    m_name = name;
}

void Database::open()
{
    if (m_attachment)
        return;
    if (m_name.isEmpty())
        throw DbError(QStringLiteral("Database name is not set"));
    const QByteArray path = QFile::encodeName(m_name);
    // The engine's own answer to a file it may not write is an English I/O
    // error about a path; the user needs to hear what is wrong and with which file.
    if (::access(path.constData(), F_OK) == 0 && ::access(path.constData(), R_OK | W_OK) != 0)
        throw DbError(QStringLiteral("Нет права на запись в файл базы данных «%1».\n"
                                     "Попросите администратора дать вашему пользователю право записи в этот файл.")
                          .arg(m_name));
    m_attachment = fb::call([&](ThrowStatusWrapper* st) {
        fb::Xpb dpb(st, IXpbBuilder::DPB);
        fillDpb(dpb.get(), st, m_user, m_password);
        if (m_pageBuffers > 0)
            dpb->insertInt(st, isc_dpb_num_buffers, m_pageBuffers);
        return fb::provider()->attachDatabase(st, path.constData(), dpb->getBufferLength(st), dpb->getBuffer(st));
    });
}

void Database::close()
{
    if (!m_attachment)
        return;
    // Works on a copy, because a client's release may change the registered list.
    QList<DbClient*> clients = registry().value(this);
    std::stable_sort(clients.begin(), clients.end(),
                     [](DbClient* a, DbClient* b) { return a->releaseOrder() < b->releaseOrder(); });
    for (DbClient* c : clients) {
        // A client may have been dropped by an earlier one's release.
        if (registry().value(this).contains(c))
            c->releaseHandles();
    }
    IAttachment* att = m_attachment;
    // Cleared before detaching, so the Database counts as closed even when the detach fails.
    m_attachment = nullptr;
    // When the quiet detach reports failure, the interface is released instead.
    if (!fb::quiet([&](ThrowStatusWrapper* st) { att->detach(st); }))
        att->release();
}

void Database::cancelOperation()
{
    IAttachment* att = m_attachment;
    if (!att)
        return;
    // "Nothing to cancel" is no failure for someone who only wants nothing to run.
    fb::quiet([&](ThrowStatusWrapper* st) { att->cancelOperation(st, fb_cancel_raise); });
}

bool Database::isCancellation(const DbError& error)
{
    // A cancellation may show up as the main code or only further down the status vector.
    return error.gdsCodes().contains(int(isc_cancelled)) || error.gdsCode() == int(isc_cancelled);
}

void Database::createDatabase(const QString& path, const QString& user, const QString& password)
{
    const QByteArray file = QFile::encodeName(path);
    IAttachment* att = fb::call([&](ThrowStatusWrapper* st) {
        fb::Xpb dpb(st, IXpbBuilder::DPB);
        fillDpb(dpb.get(), st, user, password);
        dpb->insertString(st, isc_dpb_set_db_charset, "WIN1251");
        dpb->insertInt(st, isc_dpb_page_size, 8192);
        return fb::provider()->createDatabase(st, file.constData(), dpb->getBufferLength(st), dpb->getBuffer(st));
    });
    if (!fb::quiet([&](ThrowStatusWrapper* st) { att->detach(st); }))
        att->release();
}

} // namespace zelvo::db
