// The program's own formatter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/fake/fake_console.h"
#include "core/print.h"

namespace voskarin {
namespace {

template <typename... values>
std::string formatted(const char* format, values... args) {
    fake_console out;
    print(out, format, args...);
    return out.output();
}

TEST(print, conversions_and_widths) {
    EXPECT_EQ(formatted("%s%s was deleted...\n", "C:\\", "A.TMP"), "C:\\A.TMP was deleted...\n");
    EXPECT_EQ(formatted("[%14s]", "1,234"), "[         1,234]");
    EXPECT_EQ(formatted("[%2s]", "toolong"), "[toolong]");
    EXPECT_EQ(formatted("drive %c: %ld", 'D', int32_t(-7)), "drive D: -7");
    EXPECT_EQ(formatted("%2ld|%2ld|%2ld", uint32_t(23), uint32_t(0), uint32_t(100)), "23| 0|100");
    EXPECT_EQ(formatted("%d %d", int32_t(INT32_MIN), int16_t(-15)), "-2147483648 -15");
    EXPECT_EQ(formatted("%u", uint32_t(4294967295u)), "4294967295");
    EXPECT_EQ(formatted("100%% and %s", "more"), "100% and more");
}

TEST(print, names_cannot_carry_control_characters_to_the_terminal) {
    EXPECT_EQ(formatted("%s\n", "a\x1b[2Jb\tc\x7f\x01"), "a?[2Jb?c??\n");
    EXPECT_EQ(formatted("%c", '\x1b'), "?");
    // Bytes above 7Fh, as in names that are not UTF-8, pass unchanged.
    EXPECT_EQ(formatted("%s", "\xff\xc3\xa9"), "\xff\xc3\xa9");
}

TEST(print, missing_arguments_write_nothing_in_their_place) {
    EXPECT_EQ(formatted("a%sb%dc"), "abc");
}

}  // namespace
}  // namespace voskarin
