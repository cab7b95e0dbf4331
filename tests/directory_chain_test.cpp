// The host's chain of open directories, on a real temporary directory.
#include "platform/posix/walk/directory_chain.h"

#include "platform/posix/walk/ancestor_watch.h"
#include "platform/posix/walk/descriptor_cache.h"
#include "platform/posix/dos_services/directory_texts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace voskarin::posix {
namespace {

class directory_chain_test : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/voskarin-chain-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top = std::filesystem::canonical(pattern);
        std::filesystem::create_directories(top + "/a/b/c");
        root_fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(root_fd, 0);
        ASSERT_TRUE(identify(root_fd, root));
    }
    void TearDown() override {
        close(root_fd);
        std::filesystem::remove_all(top);
    }

    std::shared_ptr<ancestor_watch> watch() const { return std::make_shared<ancestor_watch>(root_fd, root); }

    std::string top;
    int root_fd = -1;
    directory_identity root;
};

TEST_F(directory_chain_test, never_enters_a_link_or_a_name_that_is_not_one_entry) {
    ASSERT_EQ(symlink((top + "/a").c_str(), (top + "/link").c_str()), 0);
    descriptor_cache cache(8);
    directory_chain chain(root_fd, root, watch(), cache);
    for (const char* name : {"link", "..", ".", "a/b", "", "missing"}) EXPECT_FALSE(chain.enter(name)) << name;
    EXPECT_EQ(chain.depth(), 0u);
    EXPECT_TRUE(chain.enter("a"));
    EXPECT_TRUE(chain.enter("b"));
    EXPECT_EQ(chain.names(), (std::vector<std::string>{"a", "b"}));
}

// With one descriptor to spare, the levels above the current one give
// theirs back and are reopened from the nearest open one above, by name.
// A directory moved up while the sweep is in it leaves the way back to
// the ones above it as it was; a directory put in the place of one that
// gave its descriptor back is not gone back to.
TEST_F(directory_chain_test, the_way_back_must_reach_the_directory_it_left) {
    descriptor_cache cache(1);
    directory_chain chain(root_fd, root, watch(), cache);
    ASSERT_TRUE(chain.enter("a"));
    ASSERT_TRUE(chain.enter("b"));
    ASSERT_TRUE(chain.enter("c"));
    EXPECT_EQ(chain.level(1).fd, -1);

    std::filesystem::rename(top + "/a/b/c", top + "/c");
    ASSERT_TRUE(chain.return_to(2));
    std::filesystem::rename(top + "/a", top + "/was_a");
    std::filesystem::create_directories(top + "/a/b");
    EXPECT_FALSE(chain.return_to(1));
    EXPECT_EQ(chain.depth(), 2u);  // still where it was
    EXPECT_TRUE(chain.return_to(0));
    EXPECT_EQ(chain.depth(), 0u);
}

// A level moved out of the drive, however far above the current one, is
// never gone down from, descriptors or not, whether the
// kernel reports moves on the whole filesystem or out of each directory,
// or each answer climbs "..". A move within the drive leaves the way as
// it was. A directory is proven below the root once it is open, whatever
// was known of its parent: the parent may have left since, and is then
// found outside too.
TEST_F(directory_chain_test, a_directory_moved_out_of_the_root_is_left) {
    std::filesystem::create_directories(top + "/a/b/c/d");
    std::filesystem::create_directories(top + "/a/e");
    const int drive_fd = open((top + "/a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    directory_identity drive;
    ASSERT_TRUE(identify(drive_fd, drive));
    for (move_reports reports : {move_reports::whole_filesystem, move_reports::each_directory, move_reports::none}) {
        for (size_t budget : {8, 1}) {
            descriptor_cache cache(budget);
            directory_chain chain(drive_fd, drive, std::make_shared<ancestor_watch>(drive_fd, drive, reports), cache);
            ASSERT_TRUE(chain.enter("b"));
            ASSERT_TRUE(chain.enter("c"));
            std::filesystem::rename(top + "/a/e", top + "/a/f");
            ASSERT_TRUE(chain.enter("d")) << budget << int(reports);
            ASSERT_TRUE(chain.return_to(2)) << budget << int(reports);
            std::filesystem::rename(top + "/a/b", top + "/b");
            EXPECT_EQ(chain.enter("d").reason, reason_moved_out) << budget << int(reports);
            EXPECT_TRUE(chain.level(2).moved_out);
            // Back up to b: reached only where it kept its descriptor, and
            // nothing below it is entered.
            if (chain.return_to(1)) {
                EXPECT_EQ(chain.enter("c").reason, reason_moved_out) << budget << int(reports);
                EXPECT_TRUE(chain.level(1).moved_out);
            } else {
                EXPECT_EQ(budget, 1u) << int(reports);
                EXPECT_EQ(chain.depth(), 2u);
            }
            EXPECT_TRUE(chain.return_to(0));
            std::filesystem::rename(top + "/b", top + "/a/b");
            std::filesystem::rename(top + "/a/f", top + "/a/e");
        }
    }
    close(drive_fd);
}

// The root is where the drive is, whatever moved: a directory opened
// from it, or one removed from it, is inside the drive even once moves
// reported in it made every other answer climb.
TEST_F(directory_chain_test, the_root_itself_is_inside_the_drive_after_moves_in_it) {
    std::filesystem::create_directories(top + "/a/e");
    const int drive_fd = open((top + "/a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    directory_identity drive;
    ASSERT_TRUE(identify(drive_fd, drive));
    for (move_reports reports : {move_reports::whole_filesystem, move_reports::each_directory, move_reports::none}) {
        ancestor_watch watch(drive_fd, drive, reports);
        watch.watch(drive_fd);
        const std::optional<uint64_t> before = watch.lies_below(drive_fd, 0);
        ASSERT_TRUE(before) << int(reports);
        std::filesystem::rename(top + "/a/e", top + "/a/f");
        EXPECT_TRUE(watch.lies_below(drive_fd, *before)) << int(reports);
        std::filesystem::rename(top + "/a/f", top + "/a/e");
    }
    close(drive_fd);
}

// Two chains through the same directories, as when the sweep walks to a
// directory off its chain: the one given up leaves the other's watch on
// the directories they share.
TEST_F(directory_chain_test, a_chain_given_up_leaves_the_watch_of_another) {
    std::filesystem::create_directories(top + "/a/b/c/d");
    const int drive_fd = open((top + "/a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    directory_identity drive;
    ASSERT_TRUE(identify(drive_fd, drive));
    const auto shared = std::make_shared<ancestor_watch>(drive_fd, drive, move_reports::each_directory);
    descriptor_cache cache(8);
    std::optional<directory_chain> given_up(std::in_place, drive_fd, drive, shared, cache);
    directory_chain kept(drive_fd, drive, shared, cache);
    for (directory_chain* chain : {&*given_up, &kept}) {
        ASSERT_TRUE(chain->enter("b"));
        ASSERT_TRUE(chain->enter("c"));
    }
    given_up.reset();
    std::filesystem::rename(top + "/a/b/c", top + "/c");
    EXPECT_FALSE(kept.enter("d"));
    close(drive_fd);
}

TEST_F(directory_chain_test, the_way_back_reopens_the_same_directories) {
    descriptor_cache cache(1);
    directory_chain chain(root_fd, root, watch(), cache);
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(chain.enter(name));
    ASSERT_TRUE(chain.return_to(1));
    struct stat expected {};
    struct stat reached {};
    stat((top + "/a").c_str(), &expected);
    fstat(chain.current_fd(), &reached);
    EXPECT_EQ(expected.st_ino, reached.st_ino);
    EXPECT_TRUE(chain.enter("b"));  // and it can go down again from there
}

// Each level's text is written on its directory's, and reads as its own
// again once the texts after it are given back; it tells its depth only
// for the visit it was made for, and a text of another visit is made
// apart.
TEST_F(directory_chain_test, the_texts_of_a_chain_are_written_on_one_another) {
    descriptor_cache cache(8);
    directory_chain chain(root_fd, root, watch(), cache);
    directory_texts texts;
    char* at_root = texts.make('C', chain);
    ASSERT_TRUE(chain.enter("a"));
    char* at_a = texts.make('C', chain);
    ASSERT_TRUE(chain.enter("b"));
    char* at_b = texts.make('C', chain);
    EXPECT_STREQ(at_b, "C:\\a\\b");
    EXPECT_EQ(at_b, at_a);
    EXPECT_EQ(texts.depth_on(at_b, 'C', chain), 2u);
    EXPECT_EQ(texts.depth_on(at_b, 'D', chain), std::nullopt);
    texts.release(at_b);
    EXPECT_STREQ(at_a, "C:\\a");
    EXPECT_EQ(texts.depth_on(at_a, 'C', chain), 1u);

    ASSERT_TRUE(chain.return_to(0));
    ASSERT_TRUE(chain.enter("a"));
    EXPECT_EQ(texts.depth_on(at_a, 'C', chain), std::nullopt);
    char* again = texts.make('C', chain);
    EXPECT_STREQ(again, "C:\\a");
    EXPECT_NE(again, at_a);
    texts.release(again);
    texts.release(at_a);
    EXPECT_STREQ(at_root, "C:\\");
    texts.release(at_root);
}

}  // namespace
}  // namespace voskarin::posix
