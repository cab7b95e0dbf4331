// The unit the processors share memory in. What several threads change
// often is kept on lines apart: one thread's change to a line stalls
// every other that reads or changes anything on it (a lock and a counter
// side by side made a sweep with workers a third slower, depending on
// where the heap put them).
#pragma once

#include <cstddef>

namespace voskarin::posix {

inline constexpr size_t cache_line = 64;

}  // namespace voskarin::posix
