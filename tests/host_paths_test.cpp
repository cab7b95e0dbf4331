// The host's drive map and its path arithmetic: a host path below a
// drive root, a host path in DOS form, and the way back to a directory
// of the current chain.
#include "platform/posix/drives/host_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/drives/drive_map.h"

namespace voskarin::posix {
namespace {

// An empty string and no value differ: the root itself gives "", a path outside it gives nullopt.
// "/srv/cd/temp" begins with the text "/srv/c" but lies outside, since a match must end at a whole
// name.
TEST(host_paths_test, the_part_of_a_host_path_below_a_root) {
    struct row {
        const char* path;
        const char* root;
        std::optional<std::string> below;
    } rows[] = {
        {"/srv/c", "/srv/c", ""},
        {"/srv/c/temp/x", "/srv/c", "temp/x"},
        {"/srv/cd/temp", "/srv/c", std::nullopt},
        {"/srv", "/srv/c", std::nullopt},
        {"/anything/at/all", "/", "anything/at/all"},
    };
    for (const row& r : rows) EXPECT_EQ(part_below_root(r.path, r.root), r.below) << r.path << " in " << r.root;
    // Every slash at the end goes, not just one, but the root "/" keeps its own, as nothing would
    // be left of it.
    EXPECT_EQ(without_trailing_slash("/srv/c//"), "/srv/c");
    EXPECT_EQ(without_trailing_slash("/"), "/");
}

// Doubled and closing slashes leave no empty names behind, and letters keep their case. A host
// name that contains a backslash has no DOS form, because there the backslash would separate two
// names.
TEST(host_paths_test, a_host_path_in_dos_form) {
    struct row {
        const char* below_root;
        std::optional<std::string> dos_form;
    } rows[] = {
        {"", "C:\\"},
        {"temp", "C:\\temp"},
        {"temp//x/", "C:\\temp\\x"},
        {"back\\slash/x", std::nullopt},
    };
    for (const row& r : rows) EXPECT_EQ(dos_form_below_root('C', r.below_root), r.dos_form) << r.below_root;
}

// The depth is the number of chain names the path covers: 0 for the root, 2 for "C:\WORK\OLD". The
// drive letter matches in either case, but names must match exactly and whole, so "C:\work" and
// "C:\WORK\OL" give nothing. Neither does a path longer than the chain, nor one without a
// backslash after the colon.
TEST(host_paths_test, the_way_back_to_a_directory_of_the_chain) {
    const std::vector<std::string> names = {"WORK", "OLD", "x"};
    struct row {
        const char* path;
        std::optional<size_t> depth;
    } rows[] = {
        {"C:\\", 0},
        {"c:\\", 0},
        {"C:\\WORK", 1},
        {"C:\\WORK\\OLD", 2},
        {"C:\\WORK\\OLD\\x", 3},
        {"C:\\WORK\\OL", std::nullopt},
        {"C:\\WORKOLD", std::nullopt},
        {"C:\\WORK\\OLD\\x\\y", std::nullopt},
        {"D:\\WORK", std::nullopt},
        {"C:WORK", std::nullopt},
        {"C:\\work", std::nullopt},
    };
    for (const row& r : rows) EXPECT_EQ(depth_on_chain(r.path, 'C', names), r.depth) << r.path;
}

TEST(host_paths_test, the_drive_map_reads_the_environment_it_is_handed) {
    // An array and not a string literal, because mkdtemp writes the name it chose over the X's.
    char pattern[] = "/tmp/voskarin-map-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string top = pattern;
    std::filesystem::create_directories(top + "/d/temp");
    // Only D is usable, and its closing slash does no harm. E is a relative path, F is empty and G
    // names a directory that does not exist.
    std::string entries[] = {"VOSKARIN_DRIVE_D=" + top + "/d/", "VOSKARIN_DRIVE_E=relative/path",
                             "VOSKARIN_DRIVE_F=", "VOSKARIN_DRIVE_G=" + top + "/missing", "OTHER=x"};
    std::vector<char*> environment;
    // These pointers lead into the strings of entries, which therefore must stay unchanged while
    // the environment is in use.
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    {
        // Lives in a block of its own, so that the map is gone before its directory is removed.
        drive_map drives(environment.data());
        EXPECT_NE(drives.drive(4), nullptr);
        // Drives are numbered from A as 1, so D is 4. Number 3 is C, which has no entry; 5, 6 and
        // 7 are the faulty ones; 0 and 27 lie just outside A to Z.
        for (drive_number unusable : {3, 5, 6, 7, 0, 27}) EXPECT_EQ(drives.drive(unusable), nullptr) << unusable;
        // The working directory lies in no drive: the lowest mapped one
        // is the default.
        EXPECT_EQ(drives.default_number(), 4);
        const auto holding = drives.drive_holding(top + "/d/temp");
        ASSERT_TRUE(holding);
        EXPECT_EQ(holding->first, 4);
        EXPECT_EQ(holding->second, "temp");
        // "/dx" shares its first letters with the root "/d" but is not below it.
        EXPECT_FALSE(drives.drive_holding(top + "/dx"));
    }
    std::filesystem::remove_all(top);
}

}  // namespace
}  // namespace voskarin::posix
