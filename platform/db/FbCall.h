#pragma once
// Internal: runs Firebird OO API calls with a throwing status and turns the
// engine's error into DbError.
#include "platform/db/DbError.h"

#include <firebird/Interface.h>

namespace zelvo::db::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();
Firebird::IProvider* provider();
DbError errorFrom(const Firebird::IStatus* status);

class Status {
public:
    Status() : m_status(master()->getStatus()), m_wrapper(m_status) {}
    ~Status() { m_status->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::ThrowStatusWrapper* operator&() { return &m_wrapper; }
    Firebird::ThrowStatusWrapper& w() { return m_wrapper; }

private:
    Firebird::IStatus* m_status;
    Firebird::ThrowStatusWrapper m_wrapper;
};

// call([&](Firebird::ThrowStatusWrapper* st) { return x->op(st, ...); })
template <class F>
decltype(auto) call(F&& f)
{
    Status st;
    try {
        return f(&st.w());
    } catch (const Firebird::FbException& e) {
        throw errorFrom(e.getStatus());
    }
}

// For clean-up paths: errors are swallowed, returns false on failure.
template <class F>
bool quiet(F&& f) noexcept
{
    try {
        Status st;
        f(&st.w());
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace zelvo::db::fb
