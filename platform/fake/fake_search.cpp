// The fake's searches and what is done to what they find: Find First and
// Find Next, read in pieces when asked, Delete File and Set File
// Attributes, for the default drive's current directory and for a
// directory swept apart by the fake's walker.
#include <cstring>

#include "core/text.h"
#include "platform/fake/fake_dos.h"

namespace voskarin {

// Entries after the last one read, up to a piece's worth: one removed
// meanwhile is not read, one added meanwhile is.
bool fake_dos::read_piece(search& state) {
    // The count is raised after the comparison, so a search's first piece skips both hooks below.
    const bool later_piece = state.pieces_read++ > 0;
    // This runs before the children are walked, so entries the hook adds or removes already count
    // for this piece.
    if (later_piece && between_pieces) between_pieces(*state.directory);
    state.names.clear();
    state.next = 0;
    if (later_piece && piece_fails && piece_fails(*state.directory)) return false;
    for (const auto& child : state.directory->children) {
        if (child->position <= state.read_up_to) continue;
        // Reached only when a further entry exists. With piece_entries 2 and positions 1 to 4, the
        // first piece stops at 3 with read_up_to 2; the second takes 3 and 4, runs off the end and
        // sets complete, so no empty third piece is read.
        if (piece_entries != 0 && state.names.size() == piece_entries) return true;
        state.names.push_back(child->name);
        state.read_up_to = child->position;
    }
    state.complete = true;
    return true;
}

// Hands out the next matching entry, reading further pieces as the names run out; an entry that
// fails a test just moves the loop on.
bool fake_dos::fill_from_search(find_record& record, search& state) {
    for (;;) {
        if (state.next == state.names.size()) {
            if (state.complete) return false;
            if (read_piece(state)) continue;
            state.ended_early = true;
            last_failure_ = 30;
            return false;
        }
        // Pieces hold names, not pointers, so an entry deleted since its piece was read comes back
        // null here and is skipped instead of dangling.
        const fake_node* node = state.directory->child(state.names[state.next++]);
        if (node == nullptr || !state.pattern.matches(node->name.c_str())) continue;
        // Hidden, system and directory entries need their bit in the mask; read-only and archive
        // never exclude one. With mask 0, a hidden file leaves its hidden bit standing and is
        // passed over.
        const uint8_t special = node->attributes & (attribute_hidden | attribute_system | attribute_directory);
        if ((special & ~state.mask) != 0) continue;
        record.attributes = node->attributes;
        record.size = uint32_t(node->size);
        // A size of 5368709120 bytes gives size_high 1 and size 1073741824.
        record.size_high = uint32_t(node->size >> 32);
        record.time = record.date = 0;
        copy_text(record.name, sizeof(record.name), node->name.c_str());
        return true;
    }
}

bool fake_dos::start_search(find_record& record, search& state, fake_node& directory, const char* pattern,
                            uint8_t attribute_mask) {
    // Replacing the whole state also resets read_up_to, pieces_read and both end flags, so a
    // reused search starts from the top.
    state = search{&directory, {}, 0, dos_pattern(pattern), attribute_mask};
    return fill_from_search(record, state);
}

bool fake_dos::find_first(find_record& record, const char* pattern, uint8_t attribute_mask) {
    int id = 0;
    // The record carries only its search's number. Starting again drops the old search first, even
    // when the drive turns out to be absent.
    std::memcpy(&id, record.search_state, sizeof(id));
    searches_.erase(id);
    fake_drive& drive = default_fake_drive();
    if (!drive.present) return false;
    id = next_search_++;
    // Stored before searching, so search_ended_early can still look the search up when no entry is
    // found.
    std::memcpy(record.search_state, &id, sizeof(id));
    return start_search(record, searches_[id], *drive.current, pattern, attribute_mask);
}

bool fake_dos::find_next(find_record& record) {
    int id = 0;
    std::memcpy(&id, record.search_state, sizeof(id));
    const auto it = searches_.find(id);
    return it != searches_.end() && fill_from_search(record, it->second);
}

bool fake_dos::search_ended_early(const find_record& record) const {
    int id = 0;
    std::memcpy(&id, record.search_state, sizeof(id));
    const auto it = searches_.find(id);
    return it != searches_.end() && it->second.ended_early;
}

delete_result fake_dos::delete_file(const find_record& entry) {
    fake_drive& drive = default_fake_drive();
    return delete_in(drive.present ? drive.current : nullptr, entry, last_failure_);
}

// The caller supplies where the error code goes, so the core and each swept directory keep their
// own. Attempts are counted even when they fail.
delete_result fake_dos::delete_in(fake_node* directory, const find_record& entry, int& failure) {
    ++delete_attempts_;
    fake_node* node = directory != nullptr ? directory->child(entry.name) : nullptr;
    // Each code is set ahead of the test it belongs to, so the early returns leave the right one
    // behind.
    failure = 2;
    if (node == nullptr || node->vanishes) return delete_result::missing;
    failure = 5;
    if (node->is_directory() || node->refuses_deletion || (node->attributes & attribute_read_only) != 0)
        return delete_result::refused;
    failure = 0;
    // The path must be taken before the erase below, which destroys the node.
    deleted_.push_back(path_of(*node, letter_of(*node)));
    auto& siblings = node->parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (it->get() == node) {
            siblings.erase(it);
            break;
        }
    return delete_result::removed;
}

bool fake_dos::clear_attributes(const find_record& entry) {
    fake_drive& drive = default_fake_drive();
    return clear_in(drive.present ? drive.current : nullptr, entry);
}

bool fake_dos::clear_in(fake_node* directory, const find_record& entry) {
    fake_node* node = directory != nullptr ? directory->child(entry.name) : nullptr;
    if (node == nullptr || node->vanishes) return false;
    attributes_cleared_.push_back(path_of(*node, letter_of(*node)));
    // The directory bit survives, so a cleared directory keeps its kind; read-only goes, which
    // lets delete_in remove a file it refused for that.
    node->attributes = uint8_t(node->attributes & attribute_directory);
    return true;
}

fake_node* fake_dos::enter_below(fake_node& parent, const std::string& name, std::string& text, int& failure) {
    std::lock_guard lock(world_lock_);
    fake_node* node = parent.child(name);
    failure = 3;
    if (node == nullptr || !node->is_directory() || node->refuses_entry) return nullptr;
    text = path_of(*node, letter_of(*node));
    // The code is still 3 here, so a refusal by the hook reports the same failure as a missing
    // directory.
    if (refuse_change && refuse_change(text)) return nullptr;
    failure = 0;
    return node;
}

bool fake_directory::find_first(find_record& record, const char* pattern, uint8_t attribute_mask) {
    // The mutex is not recursive: a hook run from this search must not call back into enter_below
    // or a fake_directory, or its thread would block on itself.
    std::lock_guard lock(dos_.world_lock_);
    return dos_.start_search(record, search_, directory_, pattern, attribute_mask);
}

bool fake_directory::find_next(find_record& record) {
    std::lock_guard lock(dos_.world_lock_);
    // The directory stays null until find_first fills the search in, so calling this first just
    // finds nothing.
    return search_.directory != nullptr && dos_.fill_from_search(record, search_);
}

delete_result fake_directory::delete_file(const find_record& entry) {
    std::lock_guard lock(dos_.world_lock_);
    return dos_.delete_in(&directory_, entry, last_failure_);
}

bool fake_directory::clear_attributes(const find_record& entry) {
    std::lock_guard lock(dos_.world_lock_);
    return dos_.clear_in(&directory_, entry);
}

}  // namespace voskarin
