#pragma once
#include "udf/NumberFormat.h"

#include <string>
#include <string_view>

namespace zelvo::udf {

// The decimal and grouping separators of the numeric locale that the process's
// environment selects (LC_ALL, then LC_NUMERIC, then LANG), as Windows-1251
// bytes. Reads the environment through newlocale(), so the process's global
// locale (which belongs to the engine) is neither used nor changed. A locale
// that is missing or not installed counts as "C": "." and no grouping.
Separators separatorsFromEnvironment();

// One separator from a locale, given in that locale's code set, as Windows-1251
// bytes. Any kind of blank that the code page lacks (U+202F, which glibc's
// ru_RU.UTF-8 uses, U+2009 and the like) becomes the no-break space 0xA0.
// Returns `fallback` when the character has no Windows-1251 form.
std::string separatorToCp1251(std::string_view bytes, const char* codeset, std::string_view fallback);

} // namespace zelvo::udf
