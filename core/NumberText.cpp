#include "core/NumberText.h"

#include "core/IniFile.h"

namespace zelvo::core {

EConvertError::EConvertError(const QString& text)
    : Error(QStringLiteral("'%1' is not a valid integer value").arg(text))
{
}

int StrToInt(const QString& text)
{
    int value = 0;
    if (!ParseIniInteger(text, &value))
        throw EConvertError(text);
    return value;
}

} // namespace zelvo::core
