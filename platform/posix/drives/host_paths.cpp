/*
 * Turns a user's path into a drive and names, opens the directory they lead to, and builds DOS or
 * host text back from names and chains. parse_dos_path only splits text; walk settles the dots and
 * then opens.
 */
#include "platform/posix/drives/host_paths.h"

#include <cerrno>

#include "core/text.h"
#include "platform/host/text_parts.h"

namespace voskarin::posix {

dos_path parse_dos_path(const char* path, drive_number default_drive) {
    dos_path parsed;
    parsed.drive = default_drive;
    // C:TEMP gives drive C:, not absolute, with the name TEMP; \WORK keeps the default drive and
    // is absolute.
    if (is_ascii_letter(path[0]) && path[1] == ':') {
        parsed.drive = drive_of_letter(path[0]);
        path += 2;
    }
    parsed.absolute = path[0] == '\\' || path[0] == '/';
    parsed.components = split_into_parts(path, "\\/");
    return parsed;
}

step_outcome walk(drive_map& drives, host_drive& drive, const dos_path& path, std::optional<directory_chain>& chain) {
    // A relative path starts from the drive's current names: with \WORK\A current, ..\OLD drops A
    // and gives WORK, OLD. Nothing is opened until all names are settled.
    std::vector<std::string> names = path.absolute ? std::vector<std::string>() : drive.current->names();
    for (const std::string& component : path.components) {
        if (component == ".") continue;
        if (component == "..") {
            if (names.empty()) return {ENOENT};
            names.pop_back();
        } else {
            names.push_back(component);
        }
    }
    // Filled before the first name is entered, so after a failure it holds a chain that stopped
    // partway; use it only on success.
    chain.emplace(drives.chain_at_root(drive));
    for (const std::string& name : names)
        if (const step_outcome entered = chain->enter(name); !entered) return entered;
    return step_done;
}

std::optional<std::string> dos_form_below_root(char letter, const std::string& below_root) {
    std::string text = std::string(1, letter) + ":\\";
    bool first = true;
    for (const std::string& name : split_into_parts(below_root, "/")) {
        if (name.find('\\') != std::string::npos) return std::nullopt;
        if (!first) text += '\\';
        text += name;
        first = false;
    }
    return text;
}

void append_to_directory_text(std::string& text, size_t depth, const std::string& name) {
    if (depth > 0) text += '\\';
    text += name;
}

std::string directory_text(char letter, const directory_chain& chain) {
    std::string text = std::string(1, letter) + ":\\";
    for (size_t depth = 1; depth <= chain.depth(); ++depth)
        append_to_directory_text(text, depth - 1, chain.level(depth).name);
    return text;
}

std::string host_path_of(const host_drive& drive, const directory_chain& chain, size_t depth) {
    std::string path = drive.real_root;
    // Depth 0 gives the root alone; depth must not exceed the chain's own.
    for (size_t level = 1; level <= depth; ++level) {
        if (path.empty() || path.back() != '/') path += '/';
        path += chain.level(level).name;
    }
    return path;
}

std::string host_path_below(const std::string& directory, const char* name) {
    std::string path = directory;
    // A directory of "/" gets no second slash.
    if (path.empty() || path.back() != '/') path += '/';
    return path + name;
}

}  // namespace voskarin::posix
