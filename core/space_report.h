// The space reclaimed, with thousands separators and right-aligned
// columns, and the elapsed run time: the end of every report.
#pragma once

#include <cstdint>

#include "core/sweep_counts.h"
#include "platform/console.h"

namespace voskarin {

// Room for the longest text, 18,446,744,073,709,551,615, and more.
inline constexpr int number_text_capacity = 32;

// The decimal text of `value` with a comma between groups of three
// digits counted from the right, into a buffer of number_text_capacity.
void format_with_commas(figure value, char* text);

/// The space reclaimed, when any was, and the time from `start_time` to
/// `end_time` (calendar times in seconds).
void print_space_and_time(console& out, const space_totals& totals, bool dry_run, uint32_t start_time,
                          uint32_t end_time);

}  // namespace voskarin
