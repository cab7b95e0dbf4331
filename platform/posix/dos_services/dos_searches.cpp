/*
 * Runs searches over the default drive's current directory and acts on the entries they found. A
 * record carries the address of a heap-allocated search in its own bytes, so each call first
 * recovers that search, then takes the directory the default drive's chain stands in now.
 * Matching, deleting and clearing attributes are left to the walk's functions. A record must come
 * from open_record before any search and go back through close_record.
 */
#include "platform/posix/dos_services/dos_searches.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/posix/process/stack_room.h"

namespace voskarin::posix {
namespace {

// Copied out bytewise because the record keeps the address in plain bytes, which need not be
// aligned for a pointer.
search_state* search_of(const find_record& record) {
    search_state* search = nullptr;
    std::memcpy(&search, record.search_state, sizeof(search));
    return search;
}

}  // namespace

find_record* dos_searches::open_record() {
    // Held by a unique_ptr until the end, so the record is freed if allocating the search throws.
    auto record = std::make_unique<find_record>();
    search_state* search = new search_state;
    std::memcpy(record->search_state, &search, sizeof(search));
    return record.release();
}

void dos_searches::close_record(find_record* record) {
    // The search goes first: its address is read from the record, which must still exist.
    delete search_of(*record);
    delete record;
}

bool dos_searches::find_first(find_record& record, const char* pattern, uint8_t attribute_mask) {
    search_state* search = search_of(record);
    host_drive* current = drives_.default_drive();
    if (search == nullptr || current == nullptr) return false;
    directory_chain& chain = *current->current;
    // A listing the level already holds is reused, so a second search in the same visit does not
    // read the directory again.
    if (!chain.current().listing) {
        if (const step_outcome listed = chain.list_current(); !listed) {
            *search = search_state{};
            // Set after the reset, which would wipe it; failure_of then reports this search's
            // reason and nothing left from an earlier one.
            search->failure = listed.reason;
            return false;
        }
    }
    return first_match(chain.current(), *search, pattern, attribute_mask, options_, record);
}

bool dos_searches::find_next(find_record& record) {
    search_state* running = search_of(record);
    host_drive* current = drives_.default_drive();
    if (running == nullptr || current == nullptr) return false;
    directory_level& level = current->current->current();
    // A search continues only in the visit it belongs to. Once the chain stands at a level with
    // another serial, this returns false and leaves the recorded failure as it was.
    if (level.serial != running->directory) return false;
    return next_match(level, *running, options_, record);
}

bool dos_searches::search_ended_early(const find_record& record) const {
    const search_state* search = search_of(record);
    return search != nullptr && search->ended_early;
}

int dos_searches::failure_of(const find_record& record) const {
    const search_state* search = search_of(record);
    return search != nullptr ? search->failure : 0;
}

deletion dos_searches::delete_entry(const find_record& entry) {
    host_drive* current = drives_.default_drive();
    const search_state* search = search_of(entry);
    if (current == nullptr || search == nullptr) return {delete_result::refused, 0};
    return delete_entry_at(current->current->current_fd(), *search, entry);
}

bool dos_searches::clear_attributes(const find_record& entry) {
    search_state* search = search_of(entry);
    return search != nullptr && clear_attributes_of(*search, entry);
}

// A level is entered only with room on the stack to sweep it; the
// directory where the room runs out is warned about as one that cannot
// be searched.
step_outcome dos_searches::enter_subdirectory(const find_record& entry) {
    host_drive* current = drives_.default_drive();
    if (current == nullptr || !is_one_entry_name(entry.name)) return {reason_refused};
    if (stack_left() < stack_room_for_a_level) return {ENOMEM};
    return current->current->enter_to_search(entry.name);
}

}  // namespace voskarin::posix
