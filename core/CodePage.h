#pragma once
// Windows-1251 at the program's boundaries: one converter for everything.
#include "platform/text/Cp1251.h"

namespace zelvo::core {

using zelvo::cp1251::decode;
using zelvo::cp1251::encode;
using zelvo::cp1251::representable;

} // namespace zelvo::core
