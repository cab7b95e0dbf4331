// The one cache of the walk's descriptors, on a real temporary directory:
// its capacity, pinning, which descriptor goes first, reopening and its
// identity check, and the closing run.
#include "platform/posix/walk/descriptor_cache.h"

#include "platform/posix/walk/directory_chain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace voskarin::posix {
namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

ino_t inode_of(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

ino_t inode_of(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

// Every close_range asked for, done by the kernel or refused.
std::vector<std::pair<unsigned, unsigned>> ranges_asked;
int refusing_errno = 0;

int recorded_close_range(unsigned first, unsigned last, unsigned flags) {
    ranges_asked.emplace_back(first, last);
    if (refusing_errno != 0) {
        errno = refusing_errno;
        return -1;
    }
    return close_range_of_kernel(first, last, flags);
}

class descriptor_cache_test : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/voskarin-cache-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top = std::filesystem::canonical(pattern);
        std::string path = top;
        for (int depth = 1; depth <= 6; ++depth) {
            path += "/l" + std::to_string(depth);
            paths.push_back(path);
        }
        std::filesystem::create_directories(path);
        root.fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(root.fd, 0);
        ranges_asked.clear();
        refusing_errno = 0;
    }
    void TearDown() override {
        levels.clear();
        close(root.fd);
        std::filesystem::remove_all(top);
    }

    // Goes one level down as the chain does: room made, the level opened
    // from the one above and held pinned, the one above unpinned.
    directory_level& enter(descriptor_cache& cache) {
        directory_level& above = levels.empty() ? root : levels.back();
        directory_level& level = levels.emplace_back();
        level.name = "l" + std::to_string(levels.size());
        cache.make_room();
        level.fd = open_subdirectory(above.fd, level.name, directory_identity{}).fd;
        EXPECT_GE(level.fd, 0) << level.name;
        cache.hold(level, &above);
        cache.unpin(above);
        return level;
    }

    // Numbers well above those the test program holds, each next to the
    // one before.
    std::vector<int> consecutive_descriptors(size_t count) {
        std::vector<int> fds;
        for (size_t at = 0; at < count; ++at) fds.push_back(fcntl(root.fd, F_DUPFD_CLOEXEC, 700 + int(at)));
        for (size_t at = 0; at < count; ++at) EXPECT_EQ(fds[at], 700 + int(at));
        return fds;
    }

    std::string top;
    std::vector<std::string> paths;  // l1, l1/l2, ... l1/.../l6, from the top
    directory_level root;            // borrowed, as a drive root is
    std::deque<directory_level> levels;
};

// Three descriptors for six levels: the current level, pinned, is never
// given back; the odd depths go before the even ones; what is counted
// stays within the capacity but for the level being opened from.
TEST_F(descriptor_cache_test, the_capacity_is_kept_by_giving_back_unpinned_levels_odd_depths_first) {
    descriptor_cache cache(3);
    for (int depth = 1; depth <= 6; ++depth) {
        directory_level& current = enter(cache);
        EXPECT_GE(current.fd, 0);
        EXPECT_LE(cache.counted(), cache.capacity());
        if (depth == 5) {
            EXPECT_EQ(levels[0].fd, -1);
            EXPECT_EQ(levels[2].fd, -1);
            EXPECT_GE(levels[1].fd, 0) << "an even depth is kept while odd ones are given back";
        }
    }
    for (size_t at = 0; at < levels.size(); ++at) {
        if (levels[at].fd < 0) {
            EXPECT_TRUE(levels[at].identified) << at;
        }
    }
}

// A level given back is reopened by name from the nearest open level
// above, each the very directory it was. One whose place another
// directory took is not reached, and nothing is left pinned; nor is one
// below a released level, which is passed through by name alone. With
// room for one descriptor, room made gives back every unpinned level.
TEST_F(descriptor_cache_test, a_level_is_reopened_from_the_nearest_open_one_only_as_the_same_directory) {
    descriptor_cache cache(1);
    for (int depth = 1; depth <= 6; ++depth) enter(cache);
    ASSERT_EQ(levels[2].fd, -1);
    EXPECT_EQ(cache.pin(levels[2]), reach::reopened);
    EXPECT_EQ(inode_of(levels[2].fd), inode_of(paths[2]));
    EXPECT_EQ(cache.pin(levels[2]), reach::open);
    cache.unpin(levels[2]);
    cache.unpin(levels[2]);

    std::filesystem::rename(paths[2], top + "/moved");
    std::filesystem::create_directory(paths[2]);
    cache.make_room();
    ASSERT_EQ(levels[2].fd, -1);
    EXPECT_EQ(cache.pin(levels[2]), reach::lost);
    EXPECT_EQ(levels[2].fd, -1);
    EXPECT_EQ(levels[2].pins, 0u);

    cache.make_room();
    cache.release(levels[0]);
    EXPECT_EQ(cache.pin(levels[1]), reach::reopened);
    cache.unpin(levels[1]);
    std::filesystem::rename(paths[1], top + "/moved_l2");
    std::filesystem::create_directory(paths[1]);
    cache.make_room();
    EXPECT_EQ(cache.pin(levels[1]), reach::lost);
}

// Descriptors done with wait, open and counted, until the run is closed:
// each stretch of contiguous numbers with one close_range; a descriptor
// still in use between two stretches stays open. Room made closes them.
TEST_F(descriptor_cache_test, the_closing_run_closes_each_stretch_of_contiguous_numbers_at_once) {
    descriptor_cache cache(8, recorded_close_range);
    const std::vector<int> fds = consecutive_descriptors(6);
    for (int fd : {fds[0], fds[1], fds[2], fds[4], fds[5]}) cache.close_later(fd);
    EXPECT_EQ(cache.waiting_to_close(), 5u);
    EXPECT_TRUE(is_open(fds[0]));
    cache.close_run();
    EXPECT_EQ(ranges_asked, (std::vector<std::pair<unsigned, unsigned>>{{fds[0], fds[2]}, {fds[4], fds[5]}}));
    for (int fd : {fds[0], fds[1], fds[2], fds[4], fds[5]}) EXPECT_FALSE(is_open(fd)) << fd;
    EXPECT_TRUE(is_open(fds[3]));
    close(fds[3]);
    EXPECT_EQ(cache.counted(), 0u);

    const std::vector<int> more = consecutive_descriptors(8);
    for (int fd : more) cache.close_later(fd);
    cache.make_room();
    EXPECT_EQ(cache.waiting_to_close(), 0u);
    EXPECT_FALSE(is_open(more[7]));
}

// Where a system call filter refuses close_range, or the kernel has none,
// each descriptor is closed alone, and close_range is not asked again.
TEST_F(descriptor_cache_test, descriptors_are_closed_one_by_one_where_close_range_is_refused) {
    for (const int refused : {EPERM, ENOSYS}) {
        ranges_asked.clear();
        refusing_errno = refused;
        descriptor_cache cache(16, recorded_close_range);
        for (int round = 0; round < 2; ++round) {
            const std::vector<int> fds = consecutive_descriptors(4);
            for (int fd : fds) cache.close_later(fd);
            errno = EACCES;  // a failure its caller is about to report
            cache.close_run();
            EXPECT_EQ(errno, EACCES);
            for (int fd : fds) EXPECT_FALSE(is_open(fd)) << fd << " refused " << refused;
        }
        EXPECT_EQ(ranges_asked.size(), 1u) << refused;
    }
}

}  // namespace
}  // namespace voskarin::posix
