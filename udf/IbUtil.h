#pragma once
// The engine's allocator for results it frees itself (FREE_IT). Debian ships
// libib_util without a header, so the one function is declared here.
#if __has_include(<firebird/ib_util.h>)
#include <firebird/ib_util.h>
#else
extern "C" void* ib_util_malloc(long size);
#endif

#include <cstddef>
#include <cstring>

namespace zelvo::udf {

// Copies n bytes into a zero-filled block of n + 1 bytes from the engine's
// allocator. nullptr when the allocation fails: the engine reads that as NULL.
inline char* engineString(const char* bytes, std::size_t n)
{
    auto* out = static_cast<char*>(ib_util_malloc(static_cast<long>(n + 1)));
    if (!out)
        return nullptr;
    std::memset(out, 0, n + 1);
    if (n)
        std::memcpy(out, bytes, n);
    return out;
}

} // namespace zelvo::udf
