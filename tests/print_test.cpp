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

// A host reads names as UTF-8: each character or byte that is not a
// printable character shows as one "?", the rest pass unchanged.
TEST(print, names_read_as_utf8_show_only_printable_characters) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        // clang-format off
        {"r\xc3\xa9sum\xc3\xa9.tmp", "r\xc3\xa9sum\xc3\xa9.tmp"},  // é
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},  // euro sign, emoji
        {"a\x1b[2J\x7f\x01", "a?[2J??"},                               // C0 and DEL
        {"\xc2\x9b" "2J \xc2\x9d" "0;t\xc2\x80\xc2\x9f", "?2J ?0;t??"},    // C1: CSI, OSC, first, last
        {"\xc2\xa0\xc2\x7f", "\xc2\xa0??"},                            // U+00A0 passes; a lead without follower
        {"\x9b" "2J\xff\xfe\x80", "?2J???"},                           // raw bytes outside any sequence
        {"\xe2\x80\xaa\xe2\x80\xae" "cod.exe\xe2\x81\xa6\xe2\x81\xa9", "??cod.exe??"},  // bidi controls
        {"\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\xa8\xe2\x80\xa9", "????"},   // zero width space, RLM, line and paragraph separators
        {"\xd8\x9c" "a\xef\xbb\xbf", "?a?"},                        // Arabic letter mark, zero width no-break space
        {"\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe\xd8\x9b",
         "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe\xd8\x9b"},  // just outside each range
        {"\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80", "????????????"},  // overlong, surrogate, too big
        {"\xe2\x82", "??"},                                            // cut short by the end
        // clang-format on
    };
    for (const auto& c : cases) {
        fake_console out;
        out.names_encoding = text_encoding::utf8;
        print(out, "%s", c.name);
        EXPECT_EQ(out.output(), c.shown) << c.name;
    }
}

// Texts longer than the pieces the formatter hands the console, with a
// character that cannot be shown on either side of a piece's end, come
// out whole and in order.
TEST(print, long_texts_come_out_whole_across_pieces) {
    const std::string literal(300, 'L');
    for (size_t at : {0, 126, 127, 128, 129, 255, 256, 299}) {
        std::string name(300, 'n');
        name[at] = '\x1b';
        std::string shown = name;
        shown[at] = '?';
        EXPECT_EQ(formatted((literal + "%s|%s" + literal).c_str(), name.c_str(), name.c_str()),
                  literal + shown + "|" + shown + literal)
            << at;
    }
}

TEST(print, missing_arguments_write_nothing_in_their_place) { EXPECT_EQ(formatted("a%sb%dc"), "abc"); }

}  // namespace
}  // namespace voskarin
