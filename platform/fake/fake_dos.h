// An in-memory DOS for the tests: drives with their geometry, a tree of
// directories and files with attributes and sizes, a current directory
// per drive, a settable clock and environment, and ways to make things
// fail. It records what was deleted and what had its attributes cleared.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/dos_pattern.h"
#include "platform/dos_services.h"

namespace voskarin {

struct fake_node {
    std::string name;
    uint8_t attributes = attribute_archive;
    uint64_t size = 0;
    bool refuses_deletion = false;  // stays, whatever its attributes
    bool vanishes = false;          // gone by the time it is deleted
    bool refuses_entry = false;     // a directory that cannot be entered
    std::string content;            // a file's bytes, for the state file
    fake_node* parent = nullptr;
    std::vector<std::unique_ptr<fake_node>> children;  // in the order they are listed
    // Where the entry stands in its directory's listing, as a directory
    // offset does: an entry added later stands after every other.
    uint64_t position = 0;
    uint64_t next_position = 1;  // of a directory, for its next entry

    bool is_directory() const { return (attributes & attribute_directory) != 0; }
    fake_node* child(const std::string& child_name) const;
};

struct fake_drive {
    bool present = false;
    disk_geometry geometry{};
    bool answers_free_space = true;
    fake_node root;
    fake_node* current = nullptr;
};

class fake_directory;

class fake_dos : public dos_services {
public:
    fake_dos();
    ~fake_dos();

    // Building the world. Paths are full DOS paths such as C:\WORK\A.TMP;
    // missing directories on the way are made.
    fake_drive& add_drive(char letter, uint16_t sectors_per_cluster = 4, uint16_t bytes_per_sector = 512);
    fake_node& add_directory(const std::string& path);
    fake_node& add_file(const std::string& path, uint64_t size = 0, uint8_t attributes = attribute_archive);
    void set_current_directory(const std::string& path);  // also makes its drive the default
    bool remove(const std::string& path);                 // an entry and everything below it
    void set_environment(std::vector<std::string> entries) { environment_ = std::move(entries); }

    // Looking at the world.
    fake_node* find(const std::string& path);
    bool exists(const std::string& path) { return find(path) != nullptr; }
    std::string current_directory_of(char letter);
    const std::vector<std::string>& deleted() const { return deleted_; }
    const std::vector<std::string>& attributes_cleared() const { return attributes_cleared_; }
    int delete_attempts() const { return delete_attempts_; }
    int open_find_records() const { return open_records_; }
    int texts_outstanding() const { return int(texts_held_.size()); }
    int texts_given_back_out_of_order() const { return texts_out_of_order_; }
    int idles() const { return idles_; }
    // A directory's full path with its drive, as get_current_directory
    // gives it.
    std::string text_of(const fake_node& directory) const { return path_of(directory, letter_of(directory)); }

    // A walker's way into the world, apart from the current directory,
    // taking the world's lock: the subdirectory `name` of `parent`,
    // entered as enter_subdirectory would, with its text; or null with
    // `failure` set. Its searches and deletions go through a
    // fake_directory.
    fake_node* enter_below(fake_node& parent, const std::string& name, std::string& text, int& failure);

    // Making things happen.
    drive_number default_drive = 3;
    uint32_t now = 1000000;                  // the calendar clock
    std::deque<uint32_t> calendar_readings;  // read first, one per call, before `now`
    uint32_t hundredths_clock = 0;           // the time of day, in hundredths
    uint32_t hundredths_per_reading = 7;     // how far the time of day moves per get_time
    uint16_t windows_answer = 0x160A;        // AX after the multiplex interrupt
    // Consulted before each change of directory with the full path it
    // would reach; returning true makes that change fail.
    std::function<bool(const std::string&)> refuse_change;
    bool refuse_find_records = false;
    bool refuse_texts = false;
    // Each search reads its directory's entries in pieces of this many,
    // each piece when the search reaches it, from the position where the
    // piece before ended; 0 reads them all at once.
    size_t piece_entries = 0;
    // Called before each piece of a search but its first, with the
    // directory searched; from a walker's threads one at a time, under
    // the world's lock.
    std::function<void(fake_node& directory)> between_pieces;
    // Consulted before each piece of a search but its first; returning
    // true makes that piece fail to be read, with error 30 (read fault):
    // the search ends there, early.
    std::function<bool(fake_node& directory)> piece_fails;

    // dos_services
    drive_number get_default_drive() override { return default_drive; }
    void select_disk(drive_number drive) override;
    bool get_disk_free_space(drive_number drive, disk_geometry& geometry) override;
    bool change_directory(const char* path) override;
    bool enter_subdirectory(const find_record& entry) override;
    char* get_current_directory() override;
    void release_text(char* text) override;
    find_record* open_find_record() override;
    void close_find_record(find_record* record) override;
    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask) override;
    bool find_next(find_record& record) override;
    delete_result delete_file(const find_record& entry) override;
    bool clear_attributes(const find_record& entry) override;
    /// DOS's own error codes: 5 for a refused deletion, 2 for a file gone,
    /// 3 for a directory that cannot be entered.
    int last_failure() const override { return last_failure_; }
    bool search_ended_early(const find_record& record) const override;
    bool path_exists(const char* path) override;
    file_handle create_file(const char* path) override;
    file_handle open_file(const char* path) override;
    int read_file(file_handle file, void* buffer, uint16_t count) override;
    int write_file(file_handle file, const void* buffer, uint16_t count) override;
    void close_file(file_handle file) override;
    clock_reading get_time() override;
    uint32_t calendar_time() override;
    void idle() override { ++idles_; }
    const char* environment_entry(size_t index) override;
    uint16_t identify_windows() override { return windows_answer; }

private:
    friend class fake_directory;

    int last_failure_ = 0;
    struct search {
        fake_node* directory;
        std::vector<std::string> names;  // the piece of entries read last
        size_t next = 0;
        dos_pattern pattern{"*.*"};
        uint8_t mask = 0;
        uint64_t read_up_to = 0;  // the position of the last entry read
        size_t pieces_read = 0;
        bool complete = false;     // the last entry has been read
        bool ended_early = false;  // a piece could not be read
    };
    struct open_file_state {
        fake_node* node;
        size_t position = 0;
    };
    struct resolved {
        fake_drive* drive = nullptr;
        fake_node* node = nullptr;
    };

    resolved resolve(const std::string& path);
    fake_node* parent_for_new(const std::string& path, std::string& name);
    std::string path_of(const fake_node& node, char letter) const;
    char letter_of(const fake_node& node) const;
    fake_drive& default_fake_drive() { return drives_[default_drive]; }
    bool start_search(find_record& record, search& state, fake_node& directory, const char* pattern,
                      uint8_t attribute_mask);
    bool fill_from_search(find_record& record, search& state);
    delete_result delete_in(fake_node* directory, const find_record& entry, int& failure);
    bool clear_in(fake_node* directory, const find_record& entry);
    bool read_piece(search& state);
    static fake_node& adopt(fake_node& parent, std::unique_ptr<fake_node> child);

    fake_drive drives_[27];
    std::vector<std::string> environment_;
    std::map<int, search> searches_;
    int next_search_ = 1;
    std::map<int, open_file_state> files_;
    int next_file_ = 5;
    std::vector<std::string> deleted_;
    std::vector<std::string> attributes_cleared_;
    int delete_attempts_ = 0;
    int open_records_ = 0;
    std::vector<char*> texts_held_;  // in the order they were had
    int texts_out_of_order_ = 0;
    int idles_ = 0;
    // Taken by every call of a walker's, which may come from several
    // threads; the core's own calls come from one and never take it.
    std::mutex world_lock_;
};

// One directory of the world as a walker sweeps it: a search of its own,
// one at a time, and its own failure code, so threads may each sweep one
// directory at once. Every call takes the world's lock.
class fake_directory final : public swept_directory {
public:
    fake_directory(fake_dos& dos, fake_node& directory) : dos_(dos), directory_(directory) {}

    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask) override;
    bool find_next(find_record& record) override;
    delete_result delete_file(const find_record& entry) override;
    bool clear_attributes(const find_record& entry) override;
    int last_failure() const override { return last_failure_; }

private:
    fake_dos& dos_;
    fake_node& directory_;
    fake_dos::search search_{};  // none until find_first
    int last_failure_ = 0;
};

}  // namespace voskarin
