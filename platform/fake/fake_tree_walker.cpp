#include "platform/fake/fake_tree_walker.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace voskarin {
namespace {

// What the rules wrote for one directory, kept until its turn: its bytes
// and its records in the order they came, each record with copies of the
// texts it names.
class held_output final : public console {
public:
    explicit held_output(text_encoding encoding) : encoding_(encoding) {}

    void write(const char* bytes, size_t count) override {
        held piece;
        piece.bytes.assign(bytes, count);
        pieces_.push_back(std::move(piece));
    }
    void flush() override {}
    int read_char() override { return end_of_input; }
    text_encoding names_read_as() const override { return encoding_; }
    void record(const report_record& item) override {
        held piece;
        piece.is_record = true;
        piece.item = item;
        if (item.directory != nullptr) piece.directory = item.directory;
        if (item.name != nullptr) piece.name = item.name;
        pieces_.push_back(std::move(piece));
    }

    void write_to(console& out) const {
        for (const held& piece : pieces_) {
            if (!piece.is_record) {
                out.write(piece.bytes.data(), piece.bytes.size());
                continue;
            }
            report_record item = piece.item;
            if (item.directory != nullptr) item.directory = piece.directory.c_str();
            if (item.name != nullptr) item.name = piece.name.c_str();
            out.record(item);
        }
    }

private:
    struct held {
        std::string bytes;
        bool is_record = false;
        report_record item{};
        std::string directory;
        std::string name;
    };

    const text_encoding encoding_;
    std::vector<held> pieces_;
};

// One directory of the walk: found by its parent's search, then entered
// and swept by whichever thread takes it. Only that thread writes it,
// until the walk is over and the calling thread writes it out.
struct walked_directory {
    explicit walked_directory(text_encoding encoding) : lines(encoding) {}

    walked_directory* parent = nullptr;
    std::string name;           // in its parent
    fake_node* node = nullptr;  // once entered
    std::string text;
    held_output lines;
    sweep_counters counters;
    space_totals totals;
    std::vector<std::unique_ptr<walked_directory>> subdirectories;  // in the order found
};

class names_found final : public subdirectory_visitor {
public:
    explicit names_found(std::vector<std::string>& names) : names_(names) {}
    bool visit(const find_record& entry) override {
        names_.emplace_back(entry.name);
        return true;
    }

private:
    std::vector<std::string>& names_;
};

// One walk of one tree. The lock guards the directories waiting and the
// count of those being swept; the world has its own.
class tree_walk {
public:
    tree_walk(fake_dos& dos, sweep_rules& rules, unsigned seed) : dos_(dos), rules_(rules), order_(seed) {}

    void sweep_all(walked_directory& start, unsigned threads) {
        waiting_.push_back(&start);
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
        for (std::thread& worker : workers) worker.join();
    }

private:
    void work() {
        while (walked_directory* directory = take()) {
            if (directory->parent == nullptr || enter(*directory)) sweep(*directory);
            done(*directory);
        }
    }

    // Any directory waiting, picked at random; null once none waits and
    // none is being swept, so that no more can come.
    walked_directory* take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty() || busy_ == 0; });
        if (waiting_.empty()) return nullptr;
        std::swap(waiting_[order_() % waiting_.size()], waiting_.back());
        walked_directory* taken = waiting_.back();
        waiting_.pop_back();
        ++busy_;
        return taken;
    }

    void done(walked_directory& directory) {
        std::lock_guard lock(mutex_);
        for (const auto& subdirectory : directory.subdirectories) waiting_.push_back(subdirectory.get());
        --busy_;
        changed_.notify_all();
    }

    bool enter(walked_directory& directory) {
        const walked_directory& parent = *directory.parent;
        int failure = 0;
        directory.node = dos_.enter_below(*parent.node, directory.name, directory.text, failure);
        if (directory.node != nullptr) return true;
        rules_.subdirectory_not_searched(directory.lines, parent.text.c_str(), directory.name.c_str(), failure);
        return false;
    }

    void sweep(walked_directory& directory) {
        fake_directory swept(dos_, *directory.node);
        find_record entry{};
        sweep_results results{directory.lines, directory.counters, directory.totals};
        rules_.sweep_files(swept, entry, directory.text.c_str(), results);
        std::vector<std::string> names;
        names_found found(names);
        rules_.each_subdirectory(swept, entry, found);
        for (std::string& name : names) {
            auto subdirectory = std::make_unique<walked_directory>(directory.lines.names_read_as());
            subdirectory->parent = &directory;
            subdirectory->name = std::move(name);
            directory.subdirectories.push_back(std::move(subdirectory));
        }
    }

    fake_dos& dos_;
    sweep_rules& rules_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<walked_directory*> waiting_;
    unsigned busy_ = 0;
    std::minstd_rand order_;
};

// Depth first, in the order found: the order of the core's own sweep.
void write_in_order(const walked_directory& directory, sweep_results& results) {
    directory.lines.write_to(results.out);
    add_counts(results.counters, directory.counters);
    add_totals(results.totals, directory.totals);
    for (const auto& subdirectory : directory.subdirectories) write_in_order(*subdirectory, results);
}

}  // namespace

bool fake_tree_walker::sweep_tree(drive_number drive, sweep_rules& rules, sweep_results& results) {
    fake_node* current = dos_.find(std::string(1, letter_of_drive(drive)) + ":.");
    if (current == nullptr || dos_.refuse_texts || dos_.refuse_find_records) return false;
    walked_directory start(results.out.names_read_as());
    start.node = current;
    start.text = dos_.text_of(*current);
    tree_walk(dos_, rules, seed_).sweep_all(start, threads_);
    write_in_order(start, results);
    ++trees_swept_;
    return true;
}

}  // namespace voskarin
