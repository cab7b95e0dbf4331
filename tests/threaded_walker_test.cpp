// The host's sweep by several workers, on a real temporary directory:
// how far the workers may run ahead of the one thread that writes.
#include "platform/posix/walker/threaded_walker.h"
#include "platform/posix/dos_services/posix_dos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/host/screen_model.h"
#include "platform/posix/texts/host_text_format.h"
#include "sweep/tree_sweep.h"

namespace voskarin::posix {
namespace {

// What has been swept and written so far, and the most swept ahead of
// what was written, in directories and in bytes.
struct progress {
    std::atomic<long> swept{0};
    std::atomic<long> written{0};
    std::atomic<long> bytes_swept{0};
    std::atomic<long> bytes_written{0};
    std::atomic<long> most_ahead{0};
    std::atomic<long> most_bytes_ahead{0};
};

void raise_to(std::atomic<long>& most, long value) {
    for (long seen = most; value > seen && !most.compare_exchange_weak(seen, value);) {
    }
}

// The lines the writer writes: with -dp each directory's lines go out
// in one write that starts with its own.
class counting_console final : public console {
public:
    counting_console(console& out, progress& seen) : out_(out), seen_(seen) {}
    void write(const char* bytes, size_t count) override {
        seen_.bytes_written += long(count);
        ++seen_.written;
        out_.write(bytes, count);
    }
    void flush() override {}
    int read_char() override { return end_of_input; }
    text_encoding names_read_as() const override { return out_.names_read_as(); }

private:
    console& out_;
    progress& seen_;
};

// The lines a worker holds for one directory.
class measured_lines final : public console {
public:
    explicit measured_lines(console& held) : held_(held) {}
    void write(const char* bytes, size_t count) override {
        bytes_ += long(count);
        held_.write(bytes, count);
    }
    void flush() override {}
    int read_char() override { return end_of_input; }
    text_encoding names_read_as() const override { return held_.names_read_as(); }
    long bytes() const { return bytes_; }

private:
    console& held_;
    long bytes_ = 0;
};

class counting_rules final : public sweep_rules {
public:
    counting_rules(sweep_rules& rules, progress& seen) : rules_(rules), seen_(seen) {}

    void sweep_files(swept_directory& directory, find_record& entry, const char* text,
                     sweep_results& results) override {
        raise_to(seen_.most_ahead, ++seen_.swept - seen_.written);
        measured_lines lines(results.out);
        sweep_results measured{lines, results.counters, results.totals};
        rules_.sweep_files(directory, entry, text, measured);
        raise_to(seen_.most_bytes_ahead, (seen_.bytes_swept += lines.bytes()) - seen_.bytes_written);
    }
    bool each_subdirectory(swept_directory& directory, find_record& entry, subdirectory_visitor& visitor) override {
        return rules_.each_subdirectory(directory, entry, visitor);
    }
    void subdirectory_not_searched(console& out, const char* text, const char* name, int reason) override {
        rules_.subdirectory_not_searched(out, text, name, reason);
    }
    void not_searched_further(console& out, const char* text, int reason) override {
        rules_.not_searched_further(out, text, reason);
    }

private:
    sweep_rules& rules_;
    progress& seen_;
};

class counting_walker final : public tree_walker {
public:
    counting_walker(tree_walker& walker, progress& seen) : walker_(walker), seen_(seen) {}
    bool sweep_tree(drive_number drive, sweep_rules& rules, sweep_results& results) override {
        counting_rules counting(rules, seen_);
        counting_console out(results.out, seen_);
        sweep_results counted{out, results.counters, results.totals};
        return walker_.sweep_tree(drive, counting, counted);
    }

private:
    tree_walker& walker_;
    progress& seen_;
};

using kept_output = text_collector;

// Twenty branches of ten levels each, a file to delete in every
// directory: wider and deeper than the look-ahead allowed below.
std::string grow_tree() {
    char pattern[] = "/tmp/voskarin-parallel-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    for (int branch = 0; branch < 20; ++branch) {
        std::filesystem::path directory = std::string(pattern) + "/b" + std::to_string(branch);
        for (int level = 0; level < 10; ++level, directory /= "d") {
            std::filesystem::create_directories(directory);
            std::ofstream(directory / "x.tmp") << "x";
        }
    }
    return pattern;
}

constexpr unsigned workers = 6;

// Drive C mapped onto `top`, swept from its root, every directory
// listed, by the threaded walker or by one wrapping it.
class threaded_sweep {
public:
    threaded_sweep(const std::string& top, const search_options& options, look_ahead bound = {})
        : options_(options), variable_("VOSKARIN_DRIVE_C=" + top), dos_(environment_, options_),
          walker_(dos_.drives(), options_, {workers, workers}, bound) {}

    threaded_walker& walker() { return walker_; }
    bool run(tree_walker* through = nullptr) {
        run_state run{{dos_, screen_, out, through != nullptr ? through : &walker_}, {}, {}, {}, {}, {}, {}};
        run.options.print_dirs = 1;
        dos_.select_disk(3);
        char root[root_capacity] = "C:";
        const bool swept = sweep_directory_tree(run, "\\", "*.TMP", root, 512);
        counters = run.counters;
        return swept;
    }

    kept_output out;
    sweep_counters counters;

private:
    const search_options options_;  // kept: the services and the walker read it
    std::string variable_;
    char* environment_[2] = {variable_.data(), nullptr};
    posix_dos dos_;
    screen_model screen_;
    threaded_walker walker_;
};

struct bound_case {
    look_ahead bound;
    long most_directories_ahead;
    long most_bytes_ahead;
};

TEST(threaded_walker_test, workers_run_no_further_ahead_of_the_writer_than_the_bound) {
    // One directory's lines here are under 200 bytes. The writer may take
    // one directory past the bound itself, and each worker may finish the
    // one it holds.
    const bound_case cases[] = {
        {{4, 1 << 20}, 4 + 1, 1 << 20},
        {{1000, 100}, 1000, 100 + (workers + 1) * 200},
    };
    for (const bound_case& row : cases) {
        const std::string top = grow_tree();
        threaded_sweep sweep(top, search_options(), row.bound);
        progress seen;
        counting_walker counting(sweep.walker(), seen);
        EXPECT_TRUE(sweep.run(&counting));

        EXPECT_EQ(sweep.counters.dirs_searched, 201);
        EXPECT_EQ(sweep.counters.files_deleted, 200);
        EXPECT_EQ(seen.swept, 201);
        EXPECT_LE(seen.most_ahead, row.most_directories_ahead) << row.bound.directories;
        EXPECT_LE(seen.most_bytes_ahead, row.most_bytes_ahead) << row.bound.held_bytes;
        EXPECT_GE(seen.most_ahead, 2) << "the workers never ran ahead";
        EXPECT_EQ(std::count(sweep.out.text.begin(), sweep.out.text.end(), '\n'), 401);
        std::filesystem::remove_all(top);
    }
}

// A wide directory read in pieces of one, two and three entries (names
// of eight bytes cost thirteen with their NUL and entry), its passed
// subdirectories kept none, three or all: the workers enter every
// subdirectory once and delete every file the pieces hold.
TEST(threaded_walker_test, workers_sweep_every_piece_of_a_wide_directory) {
    for (const auto& [piece_bytes, passed_bytes] : {std::pair<size_t, size_t>{16, passed_directories_bound},
                                                    {32, passed_directories_bound},
                                                    {48, passed_directories_bound},
                                                    {16, 0},
                                                    {32, 3 * 13},
                                                    {48, 3 * 13}}) {
        std::string top = std::filesystem::temp_directory_path() / "voskarin-parallel-XXXXXX";
        ASSERT_NE(mkdtemp(top.data()), nullptr);
        for (int index = 100; index < 140; ++index) {
            const std::string directory = top + "/d" + std::to_string(index) + "_dir";
            std::filesystem::create_directories(directory + "/inner");
            std::ofstream(directory + "/inner/x.tmp") << "x";
            std::ofstream(top + "/f" + std::to_string(index) + ".tmp") << "x";
        }
        search_options options;
        options.piece_bytes = piece_bytes;
        options.passed_bytes = passed_bytes;
        threaded_sweep sweep(top, options);
        EXPECT_TRUE(sweep.run());
        EXPECT_EQ(sweep.counters.dirs_searched, 81) << piece_bytes << " " << passed_bytes;
        EXPECT_EQ(sweep.counters.files_deleted, 80) << piece_bytes << " " << passed_bytes;
        std::filesystem::remove_all(top);
    }
}

// A read-only file a worker finds is deleted by the retry that clears
// its attributes, as the sequential sweep deletes it.
TEST(threaded_walker_test, a_worker_deletes_a_read_only_file_by_the_retry) {
    std::string top = std::filesystem::temp_directory_path() / "voskarin-parallel-XXXXXX";
    ASSERT_NE(mkdtemp(top.data()), nullptr);
    for (int index = 0; index < 8; ++index) std::filesystem::create_directories(top + "/d" + std::to_string(index));
    const std::string file = top + "/d5/r.tmp";
    std::ofstream(file) << "x";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    threaded_sweep sweep(top, search_options());
    EXPECT_TRUE(sweep.run());
    EXPECT_EQ(sweep.counters.files_deleted, 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    std::filesystem::remove_all(top);
}

}  // namespace
}  // namespace voskarin::posix
