/*
 * Converts whole-number text to an int through the settings-file integer parser. When parsing
 * fails, it throws EConvertError carrying the shared not-an-integer message.
 */
#include "core/NumberText.h"

#include "core/IniFile.h"
#include "platform/text/ConversionText.h"

namespace zelvo::core {

EConvertError::EConvertError(const QString& text) : Error(zelvo::text::NotAnInteger(text)) {}

int StrToInt(const QString& text)
{
    int value = 0;
    if (!ParseIniInteger(text, &value))
        throw EConvertError(text);
    return value;
}

} // namespace zelvo::core
