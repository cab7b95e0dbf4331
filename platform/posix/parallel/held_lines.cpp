#include "platform/posix/parallel/held_lines.h"

#include <cstring>

#include "platform/posix/process/without_memory.h"

namespace voskarin::posix {

void held_lines::write(const char* bytes, size_t count) {
    or_when_out_of_memory(false, [&] {
        text.append(bytes, count);
        return true;
    });
}

bool held_lines::make_room(size_t count) {
    return or_when_out_of_memory(false, [&] {
        text.reserve(text.size() + count);
        record_texts.reserve(record_texts.size() + count);
        records.reserve(records.size() + 1);
        return true;
    });
}

void held_lines::record(const report_record& item) {
    or_when_out_of_memory(false, [&] {
        held_record held{text.size(), item, keep_text(item.directory), keep_text(item.name)};
        records.push_back(held);
        return true;
    });
}

void held_lines::write_to(console& out) const {
    size_t written = 0;
    for (const held_record& held : records) {
        if (held.after > written) out.write(text.data() + written, held.after - written);
        written = held.after;
        report_record item = held.item;
        if (item.directory != nullptr) item.directory = record_texts.data() + held.directory_at;
        if (item.name != nullptr) item.name = record_texts.data() + held.name_at;
        out.record(item);
    }
    if (text.size() > written) out.write(text.data() + written, text.size() - written);
}

void held_lines::let_go() {
    // Swapping with an empty string frees the memory, which `clear` would normally keep.
    std::string().swap(text);
    std::vector<held_record>().swap(records);
    std::string().swap(record_texts);
}

size_t held_lines::keep_text(const char* value) {
    const size_t at = record_texts.size();
    if (value != nullptr) record_texts.append(value);
    record_texts.push_back('\0');
    return at;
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
    // For a directory text of 20 and a name of 12, this asks for 160 plus 148 bytes. On failure
    // the entry is withheld, so the caller cannot act on it.
    if (lines_.make_room(line + warning_room())) return true;
    cut_short_ = true;
    return false;
}

}  // namespace voskarin::posix
