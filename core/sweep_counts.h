// What a sweep counts and adds up, per drive or environment directory and
// for the whole run.
#pragma once

#include "figure_width.h"

namespace voskarin {

// Per drive or environment directory; the caller prints and clears them.
struct sweep_counters {
    signed_figure dirs_searched = 0;
    signed_figure files_deleted = 0;
};

// Whole-run totals; additions wrap at the figures' width (2^32 on DOS).
struct space_totals {
    figure bytes_deleted = 0;
    figure slack_bytes = 0;
};

// Counts made apart, for one directory, added to the ones they belong to.
inline void add_counts(sweep_counters& into, const sweep_counters& part) {
    into.dirs_searched += part.dirs_searched;
    into.files_deleted += part.files_deleted;
}

inline void add_totals(space_totals& into, const space_totals& part) {
    into.bytes_deleted += part.bytes_deleted;
    into.slack_bytes += part.slack_bytes;
}

// The bytes of a file's last cluster that the file does not fill.
inline figure cluster_slack(figure size, uint32_t cluster_size) {
    if (cluster_size == 0) return 0;
    const figure cluster = cluster_size;
    return (cluster - size % cluster) % cluster;
}

}  // namespace voskarin
