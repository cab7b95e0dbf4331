// A platform's own way through a whole tree: a host can read and sweep
// directories ahead with several workers while the sweep's rules, which
// the core hands over, stay the core's. What it writes and counts is what
// the core's own sweep would, in the same order.
//
// The rules are called from several threads at once. A walker may run
// sweep_files, each_subdirectory, subdirectory_not_searched and
// not_searched_further on one sweep_rules object from any of its threads,
// in any order across directories, each call with a directory, a find
// record and a console or sweep_results of that call's own: no two
// threads ever share one of these. The rules only read themselves while a
// sweep runs, so this needs no lock of theirs. A directory's own
// sweep_files and each_subdirectory come from one thread, in that order;
// the warnings about its subdirectories may come from others. What the
// calls wrote and counted is put together in the sweep's order by the
// walker alone, on the thread that called sweep_tree, into the
// sweep_results it was given.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "platform/dos_services.h"
#include "core/sweep_counts.h"

namespace voskarin {

// Where the work on a directory goes: its lines, and its counts and
// bytes.
struct sweep_results {
    console& out;
    sweep_counters& counters;
    space_totals& totals;
};

class subdirectory_visitor {
public:
    /// One subdirectory to sweep, as its directory's search returned it.
    /// False stops the rest of that directory's subdirectories.
    virtual bool visit(const find_record& entry) = 0;

protected:
    ~subdirectory_visitor() = default;
};

// The rules of one sweep, each call about one directory; calls about
// different directories may run at once, from a walker's threads.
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
    /// Sweeps the current directory of `drive`, the start the core has
    /// just entered, where its own sweep would start, and everything below
    /// it by `rules`. `results` is written only from the
    /// calling thread. False, with nothing done, when the platform leaves
    /// the sweep to the core.
    virtual bool sweep_tree(drive_number drive, sweep_rules& rules, sweep_results& results) = 0;

protected:
    ~tree_walker() = default;
};

}  // namespace voskarin
