#pragma once
// Number-to-text formatting with Delphi-style format strings, producing
// Windows-1251 bytes.
//
// Format characters (outside quotes):
//   0        digit, always shown
//   #        digit, shown only when significant
//   .        first one: decimal separator position; later ones are ignored
//   ,        before the decimal point: group the integer digits in threes
//            (its position does not matter); after it: ignored
//   E+ E- e+ e-  scientific notation; up to four following '0' give the minimum
//            exponent width; "+" always shows the exponent's sign, "-" only a minus
//   "..." '...'  literal text
//   ;        separates the sections for positive; negative; zero values
//   anything else is copied as is.
//
// The value is taken as its decimal expansion to 18 significant digits and
// rounded to the shown decimals there, a cut-off digit of 5 or more rounding the
// magnitude up. With one section a negative value gets a leading "-"; the
// negative section is used without an added sign. A value that rounds to zero
// uses the zero section (or the first one) and never shows a minus sign. An
// empty positive section, or a value with more than 18 integer digits in a
// non-scientific format, gives the general form (15 significant digits, like
// 1,5E20). NaN and infinities give "NAN", "INF" and "-INF".
#include <string>
#include <string_view>

namespace zelvo::udf {

struct Separators {
    std::string decimal = ".";
    std::string grouping; // empty: integer digits are not grouped
};

std::string formatNumber(double value, std::string_view format, const Separators& separators);

} // namespace zelvo::udf
