#pragma once
#include <cstddef>

namespace zelvo::udf {

// Upper case of every Windows-1251 byte, as the code page defines it: Latin
// a-z, Cyrillic а-я, ё and the other small letters of the code page (ѓ ђ љ њ
// ќ ћ џ ў і ґ є ј ѕ ї); every other byte maps to itself.
extern const unsigned char kCp1251Upper[256];

void upperCp1251(const char* in, char* out, std::size_t n);

} // namespace zelvo::udf
