// Listings read in pieces of one, two and three entries, on a real
// temporary directory: both passes of a directory see every entry once,
// in the order the system lists them, while entries come and go between
// pieces, the file pass deletes, and the way back from a subdirectory
// opens the directory again.
#include "platform/posix/walk/directory_listing.h"
#include "platform/posix/walk/descriptor_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/walk/ancestor_watch.h"
#include "platform/posix/walk/directory_chain.h"
#include "platform/posix/walk/directory_search.h"

namespace voskarin::posix {
namespace {

// Every name here is seven bytes long, so one costs twelve bytes of a
// piece with its NUL and its entry.
constexpr size_t entry_bytes = 7 + 1 + sizeof(listed_entry);
constexpr size_t pieces_of[] = {1, 2, 3};
// The subdirectories a file search keeps: none, four (keeping stops
// within the listing, and the search for them reads it again from the
// piece it stopped in) and all.
constexpr size_t kept_of[] = {0, 4 * entry_bytes, passed_directories_bound};

constexpr uint8_t files_only = attribute_read_only | attribute_hidden | attribute_system;
constexpr uint8_t with_directories = files_only | attribute_directory;

std::string name_of(char kind, int index) {
    std::string number = std::to_string(index);
    return kind + std::string(6 - number.size(), '0') + number;
}

// The names in the order the system lists them.
std::vector<std::string> listed_names(const std::string& path) {
    std::vector<std::string> names;
    DIR* directory = opendir(path.c_str());
    for (const dirent* entry = readdir(directory); entry != nullptr; entry = readdir(directory))
        if (!is_dot_entry(entry->d_name)) names.emplace_back(entry->d_name);
    closedir(directory);
    return names;
}

std::vector<std::string> only(const std::vector<std::string>& names, char kind) {
    std::vector<std::string> kept;
    std::copy_if(names.begin(), names.end(), std::back_inserter(kept), [kind](const auto& n) { return n[0] == kind; });
    return kept;
}

class directory_listing_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path() / "voskarin-listing-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        top = std::filesystem::canonical(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(top); }

    // Files t* to delete, files k* to keep and directories d*, mixed.
    void grow(int count) {
        for (int index = 0; index < count; ++index) {
            if (index % 3 == 2)
                std::filesystem::create_directory(top + "/" + name_of('d', index));
            else
                add_file(index % 3 == 0 ? 't' : 'k', index);
        }
    }
    void add_file(char kind, int index) { std::ofstream(top + "/" + name_of(kind, index)) << "x"; }

    std::string top;
};

// Names of seven bytes have no extension: the files to delete are found
// as t*, the pattern the file pass uses here.
struct found_names {
    std::vector<std::string> files;
    std::vector<std::string> directories;
};

// Both passes over one level, as the sweep makes them: the file pass
// deleting what it finds, then the pass for subdirectories, calling
// `between` after each entry found.
found_names sweep_level(directory_level& level, size_t kept_bytes = passed_directories_bound,
                        const std::function<void(const std::string&)>& between = {}) {
    search_options options;
    options.passed_bytes = kept_bytes;
    listed_directory directory(level, options);
    found_names found;
    find_record entry{};
    for (bool more = directory.find_first(entry, "t*", files_only); more; more = directory.find_next(entry)) {
        found.files.emplace_back(entry.name);
        EXPECT_NE(directory.delete_file(entry), delete_result::refused) << entry.name;
        if (between) between(entry.name);
    }
    for (bool more = directory.find_first(entry, "*.*", with_directories); more; more = directory.find_next(entry)) {
        if ((entry.attributes & attribute_directory) != 0) found.directories.emplace_back(entry.name);
        if (between) between(entry.name);
    }
    return found;
}

directory_level opened_level(const std::string& path, size_t entries_per_piece) {
    directory_level level;
    level.fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(level.fd, 0);
    EXPECT_TRUE(list_level(level, false, entries_per_piece * entry_bytes));
    return level;
}

TEST_F(directory_listing_test, both_passes_see_every_entry_in_listing_order) {
    for (const size_t piece : pieces_of) {
        for (const size_t kept : kept_of) {
            grow(40);
            const std::vector<std::string> before = listed_names(top);
            directory_level level = opened_level(top, piece);
            EXPECT_FALSE(level.listing->whole());
            const found_names found = sweep_level(level, kept);
            close(level.fd);
            EXPECT_EQ(found.files, only(before, 't')) << piece << " " << kept;
            EXPECT_EQ(found.directories, only(before, 'd')) << piece << " " << kept;
            EXPECT_TRUE(only(listed_names(top), 't').empty()) << piece << " " << kept;
            std::filesystem::remove_all(top);
            std::filesystem::create_directory(top);
        }
    }
}

// An entry there from start to end is seen once by each pass; one added
// meanwhile at most once; one removed before the search reached its
// piece, never.
TEST_F(directory_listing_test, entries_removed_and_added_between_pieces) {
    for (const size_t piece : pieces_of) {
        for (const size_t kept : kept_of) {
            grow(60);
            const std::vector<std::string> before = listed_names(top);
            std::vector<std::string> removed;
            int added = 1000;
            const found_names found = [&] {
                directory_level level = opened_level(top, piece);
                auto churn = [&](const std::string&) {
                    // Up to ten kept files and directories go, the last
                    // listed first; a file and a directory are added.
                    for (auto at = before.rbegin(); removed.size() < 10 && at != before.rend(); ++at) {
                        if ((*at)[0] == 't' || std::count(removed.begin(), removed.end(), *at) != 0) continue;
                        std::filesystem::remove(top + "/" + *at);
                        removed.push_back(*at);
                        break;
                    }
                    add_file('t', added);
                    std::filesystem::create_directory(top + "/" + name_of('d', added++));
                };
                found_names swept = sweep_level(level, kept, churn);
                close(level.fd);
                return swept;
            }();
            for (const std::vector<std::string>* names : {&found.files, &found.directories}) {
                EXPECT_EQ(std::set<std::string>(names->begin(), names->end()).size(), names->size())
                    << piece << " " << kept;
            }
            for (const std::string& name : before) {
                const bool stayed = std::count(removed.begin(), removed.end(), name) == 0;
                const std::vector<std::string>& pass = name[0] == 'd' ? found.directories : found.files;
                if (name[0] == 'k' || !stayed) continue;
                EXPECT_EQ(std::count(pass.begin(), pass.end(), name), 1) << name << " " << piece << " " << kept;
            }
            std::filesystem::remove_all(top);
            std::filesystem::create_directory(top);
        }
    }
}

// With one descriptor to spare, entering a subdirectory and one below it
// gives the directory's descriptor back; the way back opens it again
// from the root, and its search goes on where its piece ended.
TEST_F(directory_listing_test, the_search_goes_on_after_the_way_back_opens_the_directory_again) {
    for (const size_t piece : pieces_of) {
        const std::string wide = top + "/wide";
        std::filesystem::create_directory(wide);
        for (int index = 0; index < 12; ++index) {
            std::filesystem::create_directories(wide + "/" + name_of('d', index) + "/inner");
            std::ofstream(wide + "/" + name_of('k', index)) << "x";
        }
        const std::vector<std::string> before = listed_names(wide);
        const int root_fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        directory_identity root;
        ASSERT_TRUE(identify(root_fd, root));
        {
            descriptor_cache cache(1);
            directory_chain chain(root_fd, root, std::make_shared<ancestor_watch>(root_fd, root), cache,
                                  piece * entry_bytes);
            ASSERT_TRUE(chain.enter_to_search("wide"));
            search_state search;
            find_record entry{};
            std::vector<std::string> entered;
            for (bool more = first_match(chain.current(), search, "*.*", with_directories, {}, entry); more;
                 more = next_match(chain.current(), search, {}, entry)) {
                if ((entry.attributes & attribute_directory) == 0) continue;
                entered.emplace_back(entry.name);
                ASSERT_TRUE(chain.enter_to_search(entry.name));
                ASSERT_TRUE(chain.enter_to_search("inner"));
                EXPECT_EQ(chain.level(1).fd, -1);
                ASSERT_TRUE(chain.return_to(1));
            }
            EXPECT_EQ(entered, only(before, 'd')) << piece;
        }
        close(root_fd);
        std::filesystem::remove_all(wide);
    }
}

// A directory within one piece is read once, to its end, and never again.
TEST_F(directory_listing_test, a_directory_within_one_piece_is_read_once) {
    grow(9);
    directory_level level = opened_level(top, 10);
    EXPECT_TRUE(level.listing->whole());
    const std::vector<std::string> before = listed_names(top);
    const found_names found = sweep_level(level);
    EXPECT_EQ(found.directories, only(before, 'd'));
    // The descriptor stands at the directory's end: nothing read it again.
    char buffer[1024];
    EXPECT_EQ(getdents64(level.fd, buffer, sizeof(buffer)), 0);
    close(level.fd);
}

// A piece that cannot be read ends the search early, with the system's
// reason (never 0); a search that reaches the directory's end did not end early.
// The descriptor is swapped for one of a file between pieces, which the
// system refuses to list.
TEST_F(directory_listing_test, a_piece_that_cannot_be_read_ends_the_search_early) {
    grow(9);
    const search_options options;
    directory_level level = opened_level(top, 2);
    listed_directory directory(level, options);
    find_record entry{};
    std::vector<std::string> found;
    for (bool more = directory.find_first(entry, "*.*", with_directories); more; more = directory.find_next(entry))
        found.emplace_back(entry.name);
    EXPECT_EQ(found.size(), 9u);
    EXPECT_FALSE(directory.search_ended_early(entry));

    found.clear();
    for (bool more = directory.find_first(entry, "*.*", with_directories); more; more = directory.find_next(entry)) {
        found.emplace_back(entry.name);
        const int file = open((top + "/" + name_of('k', 1)).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(dup2(file, level.fd), 0);
        close(file);
    }
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(directory.search_ended_early(entry));
    EXPECT_NE(directory.last_failure(), 0);
    // Every search starts from the first piece, which cannot be read now.
    EXPECT_FALSE(directory.find_first(entry, "*.*", with_directories));
    EXPECT_TRUE(directory.search_ended_early(entry));
    close(level.fd);
}

}  // namespace
}  // namespace voskarin::posix
