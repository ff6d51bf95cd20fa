#pragma once
// Whole numbers typed by the user or read from settings.
#include "platform/base/Error.h"

namespace zelvo::core {

// A text that had to be a whole number and is not; its message is the one every
// input of the program gives (platform/text/ConversionText.h).
class EConvertError : public Error {
public:
    explicit EConvertError(const QString& text);
};

// The value of a whole-number text (decimal, or hexadecimal after "0x"),
// or EConvertError.
int StrToInt(const QString& text);

} // namespace zelvo::core
