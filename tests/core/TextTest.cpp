/*
 * Checks both decimal readers against one table. Each skips leading blanks, takes an optional sign
 * and the digits that follow, and gives 0 when there are none. The signed reader clamps to the
 * int32 range. The unsigned one wraps a negative ("-7" gives 2^32 − 7) and clamps any overflow, of
 * either sign, to 4294967295.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"

TEST(Text, DecimalConversions) {
    struct Case {
        const char* text;
        std::int32_t asInt;
        std::uint32_t asUnsigned;
    } const cases[] = {
        {"123", 123, 123u},
        {"  \t\n+42abc", 42, 42u},
        {"-7", -7, 4294967289u},
        {"abc", 0, 0u},
        {"", 0, 0u},
        {"- 5", 0, 0u},
        {"2147483647", 2147483647, 2147483647u},
        {"2147483648", 2147483647, 2147483648u},
        {"-2147483648", -2147483647 - 1, 2147483648u},
        {"-99999999999", -2147483647 - 1, 4294967295u},
        {"4294967295", 2147483647, 4294967295u},
        {"99999999999999999999", 2147483647, 4294967295u},
        {"007", 7, 7u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::DecimalToInt32(c.text), c.asInt);
        EXPECT_EQ(platform::DecimalToUInt32(c.text), c.asUnsigned);
    }
}
