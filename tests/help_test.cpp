// The help pages, the title and the Windows check that open a run.
#include "tests/fixture.h"

namespace voskarin {
namespace {

// Gives each test a drive C with one file the sweep would delete, so an empty deleted() list shows
// that the run stopped before sweeping.
class opening : public run_fixture {
protected:
    opening() {
        dos.add_drive('C');
        dos.add_file("C:\\A.TMP");
    }

    // The screen as each key wait begins.
    struct page_view {
        // Counted from 0, while the screen counts its rows from 1: rows[21] holds screen row 22.
        std::vector<std::string> rows;
        screen_position cursor;
    };
    // Must be called before the run, since the hook takes its picture as each read begins. A wait
    // served from characters already read adds no view.
    void watch_key_waits() {
        out.before_read = [this] {
            page_view view{{}, screen.cursor()};
            for (int row = 1; row <= screen.rows(); ++row) view.rows.push_back(screen.row_text(row));
            views.push_back(view);
        };
    }
    std::vector<page_view> views;
};

TEST_F(opening, help_is_shown_for_no_arguments_and_a_leading_question_mark) {
    // Only the start of the first argument matters: "?C:" and "/?x" ask for help just as "?" and
    // "/?" do, whatever follows.
    const std::vector<std::vector<std::string>> asking = {{}, {"?"}, {"?C:"}, {"/?"}, {"/?x", "C:"}};
    for (const auto& arguments : asking) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.front());
        // The five runs share one screen whose count of clears keeps growing, so each run is
        // measured by the difference.
        const int clears_before = screen.clears();
        EXPECT_EQ(run(arguments), 0);
        EXPECT_EQ(screen.clears() - clears_before, 4);  // three pages and a final clear
    }
    EXPECT_EQ(output(), "");  // help goes to the screen only
    EXPECT_TRUE(dos.deleted().empty());
}

TEST_F(opening, help_wins_even_inside_windows) {
    // An answer of 0 means that Windows is running. The next test ends with status 5 on the same
    // answer, so status 0 here shows that help is decided first.
    dos.windows_answer = 0;
    EXPECT_EQ(run({"/?", "C:"}), 0);
    EXPECT_EQ(screen.clears(), 4);
    EXPECT_EQ(output(), "");
}

TEST_F(opening, windows_ends_the_run_before_the_arguments_are_counted) {
    dos.windows_answer = 0;
    // The output is compared whole, so a complaint about the forty arguments would fail the test.
    EXPECT_EQ(run(std::vector<std::string>(40, "C:")), 5);
    EXPECT_EQ(output(), "\nWindows Was Found To Be Running... Exiting Program...\n");
    EXPECT_TRUE(dos.deleted().empty());
    EXPECT_EQ(screen.row_text(3), "               VOSKARIN V1.5");  // after the title
}

TEST_F(opening, the_pages_fit_an_80_by_25_screen_and_wait_below_their_last_line) {
    watch_key_waits();
    // One empty line for each of the three waits, so that each page brings a read of its own and
    // with it a view.
    out.type("\n");
    out.type("\n");
    out.type("\n");
    EXPECT_EQ(run({}), 0);
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0].rows[0], "VOSKARIN V1.5 Searches all drives and subdirectories for");
    EXPECT_EQ(views[0].rows[8], "<Hit ENTER to continue>");
    EXPECT_EQ(views[1].rows[0], "Usage: VOSKARIN [-dp] [-envdel] [-onceaday] [drive:] [drive:] [drive:] etc..");
    EXPECT_EQ(views[1].rows[8], "            *BE CAREFUL WITH THE -ENVDEL SWITCH...READ DOC FILE FIRST*");
    EXPECT_EQ(views[1].rows[18], "VOSKARIN -dp -envdel C: D: E: G: F:");
    EXPECT_EQ(views[1].rows[21], "<Hit ENTER to continue>");  // row 22
    // The prompt stands on row 22 and ends its line, which leaves the cursor at the start of row
    // 23, still above the bottom row.
    EXPECT_EQ(views[1].cursor.row, 23);
    EXPECT_EQ(views[1].cursor.column, 1);
    EXPECT_EQ(views[2].rows[2], "deleting them while Windows is active could be a problem...");
    EXPECT_EQ(screen.scrolls(), 0);
}

TEST_F(opening, the_warning_is_red_and_the_colour_before_it_comes_back) {
    run({});
    const auto& writes = screen.writes();
    const auto warning = std::find_if(writes.begin(), writes.end(), [](const screen_write& w) {
        return w.text.find("*BE CAREFUL") != std::string::npos;
    });
    // Must stop the test here when nothing was found, as the next lines dereference the iterator.
    // The write after it exists because the page goes on below the warning, down to its prompt.
    ASSERT_NE(warning, writes.end());
    EXPECT_EQ(warning->colour, colour_light_red);
    EXPECT_EQ((warning + 1)->colour, colour_light_grey);
    EXPECT_EQ(screen.get_colour(), colour_light_grey);
}

// A typed line of k characters ends k + 1 waits; the end of input ends
// every wait at once.
TEST_F(opening, key_waits_take_characters_from_the_typed_line) {
    // Three pages need three waits. "abc" and its line end can serve four, so one read is enough;
    // "a" serves two, and the empty line after it the third. Without any input, each wait tries a
    // read and meets the end.
    const struct {
        std::vector<std::string> typed;
        int reads;
    } cases[] = {
        {{"\n", "\n", "\n"}, 3},
        {{"abc\r\n"}, 1},
        {{"a\n", "\n"}, 2},
        {{}, 3},
    };
    for (const auto& c : cases) {
        // A new console for each case, so that the count of reads starts at zero and no typed
        // characters are left over from the case before.
        fake_console fresh;
        for (const std::string& read : c.typed) fresh.type(read);
        EXPECT_EQ(run_program(dos, screen, fresh, {}), 0);
        EXPECT_EQ(fresh.reads(), c.reads);
    }
}

TEST_F(opening, the_title_is_bright_white_with_the_cursor_hidden_and_both_come_back) {
    // A shape set by the test itself, so the last check shows that the run put back what it found.
    screen.set_cursor_shape(0x0D0E);
    run({"C:"});
    const screen_write& title = screen.writes().front();
    EXPECT_EQ(title.text, "\n\n               VOSKARIN V1.5\n");
    EXPECT_EQ(title.colour, colour_bright_white);
    EXPECT_EQ(title.cursor_shape, cursor_hidden);
    EXPECT_EQ(screen.get_colour(), colour_light_grey);
    EXPECT_EQ(screen.get_cursor_shape(), 0x0D0E);
}

TEST_F(opening, the_title_from_the_bottom_row_scrolls_three_times_and_the_windows_message_twice) {
    // Each line feed on the bottom row scrolls once. The title has three: two before its text,
    // which lands on row 25, and one after it, which lifts it to row 24. The message has one at
    // each end and lifts it to row 22.
    screen.place_cursor({25, 1});
    dos.windows_answer = 0;  // stop right after the title
    run({"C:"});
    EXPECT_EQ(screen.row_text(22), "               VOSKARIN V1.5");  // one more row for the message
    EXPECT_EQ(screen.scrolls(), 3 + 2);
}

}  // namespace
}  // namespace voskarin
