// Paths as a user writes them (C:\TEMP, C:TEMP, \WORK, ..\OLD) on a
// host: parsed into a drive and names, walked one entry at a time from
// the drive root, and recognised as a directory of the drive's current
// chain on the way back up a sweep.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/dos_services.h"
#include "platform/posix/drives/drive_map.h"

namespace voskarin::posix {

// A user's path split into its drive, whether it starts at the root, and
// its names.
struct dos_path {
    drive_number drive = 0;
    bool absolute = false;
    std::vector<std::string> components;
};

/// The drive is the default one unless the path names its own.
dos_path parse_dos_path(const char* path, drive_number default_drive);

/// Opens the directory a path names into `chain`, one name at a time from
/// the drive root. ".." is resolved by name and never climbs above the
/// root.
step_outcome walk(drive_map& drives, host_drive& drive, const dos_path& path, std::optional<directory_chain>& chain);

/// The depth of the directory of a chain whose full text on drive
/// `letter` is `path`, or nothing when the path is not one of the chain's
/// directories. `names` are the chain's names from the root down: size()
/// of them, each a std::string by operator[].
template <typename name_list>
std::optional<size_t> depth_on_chain(const char* path, char letter, const name_list& names) {
    if (fold_to_upper(path[0]) != letter || path[1] != ':' || path[2] != '\\') return std::nullopt;
    const char* rest = path + 3;
    for (size_t depth = 0;; ++depth) {
        if (*rest == '\0') return depth;
        if (depth == names.size()) return std::nullopt;
        if (depth > 0 && *rest++ != '\\') return std::nullopt;
        const std::string& name = names[depth];
        if (std::strncmp(rest, name.c_str(), name.size()) != 0) return std::nullopt;
        rest += name.size();
    }
}

/// The names of a chain from the root down, without copying them.
struct chain_names {
    const directory_chain& chain;
    size_t size() const { return chain.depth(); }
    const std::string& operator[](size_t index) const { return chain.level(index + 1).name; }
};

/// The DOS text of a host path below a drive's root, given the part
/// below it: C:\ for the root, C:\temp\x below it. Nothing when a name
/// holds a backslash, which would read as a separator.
std::optional<std::string> dos_form_below_root(char letter, const std::string& below_root);

/// The text of a subdirectory `name` of the directory whose text, at
/// `depth` levels below the drive root, is `text`.
void append_to_directory_text(std::string& text, size_t depth, const std::string& name);

/// The text of the drive's directory that `chain` reaches.
std::string directory_text(char letter, const directory_chain& chain);

/// The host path of the directory at `depth` on `chain`, a chain of
/// `drive`: its root with every link resolved, then the names below it.
std::string host_path_of(const host_drive& drive, const directory_chain& chain, size_t depth);

/// `directory`'s host path with `name` below it.
std::string host_path_below(const std::string& directory, const char* name);

}  // namespace voskarin::posix
