// A platform's own way through a whole tree: a host can read and sweep
// directories ahead with several workers while the sweep's rules, which
// the core hands over, stay the core's. What it writes and counts is what
// the core's own sweep would, in the same order.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "platform/dos_services.h"
#include "sweep/sweep_counts.h"

namespace voskarin {

// Where the work on a directory goes: its lines, its counts and bytes,
// and the retry count of the file being tried.
struct sweep_results {
    console& out;
    sweep_counters& counters;
    space_totals& totals;
    uint16_t& retry_count;
};

class subdirectory_visitor {
public:
    /// One subdirectory to sweep, as its directory's search returned it.
    /// False stops the rest of that directory's subdirectories.
    virtual bool visit(const find_record& entry) = 0;

protected:
    ~subdirectory_visitor() = default;
};

// The rules of one sweep, for one directory at a time.
class sweep_rules {
public:
    /// The directory's own part: it is counted, listed when asked, and
    /// its matching files are deleted and reported. `directory_text` is
    /// its full path with its drive (C:\ or C:\WORK\OLD).
    virtual void sweep_files(swept_directory& directory, find_record& entry, const char* directory_text,
                             sweep_results& results) = 0;
    /// Visits the subdirectories to sweep, in the order found. False when
    /// the visitor stopped it.
    virtual bool each_subdirectory(swept_directory& directory, find_record& entry, subdirectory_visitor& visitor) = 0;
    /// A subdirectory `name` of `directory_text` that could not be entered,
    /// for the platform's `reason` (see swept_directory::last_failure).
    virtual void subdirectory_not_searched(console& out, const char* directory_text, const char* name, int reason) = 0;
    /// A directory that could not be reached again, so the rest of it is
    /// left alone, or whose entries could not all be read.
    virtual void not_searched_further(console& out, const char* directory_text, int reason) = 0;

protected:
    ~sweep_rules() = default;
};

class tree_walker {
public:
    /// Sweeps the default drive's current directory and everything below
    /// it by `rules`. False, with nothing done, when the platform leaves
    /// the sweep to the core.
    virtual bool sweep_tree(sweep_rules& rules, sweep_results& results) = 0;

protected:
    ~tree_walker() = default;
};

}  // namespace voskarin
