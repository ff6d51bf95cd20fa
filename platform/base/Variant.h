#pragma once
// Questions about database values that several layers ask the same way.
#include <QVariant>

namespace zelvo {

// Whether the value holds a whole number of any width or signedness.
bool IsIntegral(const QVariant& value);

} // namespace zelvo
