// The command line, the drive verification line and the run's ending.
#include "tests/fixture.h"

namespace voskarin {
namespace {

// Both refusal texts open with a line break and close with a single one. They are compared as the
// run's whole output, so every space counts.
const std::string need_letter =
    "\nVOSKARIN Error: You need to specify an alphabetic drive letter from A thru Z...\n"
    "                Use only a A: B: C: D: E:  etc....\n";
const std::string need_colon =
    "\nVOSKARIN Error: You need to specify a ':' after a drive letter(s)...\n"
    "                Use only a A: B: C: D: E:  etc....\n";

class command_line : public run_fixture {
protected:
    // C: holds one file that matches *.TMP, so a run that wrongly went on to sweep would delete it
    // and expect_nothing_deleted would fail.
    command_line() {
        dos.add_drive('C');
        dos.add_file("C:\\A.TMP", 10);
    }

    void expect_nothing_deleted() { EXPECT_TRUE(dos.deleted().empty()); }
};

// One refused command line with the entire output it must give. The exit status is not a field
// because it is 5 in every case.
struct refused_case {
    std::vector<std::string> arguments;
    std::string output;
};

TEST_F(command_line, bad_arguments_end_the_run_before_anything_is_deleted) {
    const std::string lone_switch_tail = "                You need to specify a drive letter and/or -ENVDEL also\n";
    // Length is what sorts most of these. One, three or four characters get the letter message,
    // while two characters without a colon second get the colon message, even when the first is no
    // letter, as in "-?". "1:" has its colon and so fails on the letter. A switch given alone is
    // named in capitals however it was typed.
    const refused_case cases[] = {
        {{"C"}, need_letter},
        {{"ABC"}, need_letter},
        {{"1:"}, need_letter},
        {{"CD"}, need_colon},
        {{"-?"}, need_colon},
        {{"/x"}, need_colon},
        {{"C:", "-xyz"}, need_letter},  // after C: was verified
        {{"-dp"}, "\n\nVOSKARIN Error: The only command line argument given was -DP...\n" + lone_switch_tail},
        {{"-Dp"}, "\n\nVOSKARIN Error: The only command line argument given was -DP...\n" + lone_switch_tail},
        {{"-onceaday"},
         "\n\nVOSKARIN Error: The only command line argument given was -ONCEADAY...\n" + lone_switch_tail},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(run_afresh(c.arguments), (console_run{5, c.output}));
    }
    expect_nothing_deleted();
}

// The accepted run uses switches because 29 drives would break the limit of 26. A lone -dp is
// refused, but that rule does not reach a repeated one. Thirty drives break both limits, and the
// message shows that the argument count is checked first.
TEST_F(command_line, twenty_nine_arguments_are_accepted_and_thirty_are_not) {
    EXPECT_EQ(run(std::vector<std::string>(29, "-dp")), 0);
    EXPECT_EQ(output(), "\n\n\nVOSKARIN Elapsed runtime: 0 minute(s) 0 second(s)\n\n\n");

    EXPECT_EQ(run_afresh(std::vector<std::string>(30, "C:")),
              (console_run{5,
                           "\nVOSKARIN Error: More than 29 arguments were passed to VOSKARIN...\n\n"
                           "       Exiting program...\n"}));
    expect_nothing_deleted();
}

// 27 arguments stay within the limit of 29, so only the drive limit can refuse them. Repeats of
// one drive count towards it.
TEST_F(command_line, a_twenty_seventh_drive_is_refused_before_anything_is_deleted) {
    EXPECT_EQ(run(std::vector<std::string>(27, "c:")), 5);
    EXPECT_THAT(output(), HasSubstr("\nVOSKARIN Error: More than 26 drive letters were passed to VOSKARIN...\n\n"
                                    "       Exiting program...\n"));
    expect_nothing_deleted();
}

TEST_F(command_line, a_drive_is_swept_and_its_counts_written) {
    dos.add_file("C:\\WORK\\B.TMP", 20);
    EXPECT_EQ(run({"c:"}), 0);
    // The sizes add up as 10 + 20 = 30 bytes reclaimed. One cluster of 2,048 bytes per file makes
    // 4,096 in total, and the slack is the difference, 4,096 - 30 = 4,066. The two directories are
    // the root and WORK.
    EXPECT_EQ(output(),
              "\n"
              "\nLooking for *.TMP files to delete...\n\n"
              "C:\\A.TMP was deleted...\n"
              "C:\\WORK\\B.TMP was deleted...\n"
              "Number of dirs searched on drive C: 2\n"
              "Number of .TMP files deleted: 2\n\n"
              "Size of file bytes reclaimed from deleted files ==>             30\n"
              "Size of reclaimed disk slack space ===============>          4,066 +\n"
              "                                                            ------\n"
              "Total disk space now made available ==============>          4,096\n"
              "\nVOSKARIN Elapsed runtime: 0 minute(s) 0 second(s)\n\n\n");
    // The verification text is looked for on the screen because it is no part of the output
    // compared above.
    EXPECT_EQ(screen.row_text(4), "All Drive(s) Specified Have Been Verified...");
}

TEST_F(command_line, a_drive_named_twice_is_swept_twice) {
    dos.add_directory("C:\\WORK");
    EXPECT_EQ(run({"C:", "C:"}), 0);
    // Counts start again for each argument: the second pass searches both directories again but
    // finds A.TMP already gone.
    EXPECT_THAT(output(), HasSubstr("Number of dirs searched on drive C: 2\nNumber of .TMP files deleted: 1\n\n"
                                    "Number of dirs searched on drive C: 2\nNumber of .TMP files deleted: 0\n\n"));
}

TEST_F(command_line, the_starting_drive_and_directory_are_put_back) {
    dos.add_drive('D');
    dos.add_directory("C:\\WORK");
    dos.set_current_directory("C:\\WORK");
    EXPECT_EQ(run({"D:", "C:"}), 0);
    // Drives are numbered from A as 1, so 3 is C:.
    EXPECT_EQ(dos.get_default_drive(), 3);
    EXPECT_EQ(dos.current_directory_of('C'), "C:\\WORK");
}

TEST_F(command_line, a_starting_directory_that_cannot_be_restored_gives_255) {
    dos.add_drive('D');
    dos.add_directory("C:\\WORK");
    dos.set_current_directory("C:\\WORK");
    // Only D: is swept, so the one change into C:\WORK is the attempt to go back there at the end.
    dos.refuse_change = [](const std::string& path) { return path == "C:\\WORK"; };
    EXPECT_EQ(run({"D:"}), 255);
}

// Two switches pass where one alone is refused. With no drive named, not even the "Looking for"
// line is written.
TEST_F(command_line, switches_alone_with_the_gate_open_sweep_nothing) {
    EXPECT_EQ(run({"-dp", "-ONCEADAY"}), 0);
    EXPECT_EQ(output(), "\n\n\nVOSKARIN Elapsed runtime: 0 minute(s) 0 second(s)\n\n\n");
    expect_nothing_deleted();
}

// The title leaves the text position at row 4; the verification line
// stands there, each drive three columns further right.
// A screen tall enough that the run's output scrolls nothing away.
class verification_line_on_tall_screen : public command_line {
protected:
    verification_line_on_tall_screen() { use_screen_rows(60); }
};

TEST_F(verification_line_on_tall_screen, one_drive_is_covered_by_the_completion_text_on_its_row) {
    run({"C:"});
    EXPECT_EQ(screen.row_text(4), "All Drive(s) Specified Have Been Verified...");
    // The completion text ends on row 4, and the two line breaks before "Looking" lead to row 6.
    EXPECT_EQ(screen.row_text(6), "Looking for *.TMP files to delete...");
}

TEST_F(verification_line_on_tall_screen, three_drives_push_the_completion_text_onto_the_next_row) {
    dos.add_drive('D');
    dos.add_drive('E');
    run({"C:", "d:", "E:"});
    // 44 characters and 38 spaces: the last two spaces go on at the next
    // row, and the output that follows starts a row lower.
    EXPECT_EQ(screen.row_text(4), "All Drive(s) Specified Have Been Verified...");
    EXPECT_EQ(screen.row_text(5), "");
    EXPECT_EQ(screen.row_text(7), "Looking for *.TMP files to delete...");
}

TEST_F(command_line, an_inaccessible_drive_is_reported_and_the_others_still_verified) {
    dos.add_drive('D');
    EXPECT_EQ(run({"C:", "X:", "D:"}), 5);
    EXPECT_EQ(output(),
              "\nVOSKARIN Error: This drive is not accessible ==> X:\n"
              "                Check this drive letter on your command line...\n\n\n"
              "\n");
    // D: stands on row 4 after the error was written below, so the text position went back up to
    // the line. The last line break then leaves the cursor at row 5, column 1.
    EXPECT_EQ(screen.row_text(4), "Verifying disk drive(s) ==> C: X: D:");
    EXPECT_EQ(screen.row_text(5), "VOSKARIN Error: This drive is not accessible ==> X:");
    EXPECT_EQ(screen.cursor().row, 5);
    EXPECT_EQ(screen.cursor().column, 1);
    expect_nothing_deleted();
}

TEST_F(command_line, on_the_bottom_row_the_error_scrolls_the_line_away_and_the_next_drive_starts_anew) {
    dos.add_drive('D');
    screen.place_cursor({25, 1});
    EXPECT_EQ(run({"C:", "X:", "D:"}), 5);
    // Five line breaks of the error scroll the line up from row 25 to 20,
    // and the line break after the loop one more.
    EXPECT_EQ(screen.row_text(19), "Verifying disk drive(s) ==> C: X:");
    EXPECT_EQ(screen.row_text(20), "VOSKARIN Error: This drive is not accessible ==> X:");
    // D: keeps its own column, 29 + 2 * 3 = 35, so blanks stand where C: and X: were on the line
    // that scrolled away.
    EXPECT_EQ(screen.row_text(24), "Verifying disk drive(s) ==>       D:");
}

// The first drive stands in column 29, so the 18th falls in 29 + 17 * 3 = 80. The 19th would need
// column 83 and is held at 80.
TEST_F(command_line, drive_columns_past_the_last_are_taken_as_the_last) {
    dos.add_drive('D');
    std::vector<std::string> arguments(18, "C:");
    arguments.push_back("D:");
    // A last argument that ends the run keeps the completion text from
    // covering the line; standard output goes to a console of its own.
    arguments.push_back("Q");
    EXPECT_EQ(run_afresh(arguments).status, 5);
    // The 18th argument starts in column 80; its colon wraps to the next
    // row, and the 19th is written over it.
    std::string line = "Verifying disk drive(s) ==> ";
    for (int drive = 1; drive <= 17; ++drive) line += "C: ";
    EXPECT_EQ(screen.row_text(4), line + "D");
    EXPECT_EQ(screen.row_text(5), ":");
}

}  // namespace
}  // namespace voskarin
