// Byte-string helpers shared by the libraries: the classic decimal conversions and trimming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The signed conversion: optional leading white space (space, \t, \n, \v, \f, \r) and sign,
// then the leading digits; no digits give 0; values beyond the range give the nearest limit.
std::int32_t DecimalToInt32(std::string_view text);

// The unsigned conversion: like DecimalToInt32, but a minus sign negates the value modulo
// 2^32 (so "-1" gives 4294967295), and values beyond the range give 4294967295.
std::uint32_t DecimalToUInt32(std::string_view text);

// The bytes as lower-case hexadecimal digits, two per byte.
std::string LowerHex(const void* bytes, std::size_t size);

// A strict decimal number: digits only, at least one, no sign or white space, and at most max;
// false (value untouched) otherwise.
bool ParseDecimal(std::string_view text, std::uint64_t& value,
                  std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// The lines of a text without their line ends ("\n", or "\r\n" as files that passed through
// other tools have them); empty lines at the end are left out.
std::vector<std::string_view> SplitLines(std::string_view text);

// White space as the classic character test knows it: space, \t, \n, \v, \f and \r.
bool IsCSpace(char c);

// The text without white space (IsCSpace) at either end.
std::string_view TrimCSpace(std::string_view text);

// A-Z become a-z; every other byte stays as it is.
char LowerAscii(char c);
std::string LowerAscii(std::string_view text);

// Equal without regard to the letter case of A-Z; every other byte must match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform
