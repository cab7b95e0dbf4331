// Which of a file's times its age is read from, as --age-by and a
// cleaning rule's age-by= name it.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace voskarin {

enum class age_basis { mtime, atime, ctime, btime, newest };

/// Whether the moment `a` comes after `b`.
inline bool later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

inline constexpr const char* age_basis_names[] = {"mtime", "atime", "ctime", "btime", "newest"};

inline const char* age_basis_name(age_basis basis) { return age_basis_names[int(basis)]; }

inline std::optional<age_basis> age_basis_named(const std::string& name) {
    for (int i = 0; i < 5; ++i)
        if (name == age_basis_names[i]) return age_basis(i);
    return std::nullopt;
}

}  // namespace voskarin
