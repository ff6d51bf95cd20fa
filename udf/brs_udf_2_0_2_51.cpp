// Rounding and money text for SQL: RoundTo, RoundMoney, FloatToStr.
#include "udf/IbUtil.h"
#include "udf/LocaleSeparators.h"
#include "udf/NumberFormat.h"
#include "udf/Rounding.h"
#include "udf/UdfApi.h"
#include "udf/VersionNote.h"

#include <bit>
#include <cstring>
#include <new>
#include <string_view>

ZELVO_UDF_VERSION_NOTE("ZELVO_UDF_VERSION=2.0.2.51\0"
                       "FileVersion=2.0.2.51\0"
                       "FileDescription=Библиотека функций для баз данных FireBird\0"
                       "OriginalFilename=brs_udf_2_0_2_51.so")

namespace {

// "###,###,###,###,###,##0.00"р."" in Windows-1251 (р = 0xF0).
constexpr std::string_view kDefaultFormat = "###,###,###,###,###,##0.00\"\xF0.\"";

// Read once when the engine loads the library, before any call can run, and
// never written again: calls on several engine threads only read it.
// Constructed on first use so that the load-time reader below never sees it
// unconstructed, whatever the order of static initialisation.
zelvo::udf::Separators& separators()
{
    static zelvo::udf::Separators value;
    return value;
}

[[gnu::constructor]] void readSeparatorsAtLoad()
{
    try {
        separators() = zelvo::udf::separatorsFromEnvironment();
    } catch (...) {
        // Out of memory while loading: keep the "C" separators.
    }
}

std::int8_t lowestByte(const int* digits)
{
    if (!digits)
        return 0;
    // The lowest byte alone, so that a SMALLINT declaration works as well.
    const auto* bytes = reinterpret_cast<const unsigned char*>(digits);
    const unsigned char low = std::endian::native == std::endian::little ? bytes[0] : bytes[sizeof(int) - 1];
    return static_cast<std::int8_t>(low);
}

} // namespace

extern "C" double RoundTo(const double* value, const int* digits)
{
    return zelvo::udf::roundTo(value ? *value : 0.0, lowestByte(digits));
}

extern "C" double RoundMoney(const double* value)
{
    return zelvo::udf::roundTo(value ? *value : 0.0, -2);
}

extern "C" char* FloatToStr(const double* value, const char* format)
{
    try {
        const std::string_view fmt = format && *format ? std::string_view(format) : kDefaultFormat;
        const std::string text = zelvo::udf::formatNumber(value ? *value : 0.0, fmt, separators());
        return zelvo::udf::engineString(text.data(), text.size());
    } catch (...) {
        // Never let an exception cross into the engine; NULL is its "no value".
        return nullptr;
    }
}
