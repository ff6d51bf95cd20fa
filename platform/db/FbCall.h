#pragma once
// Internal: runs Firebird OO API calls with a throwing status and turns the
// engine's error into DbError.
#include "platform/db/DbError.h"

#include <firebird/Interface.h>

#include <utility>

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

// Owns one reference to a Firebird interface and releases it when it goes, so
// no error path has to remember to.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : m_p(p) {}
    ~Ref() { reset(); }
    Ref(Ref&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_p, nullptr));
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    void reset(T* p = nullptr)
    {
        if (m_p)
            m_p->release();
        m_p = p;
    }
    // Gives the reference up without releasing it (a call that consumed it, such as close()).
    T* take() { return std::exchange(m_p, nullptr); }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// A parameter-block builder (connection or transaction options), disposed when it goes.
class Xpb {
public:
    Xpb(Firebird::ThrowStatusWrapper* st, unsigned kind) : m_b(util()->getXpbBuilder(st, kind, nullptr, 0)) {}
    ~Xpb() { m_b->dispose(); }
    Xpb(const Xpb&) = delete;
    Xpb& operator=(const Xpb&) = delete;
    Firebird::IXpbBuilder* get() const { return m_b; }
    Firebird::IXpbBuilder* operator->() const { return m_b; }

private:
    Firebird::IXpbBuilder* m_b;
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
