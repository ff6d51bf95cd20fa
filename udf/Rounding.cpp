/*
 * Rounds a double to a multiple of a power of ten in long double precision. roundTo divides by
 * powerOfTen(digits) and rounds the quotient half to even through nearestEven, independent of the
 * floating-point rounding mode. It then converts the result to a 64-bit integer and multiplies
 * back by the factor. With digits 0, 2.5 gives 2 and 3.5 gives 4.
 */
#include "udf/Rounding.h"

#include <cmath>
#include <cstdlib>

namespace zelvo::udf {

static_assert(sizeof(long double) > sizeof(double),
              "the rounding relies on a wider-than-double long double (x87 extended)");

double powerOfTen(std::int8_t digits)
{
    long double result = 1.0L;
    long double square = 10.0L;
    // Square-and-multiply over the bits of |digits|: for 5 (binary 101), result takes 10, then
    // 10^4, giving 10^5.
    unsigned n = static_cast<unsigned>(std::abs(static_cast<int>(digits)));
    while (n) {
        if (n & 1u)
            result *= square;
        n >>= 1;
        if (n)
            square *= square;
    }
    if (digits < 0)
        result = 1.0L / result;
    return static_cast<double>(result);
}

// Half-to-even on an extended value without depending on the caller's
// floating-point rounding mode (the engine owns that state, not us).
static long double nearestEven(long double q)
{
    const long double down = std::floor(q);
    const long double fraction = q - down; // exact: q and floor(q) share the exponent range
    if (fraction > 0.5L)
        return down + 1.0L;
    if (fraction < 0.5L)
        return down;
    // An exact half goes to the even neighbour.
    return std::fmod(down, 2.0L) == 0.0L ? down : down + 1.0L;
}

double roundTo(double value, std::int8_t digits)
{
    const double factor = powerOfTen(digits);
    const long double quotient = static_cast<long double>(value) / static_cast<long double>(factor);
    // A NaN or infinite value, or a quotient that overflows, returns value unchanged.
    if (!std::isfinite(quotient))
        return value;
    constexpr long double kInt64Bound = 9223372036854775808.0L; // 2^63
    const long double rounded = nearestEven(quotient);
    if (rounded >= kInt64Bound || rounded < -kInt64Bound)
        return value;
    const auto integer = static_cast<std::int64_t>(rounded);
    // The multiplication back happens in extended precision and is narrowed once.
    return static_cast<double>(static_cast<long double>(integer) * static_cast<long double>(factor));
}

} // namespace zelvo::udf
