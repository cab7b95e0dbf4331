// The walker's contract, on the in-memory platform: a walker that runs
// the sweep's rules out of order, in several threads, over directories
// read in small pieces, writes and counts what the core's own sequential
// sweep does, and leaves the same tree.
#include "platform/fake/fake_tree_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/fake/fake_console.h"
#include "platform/host/screen_model.h"
#include "sweep/tree_sweep.h"

namespace voskarin {
namespace {

// A tree of a few levels, the same for the same seed: files that match
// and files that do not, read-only, hidden and system ones, files that
// refuse deletion or vanish before it, directories named like files,
// hidden ones and ones that refuse entry. Entering a directory whose
// name begins with N is refused by the change of directory itself.
void grow_tree(fake_dos& dos, unsigned seed) {
    std::mt19937 random(seed);
    const auto chance = [&random](int percent) { return int(random() % 100) < percent; };
    const char* const extensions[] = {".TMP", ".tmp", ".TXT", ""};
    int made = 0;
    std::vector<std::pair<std::string, int>> to_fill{{"C:", 0}};
    while (!to_fill.empty()) {
        const auto [directory, depth] = to_fill.back();
        to_fill.pop_back();
        for (int files = int(random() % 6); files > 0; --files) {
            const std::string name = "F" + std::to_string(made++) + extensions[random() % 4];
            uint8_t attributes = attribute_archive;
            if (chance(20)) attributes |= attribute_read_only;
            if (chance(10)) attributes |= attribute_hidden | attribute_system;
            fake_node& file = dos.add_file(directory + "\\" + name, random() % 70000, attributes);
            file.refuses_deletion = chance(8);
            file.vanishes = chance(8);
        }
        if (depth == 4) continue;
        for (int subdirectories = depth == 0 ? 4 : int(random() % 4); subdirectories > 0; --subdirectories) {
            const std::string name =
                std::string(chance(10) ? "N" : "D") + std::to_string(made++) + (chance(15) ? ".TMP" : "");
            fake_node& subdirectory = dos.add_directory(directory + "\\" + name);
            if (chance(10)) subdirectory.attributes |= attribute_hidden;
            subdirectory.refuses_entry = chance(8);
            to_fill.push_back({directory + "\\" + name, depth + 1});
        }
    }
    dos.refuse_change = [](const std::string& path) { return path.find("\\N") != std::string::npos; };
}

// Every entry left, with its attributes, in the order listed.
void list_tree(const fake_node& directory, const std::string& path, std::vector<std::string>& entries) {
    for (const auto& child : directory.children) {
        entries.push_back(path + "\\" + child->name + " " + std::to_string(child->attributes));
        if (child->is_directory()) list_tree(*child, path + "\\" + child->name, entries);
    }
}

// What one sweep of a tree gave.
struct sweep_seen {
    std::string output;
    std::vector<std::string> records;
    sweep_counters counters;
    space_totals totals;
    std::vector<std::string> deleted;  // sorted: a walker deletes in an order of its own
    std::vector<std::string> attributes_cleared;
    int delete_attempts;
    std::vector<std::string> left;
};

struct tree_case {
    unsigned seed;
    size_t piece_entries;
    bool print_dirs;
    bool dry_run;
    const char* pattern;
};

// The sweep of the tree from the drive's root by the core's own sweep
// (no threads), or by the fake's walker with that many threads.
sweep_seen sweep_once(const tree_case& row, unsigned threads) {
    fake_dos dos;
    dos.add_drive('C', 4, 512);
    grow_tree(dos, row.seed);
    dos.piece_entries = row.piece_entries;
    fake_tree_walker walker(dos, threads, row.seed);
    fake_console out;
    screen_model screen;
    run_state run{{dos, screen, out, threads > 0 ? &walker : nullptr}, {}, {}, {}, {}, {}, {row.dry_run}};
    run.options.print_dirs = row.print_dirs ? 1 : 0;
    dos.select_disk(3);
    char root[root_capacity] = "C:";
    EXPECT_TRUE(sweep_directory_tree(run, "\\", row.pattern, root, 2048));
    EXPECT_EQ(walker.trees_swept(), threads > 0 ? 1 : 0);
    EXPECT_EQ(dos.open_find_records(), 0);
    EXPECT_EQ(dos.texts_outstanding(), 0);
    sweep_seen seen{out.output(),          out.records(),
                    run.counters,          run.totals,
                    dos.deleted(),         dos.attributes_cleared(),
                    dos.delete_attempts(), {}};
    std::sort(seen.deleted.begin(), seen.deleted.end());
    std::sort(seen.attributes_cleared.begin(), seen.attributes_cleared.end());
    list_tree(*dos.find("C:\\"), "C:", seen.left);
    return seen;
}

void expect_same(const sweep_seen& walked, const sweep_seen& core) {
    EXPECT_EQ(walked.output, core.output);
    EXPECT_EQ(walked.records, core.records);
    EXPECT_EQ(walked.counters.dirs_searched, core.counters.dirs_searched);
    EXPECT_EQ(walked.counters.files_deleted, core.counters.files_deleted);
    EXPECT_EQ(walked.totals.bytes_deleted, core.totals.bytes_deleted);
    EXPECT_EQ(walked.totals.slack_bytes, core.totals.slack_bytes);
    EXPECT_EQ(walked.deleted, core.deleted);
    EXPECT_EQ(walked.attributes_cleared, core.attributes_cleared);
    EXPECT_EQ(walked.delete_attempts, core.delete_attempts);
    EXPECT_EQ(walked.left, core.left);
}

// With -dp or without, real and dry runs, *.TMP as on a drive and *.*
// as in TMP and TEMP.
TEST(tree_walker_test, a_walker_out_of_order_in_threads_writes_and_counts_as_the_core_sweeps) {
    std::string core_output;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        for (const size_t piece_entries : {1, 2, 3}) {
            const tree_case row{seed, piece_entries, seed % 2 == 0, seed % 5 == 0, seed % 3 == 0 ? "*.*" : "*.TMP"};
            const sweep_seen core = sweep_once(row, 0);
            core_output += core.output;
            for (const unsigned threads : {1u, 2u, 8u}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", pieces of " + std::to_string(piece_entries) + ", " +
                             std::to_string(threads) + " threads");
                expect_same(sweep_once(row, threads), core);
            }
        }
    }
    // The trees held every refusal and failure.
    for (const char* text : {"was deleted", "Could *NOT* Be Deleted", "Could *NOT* Be Searched...", "would be deleted"})
        EXPECT_NE(core_output.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace voskarin
