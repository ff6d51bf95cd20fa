#pragma once
// The one wording of "this text is not a number / date / time" that every
// input of the program uses, whichever window the text was typed into.
#include <QString>

namespace zelvo::text {

inline QString NotAnInteger(const QString& typed)
{
    return QStringLiteral("'%1' не является целым числом.").arg(typed);
}
inline QString NotANumber(const QString& typed)
{
    return QStringLiteral("'%1' не является числом.").arg(typed);
}
inline QString NotADate(const QString& typed)
{
    return QStringLiteral("'%1' не является датой.").arg(typed);
}
inline QString NotATime(const QString& typed)
{
    return QStringLiteral("'%1' не является временем.").arg(typed);
}
inline QString NotADateTime(const QString& typed)
{
    return QStringLiteral("'%1' не является датой и временем.").arg(typed);
}

} // namespace zelvo::text
