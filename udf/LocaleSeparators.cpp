/*
 * Turns the numeric separators of the environment's locale into Windows-1251 bytes.
 * separatorsFromEnvironment opens that locale with newlocale, reads its radix and thousands
 * characters with their code set, and hands each to separatorToCp1251. That function keeps a
 * single ASCII byte as it is, maps UTF-8 blanks to the no-break space, and otherwise asks iconv
 * for the CP1251 form, returning the caller's fallback when there is none.
 */
#include "udf/LocaleSeparators.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

namespace zelvo::udf {
namespace {

bool isUtf8(const char* codeset)
{
    return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

// The code point of a text holding exactly one UTF-8 character, or -1.
long singleCodePoint(std::string_view s)
{
    if (s.empty())
        return -1;
    const auto b0 = static_cast<unsigned char>(s[0]);
    // The lead byte gives the sequence length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three,
    // 11110xxx four. Anything else, or text whose length differs from that count, is rejected.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || len != s.size())
        return -1;
    long cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b >> 6) != 0x2)
            return -1;
        // Example: U+202F is E2 80 AF. The lead byte gives 0x2, then 0x80, then (0x80 << 6) | 0x2F
        // = 0x202F.
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

bool isBlank(long cp)
{
    return cp == 0x20 || cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// iconv from the locale's code set; empty when it has no Windows-1251 form.
std::string viaIconv(std::string_view bytes, const char* codeset)
{
    if (!codeset || !*codeset)
        return {};
    iconv_t cd = iconv_open("CP1251", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string in(bytes);
    char out[16];
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // A failed conversion or leftover input gives empty, which the caller takes as "no CP1251
    // form".
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0)
        return {};
    return std::string(out, static_cast<std::size_t>(outPtr - out));
}

} // namespace

std::string separatorToCp1251(std::string_view bytes, const char* codeset, std::string_view fallback)
{
    if (bytes.empty())
        return {};
    if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80)
        return std::string(bytes);
    if (isUtf8(codeset)) {
        const long cp = singleCodePoint(bytes);
        // A plain space never reaches here, because it is one ASCII byte and returned earlier.
        // Every other Unicode blank, U+00A0 included, becomes 0xA0.
        if (cp == 0xA0 || (cp != 0x20 && isBlank(cp)))
            return "\xA0";
    }
    std::string converted = viaIconv(bytes, codeset);
    if (!converted.empty())
        return converted;
    return std::string(fallback);
}

Separators separatorsFromEnvironment()
{
    Separators seps; // "C"
    locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!numeric)
        return seps;
    const char* codeset = nl_langinfo_l(_NL_NUMERIC_CODESET, numeric);
    seps.decimal = separatorToCp1251(nl_langinfo_l(RADIXCHAR, numeric), codeset, ".");
    // An empty RADIXCHAR returns empty before the fallback is applied, so '.' is put in here to
    // keep the decimal separator non-empty.
    if (seps.decimal.empty())
        seps.decimal.push_back('.');
    // A grouping character the code page cannot write groups with nothing
    // rather than with a wrong character.
    seps.grouping = separatorToCp1251(nl_langinfo_l(THOUSEP, numeric), codeset, "");
    // The locale is freed only after both reads, because the codeset pointer belongs to it.
    freelocale(numeric);
    return seps;
}

} // namespace zelvo::udf
