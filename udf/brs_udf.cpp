// Windows-1251 upper case for SQL: UpperCase.
#include "udf/Cp1251Upper.h"
#include "udf/IbUtil.h"
#include "udf/UdfApi.h"
#include "udf/VersionNote.h"

#include <cstring>

ZELVO_UDF_VERSION_NOTE("ZELVO_UDF_VERSION=2.0.2.51\0"
                       "FileVersion=2.0.2.51\0"
                       "FileDescription=Библиотека функций для баз данных FireBird\0"
                       "OriginalFilename=brs_udf.so")

extern "C" char* UpperCase(const char* text)
{
    // A NULL argument (declared with NULL, or a direct caller) gives "".
    const std::size_t n = text ? std::strlen(text) : 0;
    char* out = zelvo::udf::engineString(text, n);
    if (out)
        zelvo::udf::upperCp1251(out, out, n);
    return out;
}
