// Find First and Find Next over the listing of an open directory, and
// what is done to an entry they return: deleting it, clearing its
// attributes. Each names one entry of the directory's descriptor, never a
// path, and never follows a link. Errors are values: a search keeps the
// reason it ended early, a deletion returns its errno.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include "platform/dos_services.h"
#include "platform/host/age_basis.h"
#include "platform/host/dos_pattern.h"
#include "platform/posix/walk/directory_chain.h"
#include "platform/posix/walk/directory_listing.h"

namespace voskarin::posix {

// A file younger than this is passed over, as if its name did not match:
// its time `by` says is after `after`. A file whose birth time cannot be
// read counts as young.
struct age_limit {
    timespec after;
    age_basis by = age_basis::newest;
};

// The most bytes of names and entries a level keeps of its
// subdirectories as its file search passes them; past them, the search
// for subdirectories reads the listing again from the piece where
// keeping stopped.
inline constexpr size_t passed_directories_bound = 8 * 1024 * 1024;
static_assert(passed_directories_bound <= most_listing_bound);

// What the searches of a sweep go by.
struct search_options {
    std::optional<age_limit> spare;
    // Once set, a search finds nothing more: the sweep is stopping.
    const std::atomic<bool>* stop = nullptr;
    // Bytes of a listing's piece.
    size_t piece_bytes = listing_bound;
    // Bytes a level keeps of the subdirectories its file search passes.
    size_t passed_bytes = passed_directories_bound;

    bool stopping() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
};

// The search a find record is running: the directory's listing and the
// place in it.
struct search_state {
    std::shared_ptr<directory_listing> listing;
    size_t next = 0;
    dos_pattern pattern{"*.*"};
    uint8_t mask = 0;
    uint64_t directory = 0;  // the visit of the directory searched
    // Set File Attributes 0 on the entry last found: its read-only bit no
    // longer refuses its deletion. Each find starts without it.
    bool read_only_cleared = false;
    // A piece of the listing could not be read, or the directory was found
    // outside the drive: the search ended there, before the directory's
    // end, for `failure`.
    bool ended_early = false;
    int failure = 0;
    // A file search over a listing in pieces keeps the subdirectories it
    // passes, up to `keep_bytes`, in the chain of pieces `kept`, which it
    // gives the level as its passed_directories: a piece for each piece
    // of the listing, the last `keeping_into` (null once keeping ended),
    // those before it holding `kept_before` bytes.
    std::shared_ptr<directory_listing> kept = nullptr;
    directory_listing* keeping_into = nullptr;
    size_t kept_before = 0;
    size_t keep_bytes = 0;
    // A search for subdirectories over those passed before keeping them
    // stopped goes on over the listing from here; 0 when they are whole.
    off_t rest_at = 0;
};

/// Find First and Find Next over the listing of a directory level, its
/// pieces read from the level's descriptor as the search reaches them,
/// each file's status read from it when the search needs it. A file
/// younger than the options' `spare` is passed over.
bool first_match(directory_level& level, search_state& search, const char* pattern, uint8_t attribute_mask,
                 const search_options& options, find_record& record);
bool next_match(directory_level& level, search_state& search, const search_options& options, find_record& record);

/// Reads the next piece of a listing read in pieces into the level's
/// listing: from where the descriptor stands, or from where the last
/// piece ended when the descriptor was read beyond it or opened again
/// meanwhile (on the way back up a deep tree). The errno of the read that
/// failed, or 0.
int read_next_piece(directory_level& level);

// What a deletion did, and the errno of a refusal (0 when the program's
// own checks refused it).
struct deletion {
    delete_result result;
    int error;
};

/// Delete File for the entry the search last found in the directory
/// `directory_fd`: the entry itself, never what a link points at.
deletion delete_entry_at(int directory_fd, const search_state& search, const find_record& entry);
/// Set File Attributes 0, in the search's own view of the entry.
bool clear_attributes_of(search_state& search, const find_record& entry);

// One directory level held apart from any drive's current directory, its
// listing read when it was opened. One search at a time: the record's
// search state is not used.
class listed_directory final : public swept_directory {
public:
    listed_directory(directory_level& level, const search_options& options) : level_(level), options_(options) {}

    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask) override;
    bool find_next(find_record& record) override;
    delete_result delete_file(const find_record& entry) override;
    bool clear_attributes(const find_record& entry) override { return clear_attributes_of(search_, entry); }
    int last_failure() const override { return last_failure_; }
    bool search_ended_early(const find_record&) const override { return search_.ended_early; }

private:
    bool found(bool found);

    directory_level& level_;
    const search_options& options_;
    search_state search_;
    int last_failure_ = 0;
};

}  // namespace voskarin::posix
