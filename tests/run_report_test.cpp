// The space summary and the elapsed run time that end every run.
#include "sweep/run_report.h"

#include "tests/fixture.h"

namespace voskarin {
namespace {

TEST(format_with_commas, groups_three_digits_from_the_right) {
    // 999 and 1000 stand on either side of the first comma; the last two are the largest 32-bit
    // and 64-bit values.
    const std::pair<figure, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {4294967295u, "4,294,967,295"},
        {18446744073709551615u, "18,446,744,073,709,551,615"},
    };
    for (const auto& [value, text] : cases) {
        // The longest case needs 27 bytes: 20 digits, 6 commas and the NUL.
        char formatted[number_text_capacity];
        format_with_commas(value, formatted);
        EXPECT_STREQ(formatted, text);
    }
}

class run_report : public run_fixture {
protected:
    // Prints the report alone, without a sweep: the totals are put straight into the run state,
    // and the start time is passed in. The text returned is all that the fixture's console holds,
    // so a second call in one test would return the first report as well.
    std::string report(uint32_t bytes, uint32_t slack, uint32_t start = 500, uint32_t end = 500) {
        run_state run{{dos, screen, out}, {}, {}, {}, {bytes, slack}, {}, {}};
        // Only the end of the run is read from the clock, so one reading is enough.
        dos.calendar_readings = {end};
        print_run_report(run, start);
        return out.output();
    }
};

// The label takes 51 columns and the figure is set to the right in the next 15. The dashes end in
// the same column and are one longer than the total: 10 for the nine characters of 1,259,143.
TEST_F(run_report, lines_up_every_figure_in_column_66) {
    EXPECT_EQ(report(1234567, 24576),
              "Size of file bytes reclaimed from deleted files ==>      1,234,567\n"
              "Size of reclaimed disk slack space ===============>         24,576 +\n"
              "                                                        ----------\n"
              "Total disk space now made available ==============>      1,259,143\n"
              "\nVOSKARIN Elapsed runtime: 0 minute(s) 0 second(s)\n\n\n");
}

// The host's figures are 64 bits wide: nothing wraps at 2^32.
TEST_F(run_report, a_total_past_four_gib_is_exact) {
    // In 32 bits this sum would wrap to 9.
    EXPECT_EQ(report(4294967295u, 10),
              "Size of file bytes reclaimed from deleted files ==>  4,294,967,295\n"
              "Size of reclaimed disk slack space ===============>             10 +\n"
              "                                                    --------------\n"
              "Total disk space now made available ==============>  4,294,967,305\n"
              "\nVOSKARIN Elapsed runtime: 0 minute(s) 0 second(s)\n\n\n");
}

TEST_F(run_report, no_bytes_deleted_means_no_summary) {
    // Only empty files deleted: no bytes, whatever the slack.
    EXPECT_EQ(report(0, 0), "\nVOSKARIN Elapsed runtime: 0 minute(s) 0 second(s)\n\n\n");
}

// Minutes and seconds both carry the sign: from 1075 to 1000 is -75 seconds, shown as -1 and -15.
// In the last row the difference is 4294967295, or 71582788 * 60 + 15, which a signed 32-bit value
// would hold as -1.
TEST_F(run_report, elapsed_time_truncates_toward_zero_and_is_never_wrapped) {
    const struct {
        uint32_t start, end;
        const char* shown;
    } cases[] = {
        // clang-format off
        {1000, 1075, "1 minute(s) 15 second(s)"},
        {1000, 1000, "0 minute(s) 0 second(s)"},
        {1075, 1000, "-1 minute(s) -15 second(s)"},
        {1000, 985, "0 minute(s) -15 second(s)"},
        {0, 40000, "666 minute(s) 40 second(s)"},  // past 32767 seconds
        {40000, 0, "-666 minute(s) -40 second(s)"},
        {0, 4294967295u, "71582788 minute(s) 15 second(s)"},
        // clang-format on
    };
    for (const auto& c : cases) {
        // A console for each row keeps the earlier rows' text out of the comparison. The totals
        // are left at zero, so no summary comes before the elapsed time.
        fake_console fresh;
        run_state run{{dos, screen, fresh}, {}, {}, {}, {}, {}, {}};
        dos.calendar_readings = {c.end};
        print_run_report(run, c.start);
        EXPECT_EQ(fresh.output(), std::string("\nVOSKARIN Elapsed runtime: ") + c.shown + "\n\n\n");
    }
}

TEST_F(run_report, the_run_reports_from_its_start_to_its_end) {
    dos.add_drive('C');
    dos.add_file("C:\\A.TMP", 3000);
    // The first reading is taken as the start and the second as the end: 75 seconds.
    dos.calendar_readings = {7000, 7075};
    EXPECT_EQ(run({"C:"}), 0);
    // Drops what the sweep wrote before the summary but keeps everything after it, so the
    // comparison also shows that the elapsed time ends the output. The slack of 1,096 is what the
    // 3,000-byte file leaves unused of its 4,096 bytes on disk.
    const std::string tail = output().substr(output().find("Size of file"));
    EXPECT_EQ(tail,
              "Size of file bytes reclaimed from deleted files ==>          3,000\n"
              "Size of reclaimed disk slack space ===============>          1,096 +\n"
              "                                                            ------\n"
              "Total disk space now made available ==============>          4,096\n"
              "\nVOSKARIN Elapsed runtime: 1 minute(s) 15 second(s)\n\n\n");
}

}  // namespace
}  // namespace voskarin
