/*
 * Keeps one process-wide pointer to the current Session. The first Session constructed claims it,
 * destroying that Session clears it, and SetCurrentSession can replace it at any time.
 */
#include "core/Session.h"

#include "core/IniFile.h"
#include "core/StationId.h"

namespace zelvo::core {

namespace {
Session* g_current = nullptr;
}

Session::Session(QObject* parent) : QObject(parent)
{
    if (!g_current)
        g_current = this;
}

Session::~Session()
{
    if (g_current == this)
        g_current = nullptr;
}

QString Session::StationId() const
{
    return core::StationId();
}

Session* CurrentSession()
{
    return g_current;
}

void SetCurrentSession(Session* session)
{
    g_current = session;
}

} // namespace zelvo::core
