#pragma once
// Version and description of a server library, kept as an ELF note in the
// section ".note.zelvo" so that Linux tools can read them without loading the
// library:  readelf -p .note.zelvo brs_udf.so   (or: strings brs_udf.so | grep ZELVO)
// The file name itself stays free of version suffixes: the engine loads the
// module by its exact name.
#include <array>
#include <cstddef>
#include <cstdint>

namespace zelvo::udf {

inline constexpr char kUdfVersion[] = "2.0.2.51";

template <std::size_t N>
struct ElfNote {
    std::uint32_t nameSize;
    std::uint32_t descSize;
    std::uint32_t type;
    std::array<char, 8> name;               // "Zelvo\0" padded to 4 bytes
    std::array<char, (N + 3) / 4 * 4> desc; // NUL-separated KEY=value lines
};

template <std::size_t N>
constexpr ElfNote<N> makeNote(const char (&text)[N])
{
    ElfNote<N> note{6, static_cast<std::uint32_t>(N), 1, {'Z', 'e', 'l', 'v', 'o', 0, 0, 0}, {}};
    for (std::size_t i = 0; i < N; ++i)
        note.desc[i] = text[i];
    return note;
}

} // namespace zelvo::udf

// The text must be a string literal of NUL-separated lines.
#define ZELVO_UDF_VERSION_NOTE(text)                                                                                   \
    namespace {                                                                                                        \
    [[gnu::section(".note.zelvo"), gnu::used, gnu::aligned(4)]] const auto zelvoVersionNote =                          \
        ::zelvo::udf::makeNote(text);                                                                                  \
    }
