/*
 * Keeps the user's text twice: as a QString for message(), and converted to UTF-8 as the
 * std::runtime_error text.
 */
#include "platform/base/Error.h"

namespace zelvo {

Error::Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}

QString ErrorText(const std::exception& e)
{
    if (auto* ours = dynamic_cast<const Error*>(&e))
        return ours->message();
    return QString::fromUtf8(e.what());
}

} // namespace zelvo
