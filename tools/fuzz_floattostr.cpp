// libFuzzer target for FloatToStr's format parser: the first 8 bytes are the
// value's bits (so NaN, infinities and denormals come up), the rest the format.
// Built and run by tests/udf/fuzz.sh.
#include "udf/NumberFormat.h"
#include "udf/UdfApi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    double value = 0;
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    }
    // The engine passes zero-terminated text; embedded zeros end it early there too.
    const std::string format(reinterpret_cast<const char*>(data), size);

    char* text = FloatToStr(&value, format.c_str());
    if (text) {
        // The result must be plain zero-terminated text within its block.
        volatile std::size_t n = std::strlen(text);
        (void)n;
        std::free(text);
    }

    // Multi-byte and empty separators exercise other paths than the locale's.
    zelvo::udf::Separators odd{"<dec>", ""};
    (void)zelvo::udf::formatNumber(value, format, odd);

    int digits = size ? data[0] : 0;
    (void)RoundTo(&value, &digits);
    return 0;
}
