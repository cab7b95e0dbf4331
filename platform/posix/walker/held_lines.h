// A directory's output, held until it is that directory's turn to be
// written, and the directory a worker sweeps into it, which makes room
// for each file's line before the file is acted on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_services.h"

namespace voskarin::posix {

// Room held for the line of a file beyond the names in it: the longest
// of the sweep's texts about a file, with room to spare.
inline constexpr size_t line_room_beyond_names = 128;

// The room a task's texts keep for its next directory's: most
// directories' fit.
inline constexpr size_t most_text_kept_again = 4096;
// The room the lines of a directory kept until its subtree is written
// keep: a directory of a deep chain's first levels, as the room to be
// freed was allocated by another thread, at a lock of its memory.
inline constexpr size_t most_room_kept_while_held = 1024;

/// Empties `held`, keeping its room for what comes next only where that
/// room is at most `most_kept`.
template <typename Held>
void empty_keeping_small_room(Held& held, size_t most_kept) {
    if (held.capacity() > most_kept)
        Held().swap(held);
    else
        held.clear();
}

// A record held with the texts it names kept in the held lines' own
// copies, and the place in the held text where its line ends: only what
// the records of a directory's lines carry, as a wide directory holds
// one for each of its files.
struct held_record {
    static constexpr size_t no_text = size_t(-1);

    size_t after = 0;
    size_t directory_at = no_text;  // into record_texts
    size_t name_at = no_text;
    figure size = 0;
    figure slack = 0;
    int reason = 0;
    report_record::kind_type kind = report_record::file_deleted;
    bool at_root = false;
};

// Where the records of a directory's held lines are on the host: the
// directory's own path, and the length of its parent's path in it. The
// warning that a subdirectory could not be entered is held in that
// subdirectory's lines and names the directory above.
struct host_place {
    const std::string& path;
    size_t parent_length;
};

// The host path of the directory the writer writes, kept as it goes
// down and back up the tree: each directory's path is its parent's and
// its name. Where the memory cannot be had, the path is left unknown (the
// records then name none).
class written_paths {
public:
    void start(const std::string& path);
    /// To the subdirectory `name`, `below` levels under the start.
    void go_down(size_t below, const std::string& name);
    /// Back to the directory `below` levels under the start.
    void go_back_to(size_t below);
    host_place place() const { return {known_ ? path_ : unknown_, parent_end_}; }

private:
    std::string path_;
    std::vector<size_t> ends_;  // of each level's path, by depth under the start
    size_t parent_end_ = 0;
    bool known_ = true;
    const std::string unknown_;
};

// The lines of one directory and their records, held until it is that
// directory's turn. Room for a file's line and record is made before the
// file is acted on, so neither is lost for a deletion; a line that finds
// no room otherwise (a warning while memory is short) is left out.
class held_lines final : public console {
public:
    void write(const char* bytes, size_t count) override;
    void flush() override {}
    int read_char() override { return end_of_input; }
    text_encoding names_read_as() const override { return encoding; }
    void record(const report_record& item) override;
    bool make_room(size_t count);

    /// Writes the lines with each record after its line, each record
    /// naming its directory's host path.
    void write_to(console& out, const host_place& place) const;
    /// Empties the lines once written, keeping the room of their texts and
    /// records where it takes at most `most_kept` bytes.
    void clear(size_t most_kept);
    /// A text a record names, or null.
    const char* text_at(size_t at) const { return at == held_record::no_text ? nullptr : record_texts.data() + at; }

    std::string text;
    std::vector<held_record> records;
    std::string record_texts;                      // the records' texts, each followed by a NUL
    text_encoding encoding = text_encoding::utf8;  // as on the console they go to

private:
    size_t keep_text(const char* value);
    size_t keep_directory(const char* value);
};

// A directory whose searches make room for the line of each file they
// find before it is acted on, and for one warning more. Where the room or
// the search's own memory cannot be had, the search finds nothing more,
// as the sequential sweep's does when memory runs out, and the room left
// takes the warning that the rest of the directory was left.
class directory_with_room final : public swept_directory {
public:
    directory_with_room(swept_directory& directory, held_lines& lines, size_t text_length);

    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask) override;
    bool find_next(find_record& record) override;
    delete_result delete_file(const find_record& entry) override { return directory_.delete_file(entry); }
    bool clear_attributes(const find_record& entry) override { return directory_.clear_attributes(entry); }
    int last_failure() const override { return directory_.last_failure(); }
    bool search_ended_early(const find_record& record) const override { return directory_.search_ended_early(record); }
    /// Whether a search ended for want of memory.
    bool cut_short() const { return cut_short_; }

private:
    size_t warning_room() const { return text_length_ + line_room_beyond_names; }
    bool with_room(bool found, const find_record& record);

    swept_directory& directory_;
    held_lines& lines_;
    const size_t text_length_;
    bool cut_short_ = false;
};

}  // namespace voskarin::posix
