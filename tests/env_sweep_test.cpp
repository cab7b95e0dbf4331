// "-envdel": every file of the trees that TMP and TEMP name.
#include "tests/fixture.h"

namespace voskarin {
namespace {

// Runs the program with -envdel against a fake DOS, then checks the exit status, the printed text
// and the list of deleted files. The constructor lays out drive C for every test, and a test adds
// its own files, drives and environment before the run. The three files under C:\TEMP are there to
// be swept; the two KEEP.TXT files stand outside it and show when a sweep goes too far.
class env_sweep : public run_fixture {
protected:
    env_sweep() {
        dos.add_drive('C');
        dos.add_file("C:\\KEEP.TXT", 7);
        dos.add_file("C:\\OTHER\\KEEP.TXT", 7);
        dos.add_file("C:\\TEMP\\A.TXT", 100);
        // The sweep has to find and delete this file in spite of its three attributes; being
        // empty, it adds nothing to the sizes.
        dos.add_file("C:\\TEMP\\B", 0, attribute_read_only | attribute_hidden | attribute_system);
        dos.add_file("C:\\TEMP\\SUB\\C.DOC", 2049);
    }

    // What is left on drive C outside C:\TEMP.
    void expect_outside_intact() {
        EXPECT_TRUE(dos.exists("C:\\KEEP.TXT"));
        EXPECT_TRUE(dos.exists("C:\\OTHER\\KEEP.TXT"));
    }
};

TEST_F(env_sweep, empties_the_tmp_tree_of_every_file_and_keeps_its_directories) {
    dos.set_environment({"PATH=C:\\DOS", "TMP=C:\\TEMP"});
    EXPECT_EQ(run({"-envdel"}), 0);
    // A.TXT takes one cluster of 2,048 bytes and C.DOC two, 6,144 bytes in all. The files held
    // 2,149 of them (100 + 0 + 2,049), which leaves 3,995 of slack (1,948 + 2,047).
    EXPECT_EQ(output(),
              "\n\n"
              "Looking for *.* files to delete in C:\\TEMP...\n"
              "C:\\TEMP\\A.TXT was deleted...\n"
              "C:\\TEMP\\B was deleted...\n"
              "C:\\TEMP\\SUB\\C.DOC was deleted...\n"
              "Number of *.* files deleted: 3\n\n"
              "Size of file bytes reclaimed from deleted files ==>          2,149\n"
              "Size of reclaimed disk slack space ===============>          3,995 +\n"
              "                                                            ------\n"
              "Total disk space now made available ==============>          6,144\n"
              "\nVOSKARIN Elapsed runtime: 0 minute(s) 0 second(s)\n\n\n");
    EXPECT_TRUE(dos.exists("C:\\TEMP\\SUB"));
    expect_outside_intact();
}

TEST_F(env_sweep, drives_come_first_and_one_report_covers_both) {
    dos.add_file("C:\\OLD.TMP", 1);
    dos.set_environment({"TMP=C:\\TEMP"});
    EXPECT_EQ(run({"-dp", "-envdel", "C:"}), 0);
    const std::string& text = output();
    const std::string drive_counts = "Number of .TMP files deleted: 1\n\n";
    const std::string env_heading = "Looking for *.* files to delete in C:\\TEMP...\nC:\\TEMP\n";
    ASSERT_THAT(text, HasSubstr(drive_counts));
    ASSERT_THAT(text, HasSubstr(env_heading));
    EXPECT_LT(text.find(drive_counts), text.find(env_heading));
    EXPECT_THAT(text, HasSubstr("C:\\TEMP\\SUB\n"));  // -dp lists these too
    EXPECT_THAT(text, HasSubstr("Number of *.* files deleted: 3\n\n"));
    // The 2,149 bytes of the TMP tree and the one byte of OLD.TMP, in a single total.
    EXPECT_THAT(text, HasSubstr("reclaimed from deleted files ==>          2,150\n"));
}

TEST_F(env_sweep, a_drive_root_loses_every_file_and_shows_them_without_a_separator) {
    dos.set_environment({"TMP=c:\\"});
    EXPECT_EQ(run({"-envdel"}), 0);
    EXPECT_THAT(output(), HasSubstr("Looking for *.* files to delete in c:\\...\nC:\\KEEP.TXT was deleted...\n"));
    EXPECT_THAT(output(), HasSubstr("C:\\TEMP\\SUB\\C.DOC was deleted...\n"));
    EXPECT_THAT(output(), HasSubstr("Number of *.* files deleted: 5\n"));
}

TEST_F(env_sweep, tmp_and_temp_naming_the_same_directory_sweep_it_once) {
    dos.set_environment({"temp=c:\\temp", "Tmp=C:\\TEMP"});
    EXPECT_EQ(run({"-envdel"}), 0);
    // The heading has TMP's spelling although temp comes first in the environment; the values
    // differ in case alone and count as one directory.
    const std::string heading = "Looking for *.* files to delete in C:\\TEMP...\n";
    ASSERT_THAT(output(), HasSubstr(heading));
    EXPECT_EQ(output().find("Looking for", output().find(heading) + 1), std::string::npos);
    EXPECT_EQ(dos.deleted().size(), 3u);
}

TEST_F(env_sweep, temp_alone_is_swept_on_its_own_drive) {
    dos.add_drive('D', 1, 512);
    dos.add_file("D:\\TMP\\X.BAK", 1);
    dos.set_environment({"TEMP=D:\\TMP"});
    EXPECT_EQ(run({"-envdel"}), 0);
    EXPECT_EQ(dos.deleted(), std::vector<std::string>{"D:\\TMP\\X.BAK"});
    // One byte in a 512-byte cluster leaves 511, so the slack follows D's cluster size and not
    // C's.
    EXPECT_THAT(output(), HasSubstr("Size of reclaimed disk slack space ===============>            511 +\n"));
    EXPECT_EQ(dos.get_default_drive(), 3);  // put back
}

TEST_F(env_sweep, the_first_matching_entry_counts_whatever_its_case) {
    dos.add_file("C:\\FIRST\\F.TXT");
    // TMPDIR is passed over because the whole name has to match. tMp is then the first match, and
    // the later TMP has no effect, so C:\TEMP keeps its files.
    dos.set_environment({"TMPDIR=C:\\OTHER", "tMp=C:\\FIRST", "TMP=C:\\TEMP"});
    EXPECT_EQ(run({"-envdel"}), 0);
    EXPECT_EQ(dos.deleted(), std::vector<std::string>{"C:\\FIRST\\F.TXT"});
}

TEST_F(env_sweep, neither_variable_set_is_an_error) {
    // TMPDIR points at a directory with files in it, so taking it for TMP would show as deletions.
    dos.set_environment({"TMPDIR=C:\\TEMP", "PATH=C:\\"});
    EXPECT_EQ(run({"C:", "-envdel"}), 5);
    EXPECT_THAT(output(), HasSubstr("\nVOSKARIN Error: -envdel was specified on the cmd line however, NO environment\n"
                                    "                 variables TMP or TEMP exist...\n"));
    EXPECT_TRUE(dos.deleted().empty());
}

// Whatever the value, nothing outside the directory it names is deleted:
// not the drive root that is current after the drive sweep, not the
// directory that happens to be current when the named one is missing.
TEST_F(env_sweep, values_that_name_no_usable_directory_delete_nothing) {
    // C:\NOPE, C:\..\TEMP and Q:\TEMP have the right form but cannot be entered, the second even
    // though C:\TEMP exists. \TEMP lacks the drive and C: the directory, which gives the other
    // message.
    const struct {
        const char* value;
        const char* message;
    } cases[] = {
        {"C:\\NOPE", "VOSKARIN Msg: C:\\NOPE could not be entered... nothing was deleted there...\n"},
        {"C:\\..\\TEMP", "VOSKARIN Msg: C:\\..\\TEMP could not be entered... nothing was deleted there...\n"},
        {"Q:\\TEMP", "VOSKARIN Msg: Q:\\TEMP could not be entered... nothing was deleted there...\n"},
        {"\\TEMP",
         "VOSKARIN Msg: TMP does not name a drive and a directory such as C:\\TEMP... nothing was deleted for "
         "it...\n"},
        {"", "VOSKARIN Msg: TMP does not name a drive and a directory such as C:\\TEMP..."},
        {"C:", "VOSKARIN Msg: TMP does not name a drive and a directory such as C:\\TEMP..."},
        {"TEMP", "VOSKARIN Msg: TMP does not name a drive and a directory such as C:\\TEMP..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        dos.set_environment({std::string("TMP=") + c.value});
        const console_run fresh = run_afresh({"C:", "-envdel"});
        // An unusable value brings a message and status 0, unlike the 5 returned when neither
        // variable is set.
        EXPECT_EQ(fresh.status, 0);
        EXPECT_THAT(fresh.output, HasSubstr(c.message));
        EXPECT_THAT(fresh.output, HasSubstr("Number of *.* files deleted: 0\n\n"));
    }
    EXPECT_TRUE(dos.deleted().empty());
}

TEST_F(env_sweep, a_value_without_a_backslash_is_relative_to_the_drive_and_never_overruns_its_root) {
    dos.set_current_directory("C:\\OTHER");
    dos.add_file("C:\\OTHER\\TEMP\\IN.TXT", 1);
    // With no backslash after the colon the path starts from C's current directory, so this means
    // C:\OTHER\TEMP and leaves C:\TEMP alone.
    dos.set_environment({"TMP=C:TEMP"});
    EXPECT_EQ(run({"-envdel"}), 0);
    EXPECT_EQ(dos.deleted(), std::vector<std::string>{"C:\\OTHER\\TEMP\\IN.TXT"});
    EXPECT_THAT(output(), HasSubstr("C:\\OTHER\\TEMP\\IN.TXT was deleted...\n"));
    EXPECT_EQ(dos.current_directory_of('C'), "C:\\OTHER");
}

TEST_F(env_sweep, a_drive_without_free_space_figures_adds_no_slack) {
    dos.add_drive('D').answers_free_space = false;
    dos.add_file("D:\\T\\X", 1);
    dos.set_environment({"TMP=D:\\T"});
    EXPECT_EQ(run({"-envdel"}), 0);
    EXPECT_EQ(dos.deleted(), std::vector<std::string>{"D:\\T\\X"});
    // Without the drive's figures no slack can be worked out for the one-byte file, yet it is
    // deleted all the same.
    EXPECT_THAT(output(), HasSubstr("Size of reclaimed disk slack space ===============>              0 +\n"));
}

}  // namespace
}  // namespace voskarin
