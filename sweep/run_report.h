// The run report: the space reclaimed, with thousands separators and
// right-aligned columns, and the elapsed run time.
#pragma once

#include <cstdint>

#include "sweep/run_state.h"

namespace voskarin {

// Room for the longest text, 18,446,744,073,709,551,615, and more.
inline constexpr int number_text_capacity = 32;

// The decimal text of `value` with a comma between groups of three
// digits counted from the right, into a buffer of number_text_capacity.
void format_with_commas(figure value, char* text);

// `start_time` is the calendar time at which the work phase began.
void print_run_report(run_state& run, uint32_t start_time);

}  // namespace voskarin
