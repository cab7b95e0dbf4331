/*
 * Opens the root directory of each configured drive letter and answers which drive a number or a
 * host path belongs to. The constructor's steps depend on each other: mapping the letters gives
 * the count that sizes the descriptor cache, the cache must exist before a chain is made, and the
 * starting directory is chosen last. A drive counts as mapped only when every check on its root
 * has passed, and the lookups hand out no other. Drive numbers 1 to 26 index the array directly,
 * so slot 0 stays unmapped.
 */
#include "platform/posix/drives/drive_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/host/text_parts.h"

namespace voskarin::posix {
namespace {

drive_problem problem_opening(int error) {
    if (error == ENOENT) return drive_problem::missing;
    if (error == ENOTDIR) return drive_problem::not_directory;
    return drive_problem::unreadable;
}

drive_problem problem_of_value(const char* value) {
    // Null is tested first because the tests below read value[0].
    if (value == nullptr) return drive_problem::unset;
    if (value[0] == '\0') return drive_problem::empty;
    if (value[0] != '/') return drive_problem::relative;
    return drive_problem::none;
}

// A drive is the directory its variable names, opened once for the run.
bool map_drive(host_drive& drive, const char* value) {
    if (value != nullptr) drive.configured = value;
    drive.problem = problem_of_value(value);
    if (drive.problem != drive_problem::none) return false;
    // O_DIRECTORY makes a plain file fail with ENOTDIR, which becomes not_directory; O_CLOEXEC
    // keeps the descriptor out of programs started by exec.
    drive.root_fd = open(value, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (drive.root_fd < 0) drive.problem = problem_opening(errno);
    struct statvfs filesystem {};
    char resolved[PATH_MAX];
    // The failed open is tested first, so no later call gets a negative descriptor.
    if (drive.root_fd < 0 || !identify(drive.root_fd, drive.identity) || fstatvfs(drive.root_fd, &filesystem) != 0 ||
        realpath(value, resolved) == nullptr) {
        if (drive.root_fd >= 0) close(drive.root_fd);
        // Back to -1, or the destructor would close the same number again.
        drive.root_fd = -1;
        // A failed open keeps its own reason; a failure after it counts as unreadable.
        if (drive.problem == drive_problem::none) drive.problem = drive_problem::unreadable;
        return false;
    }
    drive.mapped = true;
    drive.host_root = without_trailing_slash(value);
    drive.real_root = resolved;
    drive.watch = std::make_shared<ancestor_watch>(drive.root_fd, drive.identity);
    drive.fragment_size = uint32_t(filesystem.f_frsize);
    return true;
}

}  // namespace

const char* environment_value(char** environment, const std::string& name) {
    // The '=' must follow the name at once, so a longer name with the same start does not match.
    // The first match wins, and the result points into the environment itself.
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=')
            return *entry + name.size() + 1;
    return nullptr;
}

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// With root /srv/c, the path /srv/c/temp gives "temp", /srv/c gives "", and /srv/cd gives nothing,
// as no slash follows the root.
std::optional<std::string> part_below_root(const std::string& path, const std::string& root) {
    // This root ends in the slash that the test below looks for after it. The path must not be
    // empty, since substr(1) would throw.
    if (root == "/") return path.substr(1);
    if (path.compare(0, root.size(), root) != 0) return std::nullopt;
    if (path.size() == root.size()) return std::string();
    if (path[root.size()] != '/') return std::nullopt;
    return path.substr(root.size() + 1);
}

drive_map::drive_map(char** environment) {
    size_t mapped = 0;
    for (int letter = 1; letter <= 26; ++letter) {
        const std::string variable = std::string("VOSKARIN_DRIVE_") + letter_of_drive(drive_number(letter));
        if (map_drive(drives_[letter], environment_value(environment, variable))) ++mapped;
    }
    // Must come before the chains: chain_at_root dereferences the cache made here.
    set_limits(mapped);
    for (host_drive& drive : drives_)
        if (drive.mapped) drive.current.emplace(chain_at_root(drive));
    choose_starting_directory();
}

drive_map::~drive_map() {
    for (host_drive& drive : drives_) {
        // The chain was built on root_fd, so it goes before that descriptor is closed.
        drive.current.reset();
        if (drive.root_fd >= 0) close(drive.root_fd);
    }
}

host_drive* drive_map::drive(drive_number number) {
    if (number < 1 || number > 26 || !drives_[number].mapped) return nullptr;
    return &drives_[number];
}

const host_drive* drive_map::drive(drive_number number) const {
    if (number < 1 || number > 26 || !drives_[number].mapped) return nullptr;
    return &drives_[number];
}

drive_problem drive_map::problem_of(drive_number number) const {
    if (number < 1 || number > 26) return drive_problem::unset;
    return drives_[number].problem;
}

const std::string& drive_map::configured_value(drive_number number) const {
    // Static, so the reference returned stays valid after the call.
    static const std::string none;
    if (number < 1 || number > 26) return none;
    return drives_[number].configured;
}

bool drive_map::any_mapped() const {
    return std::any_of(std::begin(drives_), std::end(drives_), [](const host_drive& drive) { return drive.mapped; });
}

void drive_map::select(drive_number number) {
    if (drive(number) != nullptr) default_ = number;
}

directory_chain drive_map::chain_at_root(const host_drive& drive) {
    return directory_chain(drive.root_fd, drive.identity, drive.watch, *descriptors_);
}

// Descriptors: past the drive roots, their watches and a few spare ones,
// for the directories of every walk, the current paths' and the parallel
// sweep's together.
void drive_map::set_limits(size_t mapped_drives) {
    // With two drives mapped the argument is 3 + 4 + 8 = 15.
    descriptor_budget_ = walk_descriptor_budget(3 + 2 * mapped_drives + 8);
    descriptors_ = std::make_unique<descriptor_cache>(descriptor_budget_);
}

std::optional<std::pair<drive_number, std::string>> drive_map::drive_holding(const std::string& host_path) const {
    std::optional<std::pair<drive_number, std::string>> best;
    size_t best_length = 0;
    for (int letter = 1; letter <= 26; ++letter) {
        const host_drive& drive = drives_[letter];
        if (!drive.mapped) continue;
        for (const std::string* root : {&drive.host_root, &drive.real_root}) {
            const auto rest = part_below_root(host_path, *root);
            // With C: on /srv and D: on /srv/c, /srv/c/temp goes to D: as "temp", since 6 is
            // longer than 4. Two letters on the same root give the lower one, because an equal
            // length does not replace the first.
            if (rest && (!best || root->size() > best_length)) {
                best.emplace(drive_number(letter), *rest);
                best_length = root->size();
            }
        }
    }
    return best;
}

// The drive whose root holds the working directory (the deepest such
// root) starts as the default, with that directory current; otherwise the
// lowest mapped drive, at its root.
void drive_map::choose_starting_directory() {
    default_ = 3;
    // Counting down leaves the lowest mapped letter as the last one assigned; with none mapped, 3
    // stands.
    for (int letter = 26; letter >= 1; --letter)
        if (drives_[letter].mapped) default_ = drive_number(letter);

    char working[PATH_MAX];
    if (getcwd(working, sizeof(working)) == nullptr) return;
    const auto holding = drive_holding(working);
    if (!holding) return;
    // Set before the walk below, so when that fails the drive is still the default, at its root.
    default_ = holding->first;

    host_drive& drive = drives_[holding->first];
    directory_chain chain = chain_at_root(drive);
    for (const std::string& name : split_into_parts(holding->second, "/"))
        if (!chain.enter(name)) return;
    // The chain was walked by name, so device and inode must show that it reached the process's
    // real working directory before it becomes current.
    struct stat here {};
    directory_identity reached;
    if (!identify(chain.current_fd(), reached) || stat(".", &here) != 0 || here.st_dev != reached.device ||
        here.st_ino != reached.inode)
        return;
    drive.current = std::move(chain);
}

}  // namespace voskarin::posix
