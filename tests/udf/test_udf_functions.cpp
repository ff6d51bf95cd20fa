// The entry points of both server libraries, called directly as the engine
// calls them. The locale-dependent cases expect the separators of the locale
// that LC_ALL names for this run (ctest runs this binary once per locale).
#include "udf/LocaleSeparators.h"
#include "udf/NumberFormat.h"
#include "udf/Rounding.h"
#include "udf/UdfApi.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using zelvo::udf::Separators;

double roundTo(double value, int digits)
{
    return RoundTo(&value, &digits);
}

// FloatToStr's result as bytes, freed as the engine frees it.
std::string floatToStr(double value, const char* format)
{
    char* raw = FloatToStr(&value, format);
    if (!raw)
        return "<null>";
    std::string s(raw);
    std::free(raw);
    return s;
}

std::string upperCase(const char* text)
{
    char* raw = UpperCase(text);
    if (!raw)
        return "<null>";
    std::string s(raw);
    std::free(raw);
    return s;
}

// Separators expected for the locale that LC_ALL names for this run; known is
// false for any other locale.
Separators expectedSeparators(bool& known)
{
    const char* all = std::getenv("LC_ALL");
    const std::string lc = all ? all : "";
    known = true;
    if (lc.rfind("ru_RU", 0) == 0)
        return {",", "\xA0"};
    if (lc == "C" || lc == "POSIX")
        return {".", ""};
    known = false;
    return {};
}

// "{d}" and "{g}" in a pattern become the decimal and grouping separators.
std::string expand(std::string pattern, const Separators& seps)
{
    for (auto [key, value] : {std::pair{std::string("{d}"), seps.decimal}, {std::string("{g}"), seps.grouping}}) {
        for (std::size_t pos; (pos = pattern.find(key)) != std::string::npos;)
            pattern.replace(pos, key.size(), value);
    }
    return pattern;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- RoundTo

TEST(RoundTo, RoundsInExtendedPrecisionHalfToEven)
{
    struct Case {
        double value;
        int digits;
        double expected;
    };
    const Case cases[] = {
        {2.675, -2, 2.67}, // quotient just below 267.5
        {1.005, -2, 1.0},
        {12.5, 0, 12.0}, // ties to even
        {13.5, 0, 14.0},
        {-12.5, 0, -12.0},
        {-13.5, 0, -14.0},
        {-2.675, -2, -2.67},
        {1234, 2, 1200},
        {1250, 2, 1200},
        {1350, 2, 1400},
        {0.135, -2, 0.14},
        {0.145, -2, 0.14},
        {10.075, -2, 10.07},
        {123.456, -1, 123.5},
        {1.25, -1, 1.2000000000000002}, // 12 x 0.1 in extended, then narrowed: as the original
        // Where double-only arithmetic would give another result:
        {649.375, -2, 649.37},
        {123.025, -2, 123.03},
        {746.065, -2, 746.07},
        {854.055, -2, 854.0500000000001},
        {0.0, -2, 0.0},
        {5e126, 127, 0.0}, // 0.5 -> 0
        {15e126, 127, 2e127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundTo(c.value, c.digits), c.expected) << c.value << " digits " << c.digits;
}

TEST(RoundTo, ReadsOnlyTheLowestByteAsSigned)
{
    EXPECT_EQ(roundTo(2.675, 254), 2.67); // 0xFE = -2, as from a SMALLINT 254
    EXPECT_EQ(roundTo(2.675, 0x7FFFFEFE), 2.67);
    EXPECT_EQ(roundTo(2.5, 256), 2.0);     // 0x00
    EXPECT_EQ(roundTo(1234, 0x102), 1200); // 0x02

    std::int16_t smallint = 254; // the argument declared as SMALLINT: only two bytes exist
    double value = 3.14159;
    EXPECT_EQ(RoundTo(&value, reinterpret_cast<const int*>(&smallint)), 3.14);
}

TEST(RoundTo, PowerOfTenCoversTheWholeByteRange)
{
    EXPECT_EQ(zelvo::udf::powerOfTen(0), 1.0);
    EXPECT_EQ(zelvo::udf::powerOfTen(-2), 0.01);
    EXPECT_EQ(zelvo::udf::powerOfTen(22), 1e22);
    EXPECT_TRUE(std::isfinite(zelvo::udf::powerOfTen(127)));
    EXPECT_GT(zelvo::udf::powerOfTen(-128), 0.0);
}

TEST(RoundTo, OutOfRangeInputComesBackUnchanged)
{
    const double twoTo63 = 9223372036854775808.0;
    const double below = std::nextafter(twoTo63, 0.0);
    struct Case {
        double value;
        int digits;
    };
    const Case unchanged[] = {
        {twoTo63, 0}, {-twoTo63 * 2, 0}, {1e300, 0},        {1e300, 127}, {1.5, -128},
        {-1.5, -128}, {DBL_MAX, -128},   {below * 100, -2}, {kInf, 0},    {-kInf, -2},
    };
    for (const auto& c : unchanged)
        EXPECT_EQ(roundTo(c.value, c.digits), c.value) << c.value << " digits " << c.digits;
    EXPECT_TRUE(std::isnan(roundTo(kNaN, -2)));

    // The last integral doubles inside the 64-bit range still round normally.
    EXPECT_EQ(roundTo(below, 0), below);
    EXPECT_EQ(roundTo(-twoTo63, 0), -twoTo63);
    EXPECT_EQ(roundTo(9.2e18, 1), 9.2e18);
    EXPECT_EQ(roundTo(DBL_MIN, 0), 0.0);
}

TEST(RoundTo, NullPointersReadAsZero)
{
    int digits = -2;
    EXPECT_EQ(RoundTo(nullptr, &digits), 0.0);
    double value = 2.5;
    EXPECT_EQ(RoundTo(&value, nullptr), 2.0);
    EXPECT_EQ(RoundMoney(nullptr), 0.0);
}

TEST(RoundMoney, IsRoundToHundredths)
{
    for (double v : {2.675, 1.005, -2.675, 0.125, 0.135, 10.075, 1e17, -7.0, 1e300, kInf}) {
        double copy = v;
        EXPECT_EQ(RoundMoney(&copy), roundTo(v, -2)) << v;
    }
    double v = 0.125;
    EXPECT_EQ(RoundMoney(&v), 0.12); // an exact tie goes to even
}

// ------------------------------------------------------------ FloatToStr

class FloatToStrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bool known = false;
        seps = expectedSeparators(known);
        if (!known)
            GTEST_SKIP() << "LC_ALL names no locale these cases know (run through ctest)";
    }
    Separators seps;
};

TEST_F(FloatToStrTest, DefaultFormatUsesTheLoadTimeLocale)
{
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {0.125, "0{d}13\xF0."}, // 0.125 rounds up at the 5
        {1234567.891, "1{g}234{g}567{d}89\xF0."},
        {-5, "-5{d}00\xF0."},
        {0, "0{d}00\xF0."},
        {-0.0, "0{d}00\xF0."},
        {0.5, "0{d}50\xF0."},
        {2.675, "2{d}67\xF0."}, // 2.67499999999999982 on 18 digits
        {1.005, "1{d}00\xF0."},
        {0.005, "0{d}01\xF0."},
        {-0.005, "-0{d}01\xF0."},
        {-0.001, "0{d}00\xF0."}, // rounds to zero: no minus sign
        {999.995, "1{g}000{d}00\xF0."},
        {999999.999, "1{g}000{g}000{d}00\xF0."},
        {123456789012345678.0, "123{g}456{g}789{g}012{g}345{g}680{d}00\xF0."},
        {5e-324, "0{d}00\xF0."},
        // More than 18 integer digits: the general form.
        {1e18, "1E18"},
        {-1e20, "-1E20"},
        {1.5e20, "1{d}5E20"},
        {DBL_MAX, "1{d}79769313486232E308"},
        {kNaN, "NAN"},
        {kInf, "INF"},
        {-kInf, "-INF"},
    };
    for (const auto& c : cases) {
        const std::string want = expand(c.expected, seps);
        EXPECT_EQ(floatToStr(c.value, nullptr), want) << c.value << " (NULL format)";
        EXPECT_EQ(floatToStr(c.value, ""), want) << c.value << " (empty format)";
        EXPECT_EQ(floatToStr(c.value, "###,###,###,###,###,##0.00\"\xF0.\""), want) << c.value;
    }
}

TEST_F(FloatToStrTest, FormatTable)
{
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"0.00", 3.14159, "3{d}14"},
        {"#.##", 0, ""},
        {"#.##", 0.5, "{d}5"},
        {"0.##", 1, "1"},
        {"0.##", 1.5, "1{d}5"},
        {"0.0#", 1.456, "1{d}46"},
        {"#,##0", 1234567, "1{g}234{g}567"},
        {"#,##0", 999.5, "1{g}000"},
        {"0", 1234567, "1234567"},
        {"000000", 123, "000123"},
        {"0,000", 5, "0{g}005"},
        {"#,##0.00", -1234.5, "-1{g}234{d}50"},
        {"0.00,0", 1234.5, "1234{d}500"}, // a comma after the point groups nothing
        {"0.0.0", 1.25, "1{d}25"},        // only the first point counts
        {".00", 0.5, "{d}50"},
        {".00", 12.5, "12{d}50"}, // digits without a mark of their own come first
        {"#", 0.4, ""},
        {"0", 2.5, "3"}, // 5 rounds the magnitude up
        {"0", -2.5, "-3"},
        // Literal text.
        {"\"\xC8\xF2\xEE\xE3\xEE: \"#,##0.00\" \xF0\xF3\xE1.\"", 1234.5,
         "\xC8\xF2\xEE\xE3\xEE: 1{g}234{d}50 \xF0\xF3\xE1."}, // "Итого: 1 234,50 руб."
        {"'x'0", 7, "x7"},
        {"0\"abc", 7, "7abc"}, // unterminated quote runs to the end
        {"[0]", -7, "-[7]"},
        {"\"only text\"", 42, "only text"},
        // Sections: positive; negative; zero.
        {"0.00;(0.00)", -1234.5, "(1234{d}50)"},
        {"0.00;(0.00)", 1234.5, "1234{d}50"},
        {"0.00;(0.00)", 0, "0{d}00"},
        {"0.00;(0.00);\"zero\"", 0, "zero"},
        {"0.00;(0.00);\"zero\"", -0.001, "zero"}, // rounds to zero
        {"0.00;(0.00)", -0.001, "0{d}00"},
        {"0.00;;\"zero\"", -2, "-2{d}00"}, // empty negative section: the first, with a sign
        {"0.00;\"a;b\"0", -3, "a;b3"},     // ';' inside quotes does not split
        {"0;1;2;3", 0, "2"},
        {";x", 12.5, "12{d}5"}, // empty positive section: general form
        {";x", -0.000001, "-1E-6"},
        // Scientific notation.
        {"0.00E+00", 1234.5, "1{d}23E+03"},
        {"0.00E-00", 1234.5, "1{d}23E03"},
        {"0.00e-00", 0.00012345, "1{d}23e-04"},
        {"0.00E+00", 0.00012345, "1{d}23E-04"},
        {"##0.0E+0", 12345, "123{d}5E+2"},
        {"0.00E+00", 0, "0{d}00E+00"},
        {"0.00E+00", 9.999, "1{d}00E+01"},
        {"0.##E+00", 1000, "1E+03"},
        {"0E+0000000", 5, "5E+0000"}, // at most four exponent digits are asked for
        {"0.0E+0", -1e300, "-1{d}0E+300"},
        {"0.0E+0", 1e-300, "1{d}0E-300"},
        {"E+", 5, "E+1"}, // no digit marks: mantissa 0.5
        {"0.00E+00;(0.0E-0)", -1234.5, "(1{d}2E3)"},
        // Many digit marks.
        {"0.00000000000000000000000000000", 1.0 / 3,
         "0{d}33333333333333331500000000000"}, // 18 significant digits, then zeros
    };
    for (const auto& c : cases)
        EXPECT_EQ(floatToStr(c.value, c.format), expand(c.expected, seps))
            << "format [" << c.format << "] value " << c.value;
}

// Halves that a double holds exactly round away from zero at whatever place the format cuts;
// a value just below a half as a double (2.675) stays below it.
TEST_F(FloatToStrTest, ExactHalvesAtTheLastPlaceShown)
{
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"0.00", 0.125, "0{d}13"},
        {"0.00", -0.125, "-0{d}13"},
        {"0.00", 0.375, "0{d}38"},
        {"0.0", 0.25, "0{d}3"},
        {"0", 0.5, "1"},
        {"0", 1.5, "2"},
        {"#", 0.5, "1"},
        {"0.00", 2.675, "2{d}67"},
        {"#,##0.00", 1234.005, "1{g}234{d}01"},
        {"0.000", 0.0625, "0{d}063"},
        {"0.00", 0.005, "0{d}01"},
        {"0.00", 0.015625, "0{d}02"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(floatToStr(c.value, c.format), expand(c.expected, seps))
            << "format [" << c.format << "] value " << c.value;
}

TEST_F(FloatToStrTest, LongFormatsAreHandledWhole)
{
    // Longer than any declaration would let through: the whole text is used,
    // nothing is read past its end.
    const std::string fraction(100000, '0');
    const std::string got = floatToStr(1.5, ("0." + fraction).c_str());
    EXPECT_EQ(got, expand("1{d}5", seps) + std::string(fraction.size() - 1, '0'));

    const std::string hashes(50000, '#');
    EXPECT_EQ(floatToStr(1, (hashes + "," + hashes).c_str()), "1");

    std::string literal(70000, 'x');
    EXPECT_EQ(floatToStr(7, ("\"" + literal + "\"0").c_str()), literal + "7");
}

TEST(FloatToStrResult, IsAZeroTerminatedEngineBlockOfTheTextLength)
{
    double v = 1;
    char* raw = FloatToStr(&v, "0");
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw, "1");
    std::free(raw);

    raw = FloatToStr(nullptr, "0"); // a missing value reads as zero
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw, "0");
    std::free(raw);
}

// ------------------------------------------------------------- Separators

TEST(Separators, MapLocaleCharactersToWindows1251)
{
    struct Case {
        const char* bytes;
        const char* codeset;
        const char* expected;
    };
    const Case cases[] = {
        {"\xE2\x80\xAF", "UTF-8", "\xA0"}, // U+202F, glibc's ru_RU.UTF-8 grouping
        {"\xC2\xA0", "UTF-8", "\xA0"},     // U+00A0
        {"\xE2\x80\x89", "utf8", "\xA0"},  // U+2009 thin space
        {"\xA0", "CP1251", "\xA0"},        // ru_RU.CP1251 grouping
        {"\x9A", "KOI8-R", "\xA0"},        // KOI8-R no-break space
        {"\xA0", "ISO-8859-5", "\xA0"},
        {"\xE2\x80\x99", "UTF-8", "\x92"}, // U+2019, de_CH grouping
        {",", "UTF-8", ","},
        {".", "ANSI_X3.4-1968", "."},
        {"", "UTF-8", ""},                 // C: no grouping
        {"\xE4\xB8\x80", "UTF-8", "<fb>"}, // no Windows-1251 form
        {"\xFF", "UTF-8", "<fb>"},         // broken UTF-8
        {"\xE2\x80\xAF", "NO-SUCH-CODESET", "<fb>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zelvo::udf::separatorToCp1251(c.bytes, c.codeset, "<fb>"), c.expected) << c.codeset << " " << c.bytes;
}

TEST(Separators, ComeFromTheEnvironmentNotTheProcessLocale)
{
    struct Case {
        const char* lcAll;
        const char* lcNumeric;
        const char* lang;
        Separators expected;
    };
    const Case cases[] = {
        {"ru_RU.UTF-8", nullptr, nullptr, {",", "\xA0"}},
        {"ru_RU.CP1251", nullptr, nullptr, {",", "\xA0"}},
        {"C", nullptr, nullptr, {".", ""}},
        {nullptr, "ru_RU.UTF-8", "C", {",", "\xA0"}},
        {nullptr, nullptr, "ru_RU.CP1251", {",", "\xA0"}},
        {"xx_NOWHERE.UTF-8", nullptr, nullptr, {".", ""}}, // not installed: C
        {nullptr, nullptr, nullptr, {".", ""}},
    };
    const std::string saved[3] = {std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "",
                                  std::getenv("LC_NUMERIC") ? std::getenv("LC_NUMERIC") : "",
                                  std::getenv("LANG") ? std::getenv("LANG") : ""};
    auto set = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
    for (const auto& c : cases) {
        set("LC_ALL", c.lcAll);
        set("LC_NUMERIC", c.lcNumeric);
        set("LANG", c.lang);
        const Separators got = zelvo::udf::separatorsFromEnvironment();
        EXPECT_EQ(got.decimal, c.expected.decimal) << (c.lcAll ? c.lcAll : "-") << (c.lang ? c.lang : "-");
        EXPECT_EQ(got.grouping, c.expected.grouping) << (c.lcAll ? c.lcAll : "-") << (c.lang ? c.lang : "-");
    }
    set("LC_ALL", saved[0].empty() ? nullptr : saved[0].c_str());
    set("LC_NUMERIC", saved[1].empty() ? nullptr : saved[1].c_str());
    set("LANG", saved[2].empty() ? nullptr : saved[2].c_str());
}

// -------------------------------------------------------------- UpperCase

TEST(UpperCase, MapsEveryByteOfTheCodePage)
{
    // Capitals of the small letters; every other byte stays.
    unsigned char expected[256];
    for (int b = 0; b < 256; ++b)
        expected[b] = static_cast<unsigned char>(b);
    for (int b = 'a'; b <= 'z'; ++b)
        expected[b] = static_cast<unsigned char>(b - 0x20);
    for (int b = 0xE0; b <= 0xFF; ++b) // а..я
        expected[b] = static_cast<unsigned char>(b - 0x20);
    const std::pair<int, int> others[] = {
        {0xB8, 0xA8}, // ё
        {0x83, 0x81}, {0x90, 0x80}, {0x9A, 0x8A}, {0x9C, 0x8C},
        {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F}, // ѓ ђ љ њ ќ ћ џ
        {0xA2, 0xA1}, {0xB3, 0xB2}, {0xB4, 0xA5}, {0xBA, 0xAA},
        {0xBC, 0xA3}, {0xBE, 0xBD}, {0xBF, 0xAF}, // ў і ґ є ј ѕ ї
    };
    for (auto [small, capital] : others)
        expected[small] = static_cast<unsigned char>(capital);

    std::string all;
    std::string want;
    for (int b = 1; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
        want.push_back(static_cast<char>(expected[b]));
    }
    const std::string got = upperCase(all.c_str());
    ASSERT_EQ(got.size(), all.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(got[i]), static_cast<unsigned char>(want[i]))
            << "byte 0x" << std::hex << (i + 1);
}

TEST(UpperCase, KeepsLengthBlanksAndNonLetters)
{
    // "Код товара поставщика" -> "КОД ТОВАРА ПОСТАВЩИКА"
    EXPECT_EQ(upperCase("\xCA\xEE\xE4 \xF2\xEE\xE2\xE0\xF0\xE0 \xEF\xEE\xF1\xF2\xE0\xE2\xF9\xE8\xEA\xE0"),
              "\xCA\xCE\xC4 \xD2\xCE\xC2\xC0\xD0\xC0 \xCF\xCE\xD1\xD2\xC0\xC2\xD9\xC8\xCA\xC0");
    EXPECT_EQ(upperCase("12.5% [x]-\xB9"), "12.5% [X]-\xB9"); // № stays
    EXPECT_EQ(upperCase(""), "");
    EXPECT_EQ(upperCase(nullptr), "");
    const std::string longText(4000, '\xE0');
    EXPECT_EQ(upperCase(longText.c_str()), std::string(4000, '\xC0'));
}

// ------------------------------------------------------------ concurrency

TEST(EntryPoints, GiveTheSameResultsOnSeveralThreadsAtOnce)
{
    const double values[] = {0.125, 1234567.891, -5, 2.675, 1e20, 13.5};
    const char* formats[] = {nullptr, "0.00E+00", "#,##0.00;(0.00);\"-\""};
    std::vector<std::string> reference;
    for (double v : values)
        for (const char* f : formats)
            reference.push_back(floatToStr(v, f) + "|" + std::to_string(roundTo(v, -2)) + "|" +
                                upperCase("abc\xE0\xB8"));

    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 500; ++round) {
                std::size_t i = 0;
                for (double v : values)
                    for (const char* f : formats)
                        if (floatToStr(v, f) + "|" + std::to_string(roundTo(v, -2)) + "|" + upperCase("abc\xE0\xB8") !=
                            reference[i++])
                            ++mismatches[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

} // namespace
