// What a step of a walk came to: done, or the reason it was not, as a
// value the step returns. A reason is the errno of the system call that
// failed, or one of the walk's own reasons, where no call failed; those
// lie above every errno.
#pragma once

namespace voskarin::posix {

// Refused by the program's own checks: a name that is not one entry, a
// link, a changed entry, no room.
inline constexpr int reason_refused = 1 << 16;
// The directory no longer lies below the drive root: it, or a directory
// above it, was moved out of the drive.
inline constexpr int reason_moved_out = reason_refused + 1;

inline bool is_own_reason(int reason) { return reason >= reason_refused; }

struct [[nodiscard]] step_outcome {
    int reason = 0;
    explicit operator bool() const { return reason == 0; }
};

inline constexpr step_outcome step_done{};

/// The outcome of a call that failed with `error`: the program's own
/// refusal when the call gave none.
inline step_outcome failed_with(int error) { return {error != 0 ? error : reason_refused}; }

}  // namespace voskarin::posix
