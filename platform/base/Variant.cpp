/*
 * Classifies a value only by its stored type id: every integer width, signed or unsigned, counts,
 * including the char types, while a bool, string or double holding a whole number does not.
 */
#include "platform/base/Variant.h"

namespace zelvo {

bool IsIntegral(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace zelvo
