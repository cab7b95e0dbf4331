// DOS wildcards as the host and the fake match them.
#include <gtest/gtest.h>

#include "platform/host/dos_pattern.h"

namespace voskarin {
namespace {

// Runs one table of patterns and names through both ways of matching, the function that takes the
// pattern anew and the object built from it, and expects the same answer from each.
struct pattern_case {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(dos_pattern, matches_the_part_after_the_last_dot_ignoring_case) {
    // The byte \xcd is M (4Dh) with its top bit set, so ignoring case must not go as far as
    // dropping that bit.
    const pattern_case cases[] = {
        {"*.TMP", "A.TMP", true},     {"*.TMP", "x.tmp", true},   {"*.TMP", "archive.old.Tmp", true},
        {"*.TMP", ".tmp", true},      {"*.TMP", "TMP", false},    {"*.TMP", "x.tmp.bak", false},
        {"*.TMP", "x.tmpx", false},   {"*.TMP", "x.TMP.", false}, {"*.TMP", "\xe9.tmp", true},
        {"*.TMP", "x.t\xcdp", false}, {"*.*", "NAME", true},      {"*.*", "a.b.c", true},
        {"*.*", ".hidden", true},     {"A?.TMP", "AB.TMP", true}, {"A?.TMP", "ABC.TMP", false},
    };
    for (const pattern_case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
        EXPECT_EQ(dos_pattern_matches(c.pattern, c.name), c.matches);
        EXPECT_EQ(dos_pattern(c.pattern).matches(c.name), c.matches);  // read once, the same answers
    }
}

}  // namespace
}  // namespace voskarin
