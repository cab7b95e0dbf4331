#include "platform/posix/walker/held_lines.h"

#include <algorithm>
#include <cstring>

#include "platform/posix/process/without_memory.h"

namespace voskarin::posix {
namespace {

// The first room made for records, doubled each time it is full.
constexpr size_t fewest_records_held = 4;

}  // namespace

void held_lines::write(const char* bytes, size_t count) {
    or_when_out_of_memory(false, [&] {
        text.append(bytes, count);
        return true;
    });
}

// The records grow by doubling, as the texts do: room for one more at a
// time would copy them all for each file.
bool held_lines::make_room(size_t count) {
    return or_when_out_of_memory(false, [&] {
        text.reserve(text.size() + count);
        record_texts.reserve(record_texts.size() + count);
        if (records.size() == records.capacity())
            records.reserve(std::max(fewest_records_held, 2 * records.capacity()));
        return true;
    });
}

void held_lines::record(const report_record& item) {
    or_when_out_of_memory(false, [&] {
        held_record held{text.size(),
                         keep_directory(item.directory),
                         keep_text(item.name),
                         item.size,
                         item.slack,
                         item.reason,
                         item.kind,
                         item.at_root};
        records.push_back(held);
        return true;
    });
}

void held_lines::write_to(console& out, const host_place& place) const {
    size_t written = 0;
    std::string parent;  // made for the first record about the parent
    for (const held_record& held : records) {
        if (held.after > written) out.write(text.data() + written, held.after - written);
        written = held.after;
        report_record item{held.kind};
        item.directory = text_at(held.directory_at);
        item.name = text_at(held.name_at);
        item.at_root = held.at_root;
        item.size = held.size;
        item.slack = held.slack;
        item.reason = held.reason;
        if (!place.path.empty()) item.host_directory = place.path.c_str();
        if (!place.path.empty() && held.kind == report_record::directory_not_searched && item.name != nullptr) {
            if (parent.empty()) parent.assign(place.path, 0, place.parent_length);
            item.host_directory = parent.c_str();
        }
        out.record(item);
    }
    if (text.size() > written) out.write(text.data() + written, text.size() - written);
}

// All of the room or none is kept, by the room they take together.
void held_lines::clear(size_t most_kept) {
    const size_t room = text.capacity() + record_texts.capacity() + records.capacity() * sizeof(held_record);
    text.clear();
    records.clear();
    record_texts.clear();
    if (room <= most_kept) return;
    std::string().swap(text);
    std::vector<held_record>().swap(records);
    std::string().swap(record_texts);
}

size_t held_lines::keep_text(const char* value) {
    if (value == nullptr) return held_record::no_text;
    const size_t at = record_texts.size();
    record_texts.append(value);
    record_texts.push_back('\0');
    return at;
}

// A directory's records most often name the same directory: its text is
// kept once for them.
size_t held_lines::keep_directory(const char* value) {
    const size_t last = records.empty() ? held_record::no_text : records.back().directory_at;
    if (value != nullptr && last != held_record::no_text && std::strcmp(record_texts.data() + last, value) == 0)
        return last;
    return keep_text(value);
}

void written_paths::start(const std::string& path) {
    known_ = or_when_out_of_memory(false, [&] {
        path_ = path;
        ends_.assign(1, path_.size());
        return true;
    });
    parent_end_ = path_.size();
}

void written_paths::go_down(size_t below, const std::string& name) {
    if (!known_ || below == 0 || below > ends_.size()) return;
    known_ = or_when_out_of_memory(false, [&] {
        parent_end_ = ends_[below - 1];
        path_.resize(parent_end_);
        if (path_.empty() || path_.back() != '/') path_ += '/';
        path_ += name;
        ends_.resize(below);
        ends_.push_back(path_.size());
        return true;
    });
}

void written_paths::go_back_to(size_t below) {
    if (!known_ || below >= ends_.size()) return;
    path_.resize(ends_[below]);
    ends_.resize(below + 1);
    parent_end_ = below > 0 ? ends_[below - 1] : path_.size();
}

directory_with_room::directory_with_room(swept_directory& directory, held_lines& lines, size_t text_length)
    : directory_(directory), lines_(lines), text_length_(text_length) {
    lines_.make_room(warning_room());
}

bool directory_with_room::find_first(find_record& record, const char* pattern, uint8_t attribute_mask) {
    return with_room(
        or_when_out_of_memory(false, [&] { return directory_.find_first(record, pattern, attribute_mask); }), record);
}

bool directory_with_room::find_next(find_record& record) {
    return with_room(or_when_out_of_memory(false, [&] { return directory_.find_next(record); }), record);
}

bool directory_with_room::with_room(bool found, const find_record& record) {
    if (!found) return false;
    const size_t line = text_length_ + std::strlen(record.name) + line_room_beyond_names;
    if (lines_.make_room(line + warning_room())) return true;
    cut_short_ = true;
    return false;
}

}  // namespace voskarin::posix
