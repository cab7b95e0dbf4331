// The sweep of a drive's tree for *.TMP files.
#include <algorithm>

#include "tests/fixture.h"

namespace voskarin {
namespace {

class tree_sweep : public run_fixture {
protected:
    tree_sweep() { dos.add_drive('C'); }

    // The lines the sweep wrote, from the heading to the drive's counts.
    std::string sweep_lines() {
        const std::string heading = "\nLooking for *.TMP files to delete...\n\n";
        const size_t from = output().find(heading);
        const size_t to = output().find("Number of .TMP files deleted");
        if (from == std::string::npos || to == std::string::npos) return output();
        return output().substr(from + heading.size(), to - from - heading.size());
    }
};

// Files of a directory before its subdirectories, subdirectories depth
// first; the root's files follow C:\ directly, the others after a
// separator.
TEST_F(tree_sweep, deletes_matching_files_depth_first_and_lists_directories) {
    dos.add_file("C:\\A.TMP");
    dos.add_directory("C:\\WORK\\OLD");
    dos.add_file("C:\\WORK\\OLD\\C.TMP");
    dos.add_file("C:\\WORK\\B.tmp");
    dos.add_file("C:\\WORK\\NOTES.TXT");
    dos.add_file("C:\\WORK\\TMP");
    dos.add_directory("C:\\DIR.TMP");
    dos.add_file("C:\\Z.TMP");
    dos.add_directory("C:\\EMPTY");

    EXPECT_EQ(run({"-dp", "C:"}), 0);
    EXPECT_EQ(sweep_lines(),
              "C:\\\n"
              "C:\\A.TMP was deleted...\n"
              "C:\\Z.TMP was deleted...\n"
              "C:\\WORK\n"
              "C:\\WORK\\B.tmp was deleted...\n"
              "C:\\WORK\\OLD\n"
              "C:\\WORK\\OLD\\C.TMP was deleted...\n"
              "C:\\DIR.TMP\n"
              "C:\\EMPTY\n"
              "Number of dirs searched on drive C: 5\n");
    EXPECT_TRUE(dos.exists("C:\\WORK\\NOTES.TXT"));
    EXPECT_TRUE(dos.exists("C:\\WORK\\TMP"));
    EXPECT_TRUE(dos.exists("C:\\DIR.TMP"));
}

TEST_F(tree_sweep, read_only_hidden_and_system_files_go_too) {
    dos.add_file("C:\\R.TMP", 1, attribute_read_only);
    dos.add_file("C:\\H.TMP", 1, attribute_hidden | attribute_system);
    dos.add_file("C:\\RHS.TMP", 1, attribute_read_only | attribute_hidden | attribute_system);
    dos.add_directory("C:\\SECRET").attributes |= attribute_hidden;
    dos.add_file("C:\\SECRET\\S.TMP", 1, attribute_system);

    EXPECT_EQ(run({"C:"}), 0);
    EXPECT_EQ(dos.deleted(), (std::vector<std::string>{"C:\\R.TMP", "C:\\H.TMP", "C:\\RHS.TMP", "C:\\SECRET\\S.TMP"}));
    // Only the refused ones had their attributes cleared, each once.
    EXPECT_EQ(dos.attributes_cleared(), (std::vector<std::string>{"C:\\R.TMP", "C:\\RHS.TMP"}));
    EXPECT_THAT(sweep_lines(), HasSubstr("C:\\R.TMP was deleted...\n"));
}

TEST_F(tree_sweep, a_file_that_stays_is_tried_three_times_warned_about_once_and_not_counted) {
    fake_node& stubborn = dos.add_file("C:\\WORK\\LOCKED.TMP", 5000, attribute_read_only | attribute_hidden);
    stubborn.refuses_deletion = true;
    dos.add_file("C:\\WORK\\FREE.TMP", 100);

    EXPECT_EQ(run({"C:"}), 0);
    EXPECT_EQ(dos.delete_attempts(), 3 + 1);
    EXPECT_EQ(sweep_lines(),
              "WARNING... C:\\WORK\\LOCKED.TMP Could *NOT* Be Deleted...\n"
              "C:\\WORK\\FREE.TMP was deleted...\n"
              "Number of dirs searched on drive C: 2\n");
    EXPECT_THAT(output(), HasSubstr("Number of .TMP files deleted: 1\n"));
    EXPECT_THAT(output(), HasSubstr("reclaimed from deleted files ==>            100\n"));
    // Its attributes were cleared for the retries and are not put back.
    EXPECT_EQ(stubborn.attributes, 0);
}

// Gone between its search and its deletion: nothing to retry or clear,
// and the line is the one of a file that stayed.
TEST_F(tree_sweep, a_file_that_vanished_is_tried_once_warned_about_and_not_counted) {
    dos.add_file("C:\\GONE.TMP", 700, attribute_read_only).vanishes = true;
    dos.add_file("C:\\HERE.TMP", 100);

    EXPECT_EQ(run({"C:"}), 0);
    EXPECT_EQ(dos.delete_attempts(), 1 + 1);
    EXPECT_TRUE(dos.attributes_cleared().empty());
    EXPECT_EQ(sweep_lines(),
              "WARNING... C:\\GONE.TMP Could *NOT* Be Deleted...\n"
              "C:\\HERE.TMP was deleted...\n"
              "Number of dirs searched on drive C: 1\n");
    EXPECT_THAT(output(), HasSubstr("Number of .TMP files deleted: 1\n"));
}

TEST_F(tree_sweep, slack_is_the_unfilled_part_of_each_last_cluster) {
    // 4 sectors of 512 bytes: 2048-byte clusters.
    for (uint32_t size : {0u, 1u, 2048u, 2049u}) dos.add_file("C:\\F" + std::to_string(size) + ".TMP", size);
    run({"C:"});
    EXPECT_THAT(output(), HasSubstr("Size of file bytes reclaimed from deleted files ==>          4,098\n"
                                    "Size of reclaimed disk slack space ===============>          4,094 +\n"));
}

// Two files of 3 GiB and one of 5 GiB and one byte: the host's figures
// are exact past 4 GiB, sizes and slack alike.
TEST_F(tree_sweep, figures_past_four_gib_are_exact) {
    dos.add_file("C:\\A.TMP", 3ull << 30);
    dos.add_file("C:\\B.TMP", 3ull << 30);
    dos.add_file("C:\\C.TMP", (5ull << 30) + 1);
    run({"C:"});
    EXPECT_THAT(output(), HasSubstr("Size of file bytes reclaimed from deleted files ==> 11,811,160,065\n"
                                    "Size of reclaimed disk slack space ===============>          2,047 +\n"
                                    "                                                   ---------------\n"
                                    "Total disk space now made available ==============> 11,811,162,112\n"));
}

TEST_F(tree_sweep, a_cluster_too_large_for_sixteen_bits_adds_no_slack) {
    dos.add_drive('D', 128, 512);
    dos.add_file("D:\\BIG.TMP", 1);
    EXPECT_EQ(run({"D:"}), 0);
    EXPECT_THAT(output(), HasSubstr("Size of reclaimed disk slack space ===============>              0 +\n"));
}

TEST_F(tree_sweep, a_directory_that_cannot_be_entered_is_warned_about_and_left_alone) {
    dos.add_directory("C:\\LOCKED").refuses_entry = true;
    dos.add_file("C:\\LOCKED\\IN.TMP");
    dos.add_file("C:\\OPEN\\OUT.TMP");

    EXPECT_EQ(run({"C:"}), 0);
    EXPECT_EQ(sweep_lines(),
              "WARNING... C:\\LOCKED Could *NOT* Be Searched...\n"
              "C:\\OPEN\\OUT.TMP was deleted...\n"
              "Number of dirs searched on drive C: 2\n");
    EXPECT_TRUE(dos.exists("C:\\LOCKED\\IN.TMP"));
}

// Each line the report stands on is told to the console as a record
// right after it, with what a platform's own account needs: the file's
// directory, name, size and slack, the reason a platform gave for a
// failure, and the counts and totals.
TEST_F(tree_sweep, each_report_line_is_followed_by_its_record) {
    dos.add_file("C:\\A.TMP", 1);
    dos.add_file("C:\\STAYS.TMP").refuses_deletion = true;
    dos.add_directory("C:\\LOCKED").refuses_entry = true;
    dos.add_file("C:\\TEMP\\X.DAT", 2049);
    dos.set_environment({"TMP=C:\\TEMP", "TEMP=C:\\GONE"});
    EXPECT_EQ(run({"-dp", "C:", "-envdel"}), 0);
    EXPECT_THAT(out.records(),
                ::testing::ElementsAre(
                    "directory_listed after \"C:\\\": directory C:\\",
                    "file_deleted after \"C:\\A.TMP was deleted...\": directory C:\\ name A.TMP at root size 1 "
                    "slack 2047",
                    "file_not_deleted after \"WARNING... C:\\STAYS.TMP Could *NOT* Be Deleted...\": directory C:\\ "
                    "name STAYS.TMP at root reason 5",
                    "directory_not_searched after \"WARNING... C:\\LOCKED Could *NOT* Be Searched...\": directory "
                    "C:\\ name LOCKED at root reason 3",
                    "directory_listed after \"C:\\TEMP\": directory C:\\TEMP",
                    "drive_counted after \"Number of .TMP files deleted: 1\": drive C counts 2 1",
                    "directory_listed after \"C:\\TEMP\": directory C:\\TEMP",
                    "file_deleted after \"C:\\TEMP\\X.DAT was deleted...\": directory C:\\TEMP name X.DAT size 2049 "
                    "slack 2047",
                    "env_directory_counted after \"Number of *.* files deleted: 1\": directory C:\\TEMP name TMP "
                    "counts 1 1",
                    "directory_not_searched after \"VOSKARIN Msg: C:\\GONE could not be entered... nothing was "
                    "deleted there...\": directory C:\\GONE reason 3",
                    "env_directory_counted after \"Number of *.* files deleted: 0\": directory C:\\GONE name TEMP "
                    "counts 0 0",
                    "space_reported after \"Total disk space now made available ==============>          6,144\": "
                    "size 2050 slack 4094"));
}

// When the way back to a directory fails, the sweep must not go on in
// whatever directory is current instead: that directory's remaining
// subdirectories are left, and the levels above carry on.
TEST_F(tree_sweep, a_failed_way_back_stops_that_directory_only) {
    dos.add_file("C:\\WORK\\SUB\\IN.TMP");
    dos.add_file("C:\\WORK\\LATER\\KEPT.TMP");
    dos.add_file("C:\\NEXT\\GONE.TMP");
    bool sub_entered = false;
    dos.refuse_change = [&](const std::string& path) {
        if (path == "C:\\WORK\\SUB") sub_entered = true;
        return sub_entered && path == "C:\\WORK";
    };

    EXPECT_EQ(run({"C:"}), 0);
    EXPECT_EQ(sweep_lines(),
              "C:\\WORK\\SUB\\IN.TMP was deleted...\n"
              "WARNING... C:\\WORK Could *NOT* Be Searched Any Further...\n"
              "C:\\NEXT\\GONE.TMP was deleted...\n"
              "Number of dirs searched on drive C: 4\n");
    EXPECT_TRUE(dos.exists("C:\\WORK\\LATER\\KEPT.TMP"));
}

TEST_F(tree_sweep, without_a_find_record_or_a_directory_text_nothing_is_touched) {
    dos.add_file("C:\\A.TMP");
    dos.refuse_find_records = true;
    EXPECT_EQ(run({"C:"}), 0);
    EXPECT_THAT(output(), HasSubstr("WARNING... C:\\ Could *NOT* Be Searched...\n"));

    dos.refuse_find_records = false;
    dos.refuse_texts = true;
    EXPECT_THAT(run_afresh({"C:"}).output, HasSubstr("WARNING... A Directory Could *NOT* Be Searched...\n"));
    EXPECT_TRUE(dos.deleted().empty());
}

TEST_F(tree_sweep, a_start_that_cannot_be_entered_is_reported) {
    dos.add_file("C:\\A.TMP");
    dos.refuse_change = [](const std::string& path) { return path == "C:\\"; };
    EXPECT_EQ(run({"C:"}), 255);
    EXPECT_THAT(output(), HasSubstr("VOSKARIN Msg: \\ could not be entered... nothing was deleted there...\n"
                                    "Number of dirs searched on drive C: 0\n"));
    EXPECT_TRUE(dos.deleted().empty());
}

// A directory of files and subdirectories in turn, each subdirectory
// with a file to delete and one to keep.
void grow_wide_directory(fake_dos& world) {
    world.add_drive('C');
    for (int index = 0; index < 12; ++index) {
        const std::string number = std::to_string(index);
        if (index % 3 == 1) {
            world.add_file("C:\\W\\S" + number + "\\IN.TMP");
            world.add_file("C:\\W\\S" + number + "\\KEEP.TXT");
        } else {
            world.add_file("C:\\W\\F" + number + (index % 3 == 0 ? ".TMP" : ".TXT"));
        }
    }
}

// Listings read in pieces, each when the search reaches it, and the file
// pass deleting before the pass for subdirectories reads them again: the
// sweep writes what it writes when a listing is read at once.
TEST_F(tree_sweep, a_directory_read_in_pieces_is_swept_whole) {
    fake_dos whole;
    grow_wide_directory(whole);
    const console_run expected = run_afresh(whole, {"-dp", "C:"});
    EXPECT_EQ(whole.deleted().size(), 8u);
    for (const size_t piece : {1, 2, 3}) {
        fake_dos world;
        grow_wide_directory(world);
        world.piece_entries = piece;
        EXPECT_EQ(run_afresh(world, {"-dp", "C:"}), expected) << piece;
        EXPECT_EQ(world.deleted(), whole.deleted()) << piece;
    }
}

// Between pieces, the last file and the last subdirectory not yet read
// go and a file and a subdirectory are added, each with a file to delete:
// what was there throughout is swept once, what came is swept at most
// once, what went before its piece was read is never swept.
TEST_F(tree_sweep, entries_removed_and_added_between_pieces) {
    for (const size_t piece : {1, 2, 3}) {
        fake_dos world;
        grow_wide_directory(world);
        world.piece_entries = piece;
        std::vector<std::string> removed;
        int added = 0;
        world.between_pieces = [&](fake_node& directory) {
            if (directory.name != "W" || added >= 4) return;
            for (const char* name : {"F11.TXT", "S10", "F9.TMP", "S7"}) {
                if (directory.child(name) == nullptr) continue;
                world.remove("C:\\W\\" + std::string(name));
                removed.push_back(name);
                break;
            }
            const std::string number = std::to_string(added++);
            world.add_file("C:\\W\\NEW" + number + ".TMP");
            world.add_file("C:\\W\\D" + number + "\\IN.TMP");
        };
        const console_run swept = run_afresh(world, {"C:"});
        EXPECT_EQ(swept.status, 0);
        std::vector<std::string> deleted = world.deleted();
        std::sort(deleted.begin(), deleted.end());
        EXPECT_EQ(std::adjacent_find(deleted.begin(), deleted.end()), deleted.end()) << piece;
        for (const char* stayed :
             {"C:\\W\\F0.TMP", "C:\\W\\F3.TMP", "C:\\W\\F6.TMP", "C:\\W\\S1\\IN.TMP", "C:\\W\\S4\\IN.TMP"})
            EXPECT_TRUE(std::binary_search(deleted.begin(), deleted.end(), stayed)) << stayed << " " << piece;
        for (const std::string& name : removed)
            for (const std::string& path : deleted) EXPECT_NE(path.rfind("C:\\W\\" + name, 0), 0u) << path;
        // Whatever is added stands after every entry read, in a piece
        // still to read, so it is found.
        for (int index = 0; index < added; ++index) {
            const std::string number = std::to_string(index);
            EXPECT_FALSE(world.exists("C:\\W\\NEW" + number + ".TMP")) << number << " " << piece;
            EXPECT_FALSE(world.exists("C:\\W\\D" + number + "\\IN.TMP")) << number << " " << piece;
        }
    }
}

// A piece of a listing that cannot be read ends that search early: the
// directory is warned about as one not searched any further, after what
// the search found before it, with the platform's reason (30, read
// fault), and the other pass of the directory and the levels above go
// on. Pieces of three entries: the file pass reads three pieces after
// its first; the subdirectory pass, the deleted files gone, reads S1 F2
// S4, then F5 S7 F8 (the fourth later piece), then S10 F11 (the fifth).
TEST_F(tree_sweep, a_piece_that_cannot_be_read_is_warned_about) {
    const std::string further = "WARNING... C:\\W Could *NOT* Be Searched Any Further...\n";
    const struct {
        const char* name;
        bool (*fails)(int later_piece);
        std::string lines;
    } cases[] = {
        {"every later piece", [](int) { return true; },
         "C:\\W\\F0.TMP was deleted...\n" + further + "C:\\W\\S1\\IN.TMP was deleted...\n" + further},
        {"the file pass's third", [](int later_piece) { return later_piece == 3; },
         "C:\\W\\F0.TMP was deleted...\nC:\\W\\F3.TMP was deleted...\nC:\\W\\F6.TMP was deleted...\n" + further +
             "C:\\W\\S1\\IN.TMP was deleted...\nC:\\W\\S4\\IN.TMP was deleted...\n"
             "C:\\W\\S7\\IN.TMP was deleted...\nC:\\W\\S10\\IN.TMP was deleted...\n"},
        {"the subdirectory pass's third", [](int later_piece) { return later_piece == 5; },
         "C:\\W\\F0.TMP was deleted...\nC:\\W\\F3.TMP was deleted...\nC:\\W\\F6.TMP was deleted...\n"
         "C:\\W\\F9.TMP was deleted...\nC:\\W\\S1\\IN.TMP was deleted...\nC:\\W\\S4\\IN.TMP was deleted...\n"
         "C:\\W\\S7\\IN.TMP was deleted...\n" +
             further},
    };
    for (const auto& each : cases) {
        fake_dos world;
        grow_wide_directory(world);
        world.piece_entries = 3;
        int later_piece = 0;
        world.piece_fails = [&](fake_node& directory) { return directory.name == "W" && each.fails(++later_piece); };
        fake_console console;
        EXPECT_EQ(run_program(world, screen, console, {"C:"}), 0) << each.name;
        EXPECT_THAT(console.output(), HasSubstr("\n\n" + each.lines + "Number of dirs searched")) << each.name;
        EXPECT_THAT(console.records(),
                    ::testing::Contains("directory_not_searched after \"" + further.substr(0, further.size() - 1) +
                                        "\": directory C:\\W reason 30"))
            << each.name;
        EXPECT_TRUE(world.exists("C:\\W\\F11.TXT")) << each.name;
    }
}

}  // namespace
}  // namespace voskarin
