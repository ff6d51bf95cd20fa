/*
 * Formats a double as Windows-1251 text through a format string of digit marks, separators,
 * exponent and quoted literals. formatNumber first expands the value into up to 18 significant
 * decimal digits (Decimal). It then splits the format into sections and picks one by the value's
 * sign or zero. That section is scanned into a Layout of tokens and place counts, the digits are
 * rounded to what the layout shows, and the result is rendered in fixed or scientific form. An
 * empty positive section, or a fixed layout needing more than 18 integer digits, sends the
 * unrounded expansion to generalForm.
 */
#include "udf/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zelvo::udf {
namespace {

// |value| = 0.d1d2d3... x 10^exponent; digits carry no trailing zeros and are
// empty for zero.
struct Decimal {
    std::string digits;
    // Example: 123.45 is digits "12345" with exponent 3, and 0.005 is "5" with exponent -2.
    long exponent = 0;
    bool negative = false;

    bool isZero() const { return digits.empty(); }
    // Digit at index i of the expansion, '0' beyond the stored digits.
    char at(long i) const
    {
        // Negative indexes also give '0'. renderFixed asks for index exponent - place, which is
        // negative for integer places left of the first digit: place 1 of 0.5 (exponent 0) reads
        // index -1.
        return i >= 0 && i < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(i)] : '0';
    }
};

void trimZeros(Decimal& d)
{
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    // Zero is always empty digits with exponent 0, the form that isZero and the renderers expect.
    if (d.digits.empty())
        d.exponent = 0;
}

// The finite value's 18 significant decimal digits, correctly rounded from the
// binary value (to_chars ignores the process locale, unlike printf).
Decimal expand(double value)
{
    Decimal d;
    d.negative = std::signbit(value);
    char buffer[64];
    // One leading digit and 17 after the point give 18 significant digits, rounded correctly from
    // the binary value.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 17);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // "d.ddddddddddddddddde+XX"
    const auto e = text.find('e');
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            d.digits.push_back(text[i]);
    int exp10 = 0;
    const char* p = text.data() + e + 1;
    if (*p == '+')
        ++p;
    std::from_chars(p, text.data() + text.size(), exp10);
    // d.ddd×10^XX equals 0.dddd×10^(XX+1), hence the +1: 1.23e+02 gives exponent 3.
    d.exponent = exp10 + 1;
    trimZeros(d);
    // Without this, -0.0 would keep its sign bit.
    if (d.isZero())
        d.negative = false;
    return d;
}

// Keeps the first `keep` digits, rounding half up on the magnitude.
void roundDigits(Decimal& d, long keep)
{
    if (d.isZero() || keep >= static_cast<long>(d.digits.size()))
        return;
    // With keep below zero, the first cut-off digit is an implied leading zero, so the value
    // rounds to zero. For example, 0.0006 (digits "6", exponent -3) with two decimals gives keep
    // -1.
    if (keep < 0) {
        d.digits.clear();
        trimZeros(d);
        return;
    }
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    // Carry: trailing 9s become 0, and if all were 9 a new leading 1 raises the exponent. For
    // 0.996 to two decimals, keep is 2 and the cut digit is 6. "99" becomes "00", then "100" with
    // exponent 1, which trims to "1", meaning 1.
    if (up) {
        long i = keep - 1;
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9')
            d.digits[static_cast<std::size_t>(i--)] = '0';
        if (i >= 0) {
            ++d.digits[static_cast<std::size_t>(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    trimZeros(d);
}

std::string appendExponentDigits(std::string out, long exponent, int minWidth)
{
    // Only the magnitude is written, zero-padded to minWidth, and the caller adds any sign: -5
    // with width 2 appends "05".
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) < minWidth)
        digits.insert(0, static_cast<std::size_t>(minWidth) - digits.size(), '0');
    return out + digits;
}

// Like FloatToStrF(ffGeneral, 15): shortest text, fixed unless the value has
// more than 15 integer digits or is below 0.00001.
std::string generalForm(Decimal d, const Separators& seps)
{
    roundDigits(d, 15);
    if (d.isZero())
        return "0";
    std::string out = d.negative ? "-" : "";
    const long n = static_cast<long>(d.digits.size());
    // Here the exponent counts integer digits. Above 15, or below -4 (first significant digit
    // after the fifth decimal), the form is scientific with exponent one less: 1.5e20 has exponent
    // 21 and prints 1.5E20.
    if (d.exponent > 15 || d.exponent < -4) {
        out += d.digits[0];
        if (n > 1)
            out += seps.decimal + d.digits.substr(1);
        out += 'E';
        if (d.exponent - 1 < 0)
            out += '-';
        return appendExponentDigits(out, d.exponent - 1, 0);
    }
    if (d.exponent <= 0) {
        // Leading zeros after the separator: 0.00012 has exponent -3, giving "0" + separator +
        // "000" + "12".
        out += '0' + seps.decimal + std::string(static_cast<std::size_t>(-d.exponent), '0') + d.digits;
        return out;
    }
    // at() pads with zeros when the integer part is longer than the stored digits, as for 1200
    // (digits "12", exponent 4).
    for (long i = 0; i < d.exponent; ++i)
        out += d.at(i);
    if (n > d.exponent)
        out += seps.decimal + d.digits.substr(static_cast<std::size_t>(d.exponent));
    return out;
}

enum class Kind { Digit, Point, Literal, Exponent };

struct Token {
    Kind kind;
    std::string_view text{}; // Literal
    bool forced = false;     // Digit: '0'
    bool fraction = false;   // Digit: after the decimal point
    char expChar = 'E';      // Exponent
    bool expPlus = false;    // Exponent: "E+" shows '+' too
    int expWidth = 0;        // Exponent
};

struct Layout {
    std::vector<Token> tokens;
    long intPlaces = 0;  // digit marks before the decimal point
    long fracPlaces = 0; // digit marks after it
    long minInt = 0;     // integer places always shown (from the leftmost '0')
    long minFrac = 0;    // decimals always shown (up to the rightmost '0')
    bool grouping = false;
    bool scientific = false;
    bool hasPoint = false;
};

Layout scan(std::string_view section)
{
    Layout l;
    long leftmostIntZero = -1;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        // A quote runs to its match, or to the end when unmatched, and its content without the
        // quotes becomes one Literal.
        if (c == '"' || c == '\'') {
            const auto end = section.find(c, i + 1);
            const auto stop = end == std::string_view::npos ? section.size() : end;
            l.tokens.push_back({Kind::Literal, section.substr(i + 1, stop - i - 1)});
            i = stop;
            continue;
        }
        if (l.scientific) { // after the exponent everything is text
            l.tokens.push_back({Kind::Literal, section.substr(i, 1)});
            continue;
        }
        if (c == '0' || c == '#') {
            Token t{Kind::Digit};
            t.forced = c == '0';
            t.fraction = l.hasPoint;
            if (l.hasPoint) {
                ++l.fracPlaces;
                // minFrac follows the latest '0' after the point, so ".#0#" gives minFrac 2 even
                // though a '#' follows.
                if (t.forced)
                    l.minFrac = l.fracPlaces;
            } else {
                // Records how many integer marks precede the first '0'. "##0" records 2, so minInt
                // ends as 3 - 2 = 1.
                if (t.forced && leftmostIntZero < 0)
                    leftmostIntZero = l.intPlaces;
                ++l.intPlaces;
            }
            l.tokens.push_back(t);
        } else if (c == '.') {
            if (!l.hasPoint) {
                l.hasPoint = true;
                l.tokens.push_back({Kind::Point});
            }
        } else if (c == ',') {
            if (!l.hasPoint)
                l.grouping = true;
        } else if ((c == 'E' || c == 'e') && i + 1 < section.size() &&
                   (section[i + 1] == '+' || section[i + 1] == '-')) {
            Token t{Kind::Exponent};
            t.expChar = c;
            t.expPlus = section[i + 1] == '+';
            i += 2;
            int zeros = 0;
            while (i < section.size() && section[i] == '0') {
                ++zeros;
                ++i;
            }
            // Steps back one, since the loop's ++i moves past the last consumed character.
            --i;
            t.expWidth = std::min(zeros, 4);
            l.scientific = true;
            l.tokens.push_back(t);
        } else {
            l.tokens.push_back({Kind::Literal, section.substr(i, 1)});
        }
    }
    if (leftmostIntZero >= 0)
        l.minInt = l.intPlaces - leftmostIntZero;
    return l;
}

std::string renderFixed(const Layout& l, const Decimal& d, bool sign, const Separators& seps)
{
    // Example: 1234.5 with "#,##0.00" has intDigits 4, minInt 1, shownInt 4, sigFrac 1, minFrac 2
    // and shownFrac 2, and prints "1", the grouping separator, "234", the decimal separator and
    // "50".
    const long intDigits = std::max(d.exponent, 0L);
    const long shownInt = std::max(l.minInt, intDigits);
    const long sigFrac = std::max(0L, static_cast<long>(d.digits.size()) - d.exponent);
    const long shownFrac = std::max(l.minFrac, sigFrac);

    std::string out = sign ? "-" : "";
    auto putIntPlace = [&](long place) {
        out += d.at(d.exponent - place);
        // The separator follows each digit whose place minus one is a nonzero multiple of three,
        // so place 4 of 1234 is followed by one.
        if (l.grouping && place > 1 && (place - 1) % 3 == 0)
            out += seps.grouping;
    };
    bool overflowDone = false; // integer digits with no mark of their own
    // Integer digits beyond the format's own marks are written once, before the first integer
    // mark, point or fraction mark, so they lead the number. 12345 in "#0" writes "123" here, then
    // "4" and "5" at the marks.
    auto putOverflow = [&] {
        if (overflowDone)
            return;
        overflowDone = true;
        for (long place = shownInt; place > l.intPlaces; --place)
            putIntPlace(place);
    };

    long intIndex = 0;
    long fracIndex = 0;
    for (const Token& t : l.tokens) {
        switch (t.kind) {
        case Kind::Digit:
            if (!t.fraction) {
                putOverflow();
                const long place = l.intPlaces - intIndex++;
                // Places above shownInt are '#' marks left of every significant digit and print
                // nothing: 5 in "###0" prints only place 1.
                if (place <= shownInt)
                    putIntPlace(place);
            } else {
                putOverflow();
                const long place = ++fracIndex;
                if (place <= shownFrac)
                    out += d.at(d.exponent + place - 1);
            }
            break;
        case Kind::Point:
            putOverflow();
            if (shownFrac > 0)
                out += seps.decimal;
            break;
        case Kind::Literal:
            out += t.text;
            break;
        case Kind::Exponent:
            break;
        }
    }
    return out;
}

std::string renderScientific(const Layout& l, const Decimal& d, bool sign, const Separators& seps)
{
    const long sig = static_cast<long>(d.digits.size());
    const long shownFrac = std::max(l.minFrac, std::max(0L, sig - l.intPlaces));
    // The integer marks take the first intPlaces digits, so the exponent drops by that count.
    // 1234.5 with "0.00E+00" is rounded to "123" and has exponent 4 - 1 = 3, printing 1.23E+03.
    const long exponent = d.isZero() ? 0 : d.exponent - l.intPlaces;

    std::string out = sign ? "-" : "";
    long index = 0;
    for (const Token& t : l.tokens) {
        switch (t.kind) {
        case Kind::Digit:
            if (!t.fraction) {
                const long place = l.intPlaces - index;
                // For zero, integer marks print only at '0' places (place <= minInt).
                if (!d.isZero() || place <= l.minInt)
                    out += d.at(index);
            } else if (index - l.intPlaces + 1 <= shownFrac) {
                out += d.at(index);
            }
            ++index;
            break;
        case Kind::Point:
            if (shownFrac > 0)
                out += seps.decimal;
            break;
        case Kind::Literal:
            out += t.text;
            break;
        case Kind::Exponent:
            out += t.expChar;
            if (exponent < 0)
                out += '-';
            else if (t.expPlus)
                out += '+';
            out = appendExponentDigits(std::move(out), exponent, t.expWidth);
            break;
        }
    }
    return out;
}

// Up to three sections split at ';' outside quotes; text after a third ';' is ignored.
std::vector<std::string_view> splitSections(std::string_view format)
{
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    char quote = 0;
    // A ';' inside quotes does not split, and the loop stops once three sections exist.
    for (std::size_t i = 0; i < format.size() && sections.size() < 3; ++i) {
        const char c = format[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.push_back(format.substr(start, i - start));
            start = i + 1;
        }
    }
    // The remainder becomes a section only while fewer than three exist, so "a;b;c;d" yields a, b
    // and c.
    if (sections.size() < 3)
        sections.push_back(format.substr(std::min(start, format.size())));
    return sections;
}

// Rounds d as the layout shows it; false when the layout cannot show it and
// the general form must be used.
bool roundFor(const Layout& l, Decimal& d)
{
    if (l.scientific) {
        const long total = l.intPlaces + l.fracPlaces;
        // Scientific keeps as many significant digits as there are digit marks, clamped to 1..18.
        roundDigits(d, std::clamp(total, 1L, 18L));
        return true;
    }
    // Fixed keeps the integer digits plus fracPlaces decimals. The exponent is checked after
    // rounding, since a carry can raise it past 18.
    roundDigits(d, d.exponent + l.fracPlaces);
    return d.exponent <= 18;
}

} // namespace

std::string formatNumber(double value, std::string_view format, const Separators& seps)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";

    const Decimal exact = expand(value);
    const auto sections = splitSections(format);
    if (sections[0].empty())
        return generalForm(exact, seps);
    auto usable = [&](std::size_t i) { return i < sections.size() && !sections[i].empty(); };

    std::size_t section = 0;
    // Zero takes the third section and a negative value the second, but only when that section
    // exists and is non-empty; otherwise the first is used.
    if (exact.isZero() && usable(2))
        section = 2;
    else if (exact.negative && usable(1))
        section = 1;

    Layout layout = scan(sections[section]);
    Decimal d = exact;
    if (!roundFor(layout, d))
        return generalForm(exact, seps);
    if (d.isZero() && section != 2) {
        // Rounded away to nothing: format a plain zero, never "-0".
        section = usable(2) ? 2 : 0;
        layout = scan(sections[section]);
        d = Decimal{};
    }
    // Only the first section adds a minus, so a negative section writes its own text.
    const bool sign = section == 0 && d.negative;
    return layout.scientific ? renderScientific(layout, d, sign, seps) : renderFixed(layout, d, sign, seps);
}

} // namespace zelvo::udf
