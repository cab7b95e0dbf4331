// "-onceaday" and its four-byte state file, C:\VOSKARIN.DAT.
#include "app/once_a_day.h"

#include "tests/fixture.h"

namespace voskarin {
namespace {

const std::string state_file = "C:\\VOSKARIN.DAT";

// The stamp as the file stores it, low byte first whatever the host's own order: 1700000000 is
// 0x6553F100 and gives 00 F1 53 65. The braces build the string from four characters, so a zero
// byte does not end it.
std::string stamp_bytes(uint32_t stamp) {
    return {char(stamp), char(stamp >> 8), char(stamp >> 16), char(stamp >> 24)};
}

// Starts at a fixed time with one file to delete, so that deleted() tells a run that went ahead
// from one that was refused.
class once_a_day : public run_fixture {
protected:
    once_a_day() {
        dos.add_drive('C');
        dos.add_file("C:\\A.TMP");
        dos.now = 1700000000;
    }

    // The reference leads to the node inside the fake DOS, so a test can still change the file's
    // attributes after creating it.
    fake_node& stamp_file(std::string content) {
        fake_node& file = dos.add_file(state_file);
        file.content = std::move(content);
        return file;
    }
    // Needs the state file to exist, as the result of find is not checked for null.
    std::string stored() { return dos.find(state_file)->content; }
};

TEST_F(once_a_day, first_use_creates_the_state_file_and_runs) {
    EXPECT_EQ(run({"-onceaday", "C:"}), 0);
    EXPECT_EQ(stored(), stamp_bytes(dos.now));
    EXPECT_EQ(dos.deleted(), std::vector<std::string>{"C:\\A.TMP"});
}

// The time left is 86400 seconds less the time since the stamp, with the
// hours reduced modulo 24.
TEST_F(once_a_day, a_run_within_a_day_is_refused_with_the_time_left) {
    // An age of 3600 leaves 82800 seconds, which is 23 hours. An age of 0 leaves 86400, a full 24
    // hours, shown as 0. An age of -100 leaves 86500, or 24 hours, 1 minute and 40 seconds, of
    // which the hours again show as 0.
    const struct {
        int32_t stamp_age;
        const char* left;
    } cases[] = {
        {3600, "23 hour(s)  0 min(s)  0 sec(s)"},
        {86399, " 0 hour(s)  0 min(s)  1 sec(s)"},
        {0, " 0 hour(s)  0 min(s)  0 sec(s)"},
        {-100, " 0 hour(s)  1 min(s) 40 sec(s)"},  // a stamp in the future
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp_age);
        fake_dos world;
        world.add_drive('C');
        world.add_file("C:\\A.TMP");
        world.now = 1700000000;
        // The negative age becomes a large unsigned number, and the subtraction wraps around to
        // 100 seconds after now.
        const std::string stamp = stamp_bytes(world.now - uint32_t(c.stamp_age));
        world.add_file(state_file).content = stamp;
        const std::string not_due = "\nVOSKARIN Msg: Voskarin has run once within 24 hrs already... exiting...\n";
        const std::string refusal = not_due + "              " + c.left + " until next run...\n";
        EXPECT_EQ(run_afresh(world, {"-onceaday", "C:"}), (console_run{10, refusal}));
        EXPECT_EQ(world.find(state_file)->content, stamp);
        EXPECT_TRUE(world.deleted().empty());
    }
}

TEST_F(once_a_day, a_day_after_the_stamp_the_run_goes_ahead_and_the_stamp_is_renewed) {
    // An age of exactly 86400 is enough; the test above shows 86399 still refused with one second
    // left.
    stamp_file(stamp_bytes(dos.now - 86400));
    EXPECT_EQ(run({"C:", "-onceaday"}), 0);
    EXPECT_EQ(stored(), stamp_bytes(dos.now));
}

TEST_F(once_a_day, only_the_first_four_bytes_count_and_a_short_file_lets_the_run_through) {
    // An age of 90000 seconds is past the day. The bytes after the stamp must not affect that
    // decision, and they must be gone afterwards.
    stamp_file(stamp_bytes(dos.now - 90000) + "junk");
    EXPECT_EQ(run({"-onceaday", "C:"}), 0);
    EXPECT_EQ(stored(), stamp_bytes(dos.now));  // exactly four bytes again

    // An empty file reads as a stamp of 0: long past.
    dos.find(state_file)->content.clear();
    // The first run deleted A.TMP, so the second gets a file of its own.
    dos.add_file("C:\\B.TMP");
    EXPECT_EQ(run_afresh({"-onceaday", "C:"}).status, 0);
    EXPECT_EQ(stored(), stamp_bytes(dos.now));
}

TEST_F(once_a_day, given_twice_the_second_check_finds_the_first_stamp) {
    // The first switch stores the current time at once, and the second then finds a stamp of age 0
    // and refuses. Nothing is deleted, because the sweep would begin only after both.
    EXPECT_EQ(run({"-onceaday", "-onceaday", "C:"}), 10);
    EXPECT_THAT(output(), HasSubstr(" 0 hour(s)  0 min(s)  0 sec(s) until next run...\n"));
    EXPECT_TRUE(dos.deleted().empty());
}

TEST_F(once_a_day, the_refusal_waits_two_seconds_by_the_clock) {
    stamp_file(stamp_bytes(dos.now - 10));
    // This is 123.45 s. A wait that notes 123.52 s sees the seconds turn to 124 and to 125 and
    // ends at 125.52 s, the 12552 checked below.
    dos.hundredths_clock = 12345;
    EXPECT_EQ(run({"-onceaday"}), 10);
    // From 123.52 s: two changes of the seconds, then the noted hundredths.
    EXPECT_GE(dos.hundredths_clock, 12552u);
    EXPECT_LT(dos.hundredths_clock, 12552u + 10);
    EXPECT_GT(dos.idles(), 0);
    EXPECT_GE(out.flushes(), 1);
}

TEST_F(once_a_day, no_drive_c_is_error_103_and_a_directory_in_the_way_is_104) {
    const std::string contacts =
        "                       voskarin-support@example.org  OR\n\n"
        "                       https://voskarin.example.org/support\n\n";
    auto error = [&](int code) {
        return "\nVOSKARIN Error: " + std::to_string(code) + " -- Please report this error to author Pellworth at:\n" +
               contacts;
    };

    {  // no drive C to create it on
        fake_dos world;
        world.add_drive('D');
        // The state file belongs on C whichever drive is to be swept, so having D does not help.
        EXPECT_EQ(run_afresh(world, {"-onceaday", "D:"}), (console_run{10, error(103)}));
    }
    {  // a directory where the file should be
        dos.add_directory(state_file);
        EXPECT_EQ(run({"-onceaday", "C:"}), 10);
        EXPECT_EQ(output(), error(104));
    }
}

TEST_F(once_a_day, a_read_only_state_file_refuses_only_once_the_run_is_due) {
    fake_node& file = stamp_file(stamp_bytes(dos.now - 60));
    // Read-only stops the writing but not the reading. At an age of 60 seconds the stamp is read
    // and the usual refusal follows, with 86340 seconds left.
    file.attributes = attribute_read_only;
    EXPECT_EQ(run({"-onceaday", "C:"}), 10);
    EXPECT_THAT(output(), HasSubstr("23 hour(s) 59 min(s)  0 sec(s)"));

    // The stamp is now 86460 seconds old, so the run is due and fails with 105 when it tries to
    // renew it.
    dos.now += 86400;
    // A fresh console, because output() still holds the first refusal and the text below is
    // compared from its first character.
    const console_run due = run_afresh({"-onceaday", "C:"});
    EXPECT_EQ(due.status, 10);
    EXPECT_EQ(due.output.substr(0, 25), "\nVOSKARIN Error: 105 -- P");
    EXPECT_TRUE(dos.deleted().empty());
}

TEST_F(once_a_day, an_error_in_a_later_argument_keeps_the_renewed_stamp) {
    // "Q" ends the run with status 5, but the stamp was written when the switch before it was
    // handled, so a second try on the same day would be refused.
    EXPECT_EQ(run({"-onceaday", "Q"}), 5);
    EXPECT_EQ(stored(), stamp_bytes(dos.now));
}

}  // namespace
}  // namespace voskarin
