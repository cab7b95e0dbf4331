// The in-memory text screen that tests read back.
#include <gtest/gtest.h>

#include "platform/host/screen_model.h"

namespace voskarin {
namespace {

TEST(screen_model, takes_the_text_position_from_the_cursor_at_first_use) {
    screen_model screen;
    screen.place_cursor({7, 3});
    screen.teletype("ab", 2);  // standard output before any screen operation
    // The two characters went to columns 3 and 4, so the first use finds the cursor in column 5.
    EXPECT_EQ(screen.get_position().row, 7);
    EXPECT_EQ(screen.get_position().column, 5);
    screen.teletype("cd", 2);  // moves the cursor, not the text position
    screen.write("X");
    // X lands in column 5 over the c, and the d in column 6 stays. Writing also takes the cursor
    // along, back from column 7 to 6.
    EXPECT_EQ(screen.row_text(7), "  abXd");
    EXPECT_EQ(screen.cursor().column, 6);
}

TEST(screen_model, wraps_at_the_last_column_and_scrolls_at_the_bottom) {
    screen_model screen(3, 4);
    screen.set_position({1, 1});
    // Eight characters fill two rows of four and leave the position at the start of row 3, with no
    // scroll yet.
    screen.write("abcdefgh");
    EXPECT_EQ(screen.row_text(1), "abcd");
    EXPECT_EQ(screen.row_text(2), "efgh");
    // The line feed on the bottom row scrolls and also returns to column 1, or the next four
    // characters would not fit on one row.
    screen.write("\rX\n");
    EXPECT_EQ(screen.scrolls(), 1);
    EXPECT_EQ(screen.row_text(1), "efgh");
    EXPECT_EQ(screen.row_text(2), "X");
    // Filling the last column of the bottom row scrolls at once.
    screen.write("last");
    EXPECT_EQ(screen.scrolls(), 2);
    EXPECT_EQ(screen.row_text(2), "last");
    EXPECT_EQ(screen.row_text(3), "");
    EXPECT_EQ(screen.get_position().row, 3);
    EXPECT_EQ(screen.get_position().column, 1);
}

// Row and column are limited separately, to 1 through 25 and 1 through 80 on the default screen.
TEST(screen_model, positions_off_the_screen_are_taken_as_the_nearest) {
    screen_model screen;
    screen.set_position({0, 200});
    EXPECT_EQ(screen.get_position().row, 1);
    EXPECT_EQ(screen.get_position().column, 80);
    screen.set_position({99, -4});
    EXPECT_EQ(screen.get_position().row, 25);
    EXPECT_EQ(screen.get_position().column, 1);
}

TEST(screen_model, clears_in_the_current_colour) {
    screen_model screen;
    screen.set_colour(colour_light_red);
    screen.write("x");
    screen.clear();
    EXPECT_EQ(screen.cell(1, 1).character, ' ');
    // The far corner was never written to, so its colour can only come from the clear.
    EXPECT_EQ(screen.cell(25, 80).colour, colour_light_red);
    EXPECT_EQ(screen.get_position().row, 1);
    EXPECT_EQ(screen.cursor().column, 1);
}

}  // namespace
}  // namespace voskarin
