/*
 * Implements the byte-string helpers: the C white-space test and trimming, ASCII lower-casing and
 * case-blind comparison, the lenient 32-bit decimal conversions, strict decimal parsing, hex
 * output and line splitting. Both lenient conversions share ReadDecimal, which gives back a sign
 * and a magnitude saturated at 2^32; each conversion then clamps or wraps that magnitude for its
 * own type. No function keeps any state.
 */
#include "platform/Text.h"

#include <charconv>
#include <limits>

namespace platform {
namespace {

// Reads white space, sign and digits; magnitude saturates at 2^32 (enough to tell overflow).
struct DecimalParts {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

DecimalParts ReadDecimal(std::string_view text) {
    DecimalParts parts;
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) parts.negative = text[i++] == '-';
    constexpr std::uint64_t kCap = std::uint64_t(1) << 32;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        parts.magnitude = parts.magnitude * 10 + std::uint64_t(text[i] - '0');
        // 2^32 is one above the largest uint32, so a saturated magnitude still exceeds every limit
        // the callers compare with, and long digit runs cannot overflow: "99999999999" stops at
        // 4294967296.
        if (parts.magnitude > kCap) parts.magnitude = kCap;
    }
    return parts;
}

}  // namespace

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimCSpace(std::string_view text) {
    while (!text.empty() && IsCSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsCSpace(text.back())) text.remove_suffix(1);
    return text;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

std::int32_t DecimalToInt32(std::string_view text) {
    const DecimalParts parts = ReadDecimal(text);
    if (parts.negative) {
        constexpr std::uint64_t kMinMagnitude = std::uint64_t(std::numeric_limits<std::int32_t>::max()) + 1;
        // "-2147483648" reads as magnitude 2147483648, which equals kMinMagnitude and returns the
        // minimum directly; negating it as an int32 would overflow.
        if (parts.magnitude >= kMinMagnitude) return std::numeric_limits<std::int32_t>::min();
        return -static_cast<std::int32_t>(parts.magnitude);
    }
    if (parts.magnitude > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(parts.magnitude);
}

std::uint32_t DecimalToUInt32(std::string_view text) {
    const DecimalParts parts = ReadDecimal(text);
    if (parts.magnitude > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    const auto value = static_cast<std::uint32_t>(parts.magnitude);
    // The range test comes before the negation, so "-4294967296" gives 4294967295, not 0.
    return parts.negative ? static_cast<std::uint32_t>(0u - value) : value;
}

std::string LowerHex(const void* bytes, std::size_t size) {
    static const char kHex[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string text(2 * size, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first: byte 0xA7 becomes "a7".
        text[2 * i] = kHex[p[i] >> 4];
        text[2 * i + 1] = kHex[p[i] & 0x0f];
    }
    return text;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only one trailing '\r' is dropped, so "a\r\r\n" keeps "a\r".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // A final line without '\n' ends the loop here; text ending in '\n' empties and ends the
        // loop without adding an empty line.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Blank lines inside the text stay: "a\n\nb\n\n" gives "a", "", "b".
    return lines;
}

bool ParseDecimal(std::string_view text, std::uint64_t& value, std::uint64_t max) {
    // from_chars takes no sign, no white space and no base prefix for an unsigned number.
    std::uint64_t parsed = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, parsed);
    // The empty check rejects "" explicitly; at != end rejects trailing bytes such as "12x"; an
    // out-of-range number sets error. On any failure value keeps its old contents.
    if (text.empty() || error != std::errc() || at != end || parsed > max) return false;
    value = parsed;
    return true;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

}  // namespace platform
