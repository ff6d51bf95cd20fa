#pragma once
// Internal: how the engine writes dates and scaled decimals, for the statement
// layer and the row codec alike.
#include <QtGlobal>

namespace zelvo::db::isc {

// Day 0 of the engine's dates (1858-11-17) as a Julian day.
inline constexpr int kJulianOfDateZero = 2400001;

// 10^n for the scales a NUMERIC can have (0..18).
inline constexpr qint64 pow10(int n)
{
    qint64 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

} // namespace zelvo::db::isc
