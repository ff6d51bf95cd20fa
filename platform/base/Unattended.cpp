#include "platform/base/Unattended.h"

#include <utility>

namespace zelvo {
namespace {

UnattendedHandler& handlerSlot()
{
    static UnattendedHandler handler;
    return handler;
}

} // namespace

UnattendedHandler SetUnattendedHandler(UnattendedHandler handler)
{
    return std::exchange(handlerSlot(), std::move(handler));
}

bool DialogUnattended(const QString& title, const QString& text)
{
    // A copy: the handler may install another one while it runs.
    const UnattendedHandler handler = handlerSlot();
    if (!handler)
        return false;
    handler(title, text);
    return true;
}

} // namespace zelvo
