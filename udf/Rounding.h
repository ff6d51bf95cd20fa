#pragma once
#include <cstdint>

namespace zelvo::udf {

// value rounded to a multiple of 10^digits, half to even, with the arithmetic
// done in 80-bit extended precision as the Windows original did. Values whose
// quotient value / 10^digits cannot be rounded to a 64-bit integer (|q| >= 2^63,
// NaN, infinities) come back unchanged: at that magnitude an extended value is
// already integral, so there is nothing left to round off.
double roundTo(double value, std::int8_t digits);

// 10^digits by square-and-multiply in extended precision, the reciprocal for
// negative digits, then narrowed to a double.
double powerOfTen(std::int8_t digits);

} // namespace zelvo::udf
