#pragma once
// For the few widget tests that drive a real dialog themselves (a timer answers it): while one
// of these lives, dialogs without a queued answer are shown instead of failing the test.
#include "platform/base/Unattended.h"

namespace zelvo::test {

class RealDialogs {
public:
    RealDialogs() : m_saved(SetUnattendedHandler({})) {}
    ~RealDialogs() { SetUnattendedHandler(m_saved); }
    RealDialogs(const RealDialogs&) = delete;
    RealDialogs& operator=(const RealDialogs&) = delete;

private:
    UnattendedHandler m_saved;
};

} // namespace zelvo::test
