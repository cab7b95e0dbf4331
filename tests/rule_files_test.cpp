// Where the rules come from and what the kernel's lock list says, on
// folders made for each test.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/rules/held_locks.h"
#include "platform/posix/rules/rule_files.h"

namespace voskarin::posix {
namespace {

// Gives each test a new empty directory under /tmp, so the exact paths the tests compare depend on
// nothing already on the machine.
class RuleFolders : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/voskarin-rules-XXXXXX";
        // mkdtemp writes the unique name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        top_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(top_); }

    std::string folder(const std::string& name) {
        const std::string path = top_ + "/" + name;
        mkdir(path.c_str(), 0755);
        return path;
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call reads it.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    std::string top_;
};

TEST_F(RuleFolders, a_name_in_an_earlier_folder_masks_the_later_ones_and_names_sort_across_them) {
    const std::string etc = folder("etc"), run = folder("run"), lib = folder("lib");
    write(etc + "/50-app.rules", "/srv/etc\n");
    write(lib + "/50-app.rules", "/srv/lib\n");
    write(run + "/10-first.rules", "/srv/first\n");
    write(lib + "/90-last.rules", "/srv/last\n");
    write(lib + "/90-last.rules~", "/srv/backup\n");
    write(etc + "/.hidden.rules", "/srv/hidden\n");
    std::vector<std::string> errors;
    // The order goes by file name, not folder: 10-first from run comes before 50-app from etc,
    // though etc is listed first. The folder that does not exist adds no error.
    EXPECT_EQ(rule_files_in({etc, run, lib, top_ + "/missing"}, errors),
              (std::vector<std::string>{run + "/10-first.rules", etc + "/50-app.rules", lib + "/90-last.rules"}));
    EXPECT_TRUE(errors.empty());

    const rule_reading reading = read_rules({etc, run, lib}, {});
    ASSERT_EQ(reading.rules.size(), 3u);
    EXPECT_EQ(reading.rules[1].tree, "/srv/etc");
    EXPECT_EQ(reading.rules[1].where(), etc + "/50-app.rules:1");
}

TEST_F(RuleFolders, files_and_folders_named_are_read_in_place_of_the_folders) {
    const std::string etc = folder("etc"), mine = folder("mine");
    write(etc + "/a.rules", "/srv/etc\n");
    write(mine + "/b.rules", "/srv/b\n");
    write(top_ + "/one.conf", "/srv/one  age=1d\n");
    // A file named outright is read without the .rules ending, and what is named keeps its order:
    // one.conf, then the files of mine.
    const rule_reading reading = read_rules({etc}, {top_ + "/one.conf", mine});
    ASSERT_EQ(reading.rules.size(), 2u);
    EXPECT_EQ(reading.rules[0].tree, "/srv/one");
    EXPECT_EQ(reading.rules[1].tree, "/srv/b");
    // Unlike an absent folder in the search list, an absent file that was named is an error.
    EXPECT_TRUE(read_rules({etc}, {top_ + "/none.rules"}).errors.size() == 1);
}

TEST(HeldLocks, every_kind_of_lock_and_waiter_names_its_inode) {
    const std::string list =
        "1: POSIX  ADVISORY  WRITE 1234 08:02:1311 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 99 00:1b:42 0 EOF\n"
        "2: -> FLOCK  ADVISORY  WRITE 100 00:1b:43 0 EOF\n"
        "3: OFDLCK ADVISORY  READ  -1 fd:00:77 0 EOF\n";
    // The inode is the last part of the device:inode field, in decimal. The "->" of a waiter moves
    // that field one place along, and 43 must still be found. The result is in ascending order,
    // not the list's.
    EXPECT_EQ(inodes_locked(list), (std::vector<ino_t>{42, 43, 77, 1311}));
    held_locks none;
    EXPECT_FALSE(none.read("/nonexistent/locks"));
    EXPECT_NE(none.failure(), 0);
}

}  // namespace
}  // namespace voskarin::posix
