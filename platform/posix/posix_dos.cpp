#include "platform/posix/posix_dos.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>

#include "platform/host/dos_pattern.h"
#include "platform/host/text_parts.h"
#include "core/text.h"

namespace voskarin::posix {
namespace {

inline constexpr uint8_t type_attributes = attribute_hidden | attribute_system | attribute_directory;
inline constexpr size_t stack_bytes_per_level = 1024;  // several times what a level uses
inline constexpr size_t text_bytes_limit = 64 * 1024 * 1024;

// The root without a trailing slash, so "/srv/c/" and "/srv/c" compare
// alike; the filesystem root stays "/".
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The part of `path` below `root`, or nothing when it is not below it.
std::optional<std::string> below_root(const std::string& path, const std::string& root) {
    if (root == "/") return path.substr(1);
    if (path.compare(0, root.size(), root) != 0) return std::nullopt;
    if (path.size() == root.size()) return std::string();
    if (path[root.size()] != '/') return std::nullopt;
    return path.substr(root.size() + 1);
}

entry_kind kind_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return entry_kind::directory;
    if (S_ISREG(mode)) return entry_kind::file;
    if (S_ISLNK(mode)) return entry_kind::link;
    return entry_kind::other;
}

bool is_one_entry_name(const char* name) {
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

}  // namespace

// The search a find record is running: the directory's listing and the
// place in it.
struct host_search {
    std::shared_ptr<directory_listing> listing;
    size_t next = 0;
    dos_pattern pattern{"*.*"};
    uint8_t mask = 0;
    directory_identity directory;
};

posix_dos::posix_dos(char** environment) {
    map_drives();
    choose_starting_directory();
    translate_environment(environment);
}

posix_dos::~posix_dos() {
    for (host_drive& drive : drives_) {
        drive.current.reset();
        if (drive.root_fd >= 0) close(drive.root_fd);
    }
}

namespace {

// A drive is the directory its variable names, opened once for the run;
// every later step on the drive starts from this descriptor.
bool map_drive(host_drive& drive, char letter) {
    const std::string variable = std::string("VOSKARIN_DRIVE_") + letter;
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || value[0] != '/') return false;
    drive.root_fd = open(value, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct statvfs filesystem {};
    char resolved[PATH_MAX];
    if (drive.root_fd < 0 || !identify(drive.root_fd, drive.identity) || fstatvfs(drive.root_fd, &filesystem) != 0 ||
        realpath(value, resolved) == nullptr) {
        if (drive.root_fd >= 0) close(drive.root_fd);
        drive.root_fd = -1;
        return false;
    }
    drive.mapped = true;
    drive.host_root = without_trailing_slash(value);
    drive.real_root = resolved;
    drive.fragment_size = uint32_t(filesystem.f_frsize);
    return true;
}

}  // namespace

void posix_dos::map_drives() {
    size_t mapped = 0;
    for (int letter = 1; letter <= 26; ++letter)
        if (map_drive(drives_[letter], char('A' + letter - 1))) ++mapped;
    set_limits(mapped);
    for (host_drive& drive : drives_)
        if (drive.mapped) drive.current.emplace(drive.root_fd, drive.identity, descriptor_budget_);
}

// Descriptors: half of what is left after the drive roots and a few
// spare ones, for the directories of the current paths. Depth: what the
// stack holds with room to spare.
void posix_dos::set_limits(size_t mapped_drives) {
    struct rlimit limit {};
    const size_t soft = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? size_t(limit.rlim_cur) : 64;
    const size_t reserved = 3 + mapped_drives + 8;
    descriptor_budget_ = std::clamp<size_t>(soft > reserved ? (soft - reserved) / 2 : 1, 1, 1024);
    const size_t stack = getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                             ? size_t(limit.rlim_cur)
                             : 100000 * stack_bytes_per_level;
    max_depth_ = std::max<size_t>(stack / stack_bytes_per_level, 256);
}

// The drive whose root holds the working directory (the deepest such
// root) starts as the default, with that directory current; otherwise the
// lowest mapped drive, at its root.
void posix_dos::choose_starting_directory() {
    default_drive_ = 3;
    for (int letter = 26; letter >= 1; --letter)
        if (drives_[letter].mapped) default_drive_ = drive_number(letter);

    char working[PATH_MAX];
    if (getcwd(working, sizeof(working)) == nullptr) return;
    int best = 0;
    std::string best_rest;
    for (int letter = 1; letter <= 26; ++letter) {
        const host_drive& drive = drives_[letter];
        if (!drive.mapped) continue;
        const auto rest = below_root(working, drive.real_root);
        if (rest && (best == 0 || drive.real_root.size() > drives_[best].real_root.size())) {
            best = letter;
            best_rest = *rest;
        }
    }
    if (best == 0) return;
    default_drive_ = drive_number(best);

    host_drive& drive = drives_[best];
    directory_chain chain(drive.root_fd, drive.identity, descriptor_budget_);
    for (const std::string& name : split_into_parts(best_rest, "/"))
        if (!chain.enter(name)) return;
    struct stat here {};
    const directory_level& reached = chain.level(chain.depth());
    if (stat(".", &here) != 0 || here.st_dev != reached.identity.device || here.st_ino != reached.identity.inode)
        return;
    drive.current = std::move(chain);
}

// A host path that lies in a drive is shown as that drive's path, so
// TMP=/srv/c/temp with C: on /srv/c reads as C:\temp.
std::optional<std::string> posix_dos::dos_form_of_host_path(const std::string& value) const {
    int best = 0;
    std::string best_rest;
    size_t best_length = 0;
    for (int letter = 1; letter <= 26; ++letter) {
        const host_drive& drive = drives_[letter];
        if (!drive.mapped) continue;
        for (const std::string* root : {&drive.host_root, &drive.real_root}) {
            const auto rest = below_root(value, *root);
            if (rest && (best == 0 || root->size() > best_length)) {
                best = letter;
                best_rest = *rest;
                best_length = root->size();
            }
        }
    }
    if (best == 0) return std::nullopt;
    std::string text = std::string(1, char('A' + best - 1)) + ":\\";
    bool first = true;
    for (const std::string& name : split_into_parts(best_rest, "/")) {
        // A backslash in a host name would read as a separator.
        if (name.find('\\') != std::string::npos) return std::nullopt;
        if (!first) text += '\\';
        text += name;
        first = false;
    }
    return text;
}

void posix_dos::translate_environment(char** environment) {
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
        std::optional<std::string> dos_form;
        if (!value.empty() && value[0] == '/' && value.find(':') == std::string::npos)
            dos_form = dos_form_of_host_path(value);
        environment_.push_back(dos_form ? text.substr(0, equals + 1) + *dos_form : text);
    }
}

host_drive* posix_dos::drive(drive_number number) {
    if (number < 1 || number > 26 || !drives_[number].mapped) return nullptr;
    return &drives_[number];
}

std::optional<posix_dos::dos_path> posix_dos::parse(const char* path) const {
    dos_path parsed;
    parsed.drive = default_drive_;
    if (is_ascii_letter(path[0]) && path[1] == ':') {
        parsed.drive = drive_number(fold_to_upper(path[0]) - 64);
        path += 2;
    }
    parsed.absolute = path[0] == '\\' || path[0] == '/';
    parsed.components = split_into_parts(path, "\\/");
    return parsed;
}

// Opens the directory a path names, one component at a time from the
// drive root. ".." is resolved by name and never climbs above the root.
std::optional<directory_chain> posix_dos::walk(host_drive& drive, const dos_path& path) {
    std::vector<std::string> names = path.absolute ? std::vector<std::string>() : drive.current->names();
    for (const std::string& component : path.components) {
        if (component == ".") continue;
        if (component == "..") {
            if (names.empty()) return std::nullopt;
            names.pop_back();
        } else {
            names.push_back(component);
        }
    }
    directory_chain chain(drive.root_fd, drive.identity, descriptor_budget_);
    for (const std::string& name : names)
        if (!chain.enter(name)) return std::nullopt;
    return chain;
}

std::string posix_dos::directory_text(drive_number number, const directory_chain& chain) const {
    std::string text = std::string(1, char('A' + number - 1)) + ":\\";
    for (size_t depth = 1; depth <= chain.depth(); ++depth) {
        if (depth > 1) text += '\\';
        text += chain.level(depth).name;
    }
    return text;
}


void posix_dos::select_disk(drive_number number) {
    if (drive(number) != nullptr) default_drive_ = number;
}

// Bytes per sector 512 and sectors per cluster from the filesystem's
// fragment size, so their product is the fragment size.
bool posix_dos::get_disk_free_space(drive_number number, disk_geometry& geometry) {
    const host_drive* found = drive(number);
    if (found == nullptr || found->fragment_size == 0) return false;
    if (found->fragment_size >= 512 && found->fragment_size % 512 == 0)
        geometry = {uint16_t(found->fragment_size / 512), 512};
    else
        geometry = {1, uint16_t(found->fragment_size)};
    return true;
}

// The way back up a sweep: a full path that is the text of a directory on
// the drive's current chain is reached by climbing, with every directory
// checked against the one that was left, never by looking names up again.
posix_dos::ancestor_result posix_dos::return_to_ancestor(host_drive& drive, drive_number number,
                                                         const char* path) {
    if (fold_to_upper(path[0]) != char('A' + number - 1) || path[1] != ':' || path[2] != '\\')
        return ancestor_result::not_on_chain;
    const directory_chain& chain = *drive.current;
    const char* rest = path + 3;
    for (size_t depth = 0;; ++depth) {
        if (*rest == '\0')
            return drive.current->return_to(depth) ? ancestor_result::reached : ancestor_result::failed;
        if (depth == chain.depth()) return ancestor_result::not_on_chain;
        if (depth > 0 && *rest++ != '\\') return ancestor_result::not_on_chain;
        const std::string& name = chain.level(depth + 1).name;
        if (std::strncmp(rest, name.c_str(), name.size()) != 0) return ancestor_result::not_on_chain;
        rest += name.size();
    }
}

bool posix_dos::change_directory(const char* path) {
    const auto parsed = parse(path);
    host_drive* target = parsed ? drive(parsed->drive) : nullptr;
    if (target == nullptr) return false;
    switch (return_to_ancestor(*target, parsed->drive, path)) {
        case ancestor_result::reached:
            return true;
        case ancestor_result::failed:
            return false;
        case ancestor_result::not_on_chain:
            break;
    }
    auto chain = walk(*target, *parsed);
    if (!chain) return false;
    target->current = std::move(chain);
    return true;
}

bool posix_dos::enter_subdirectory(const find_record& entry) {
    host_drive* current = drive(default_drive_);
    return current != nullptr && is_one_entry_name(entry.name) && current->current->depth() < max_depth_ &&
           current->current->enter(entry.name);
}

char* posix_dos::get_current_directory() {
    host_drive* current = drive(default_drive_);
    if (current == nullptr) return nullptr;
    const std::string text = directory_text(default_drive_, *current->current);
    if (text_bytes_held_ + text.size() + 1 > text_bytes_limit) return nullptr;
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    text_sizes_[copy] = text.size() + 1;
    text_bytes_held_ += text.size() + 1;
    return copy;
}

void posix_dos::release_text(char* text) {
    const auto held = text_sizes_.find(text);
    if (held != text_sizes_.end()) {
        text_bytes_held_ -= held->second;
        text_sizes_.erase(held);
    }
    std::free(text);
}

// The record's search state holds the address of its search.
find_record* posix_dos::open_find_record() {
    auto* record = new find_record{};
    host_search* search = new host_search;
    std::memcpy(record->search_state, &search, sizeof(search));
    return record;
}

void posix_dos::close_find_record(find_record* record) {
    delete search_of(*record);
    delete record;
}

host_search* posix_dos::search_of(const find_record& record) {
    host_search* search = nullptr;
    std::memcpy(&search, record.search_state, sizeof(search));
    return search;
}

bool posix_dos::find_first(find_record& record, const char* pattern, uint8_t attribute_mask) {
    host_search* search = search_of(record);
    host_drive* current = drive(default_drive_);
    if (search == nullptr || current == nullptr) return false;
    directory_chain& chain = *current->current;
    directory_level& level = chain.current();
    if (!level.listing) {
        // The root's descriptor outlives each chain, so it is always read
        // from its start.
        level.listing = read_listing(level.fd, level.read_before || chain.depth() == 0);
        level.read_before = true;
        if (!level.listing) return false;
    }
    *search = host_search{level.listing, 0, dos_pattern(pattern), attribute_mask, level.identity};
    return find_next(record);
}

// Names are matched before anything else, so an entry that does not match
// costs no system call. A file search reads each matching file's status
// for its size and read-only bit; a search for directories takes the
// entries' types from the directory read and leaves files' sizes at 0.
bool posix_dos::find_next(find_record& record) {
    host_search* running = search_of(record);
    host_drive* current = drive(default_drive_);
    if (running == nullptr || current == nullptr || !running->listing) return false;
    host_search& search = *running;
    directory_level& level = current->current->current();
    if (!same_directory(level.identity, search.directory)) return false;
    const directory_listing& listing = *search.listing;
    while (search.next < listing.entries.size()) {
        const listed_entry& entry = listing.entries[search.next++];
        const char* name = listing.name_of(entry);
        if (!search.pattern.matches(name)) continue;
        entry_kind kind = entry.kind;
        struct stat status {};
        bool have_status = false;
        if (kind == entry_kind::unknown) {
            if (fstatat(level.fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            kind = kind_of_mode(status.st_mode);
            have_status = true;
        }
        if (kind == entry_kind::other) continue;
        uint8_t attributes = kind == entry_kind::directory ? attribute_directory : attribute_archive;
        if (name[0] == '.') attributes |= attribute_hidden;
        if ((attributes & type_attributes & ~search.mask) != 0) continue;
        record.size = 0;
        record.time = record.date = 0;
        if (kind != entry_kind::directory && (search.mask & attribute_directory) == 0) {
            if (!have_status && fstatat(level.fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            kind = kind_of_mode(status.st_mode);
            if (kind == entry_kind::directory || kind == entry_kind::other) continue;
            if (kind == entry_kind::file && (status.st_mode & S_IWUSR) == 0) attributes |= attribute_read_only;
            record.size = status.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(status.st_size);
        }
        record.attributes = attributes;
        copy_text(record.name, sizeof(record.name), name);
        return true;
    }
    return false;
}

// Removes the entry itself, never what a link points at; a file without
// owner write permission is refused, as DOS refuses a read-only file.
bool posix_dos::delete_file(const find_record& entry) {
    host_drive* current = drive(default_drive_);
    if (current == nullptr || !is_one_entry_name(entry.name)) return false;
    const int fd = current->current->current_fd();
    if ((entry.attributes & attribute_read_only) != 0) {
        struct stat status {};
        if (fstatat(fd, entry.name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0) return false;
    }
    return unlinkat(fd, entry.name, 0) == 0;
}

// Attributes 0 give the owner write permission. A link is left alone.
bool posix_dos::clear_attributes(const find_record& entry) {
    host_drive* current = drive(default_drive_);
    if (current == nullptr || !is_one_entry_name(entry.name)) return false;
    const int fd = current->current->current_fd();
    struct stat status {};
    if (fstatat(fd, entry.name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) return false;
    return fchmodat(fd, entry.name, (status.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens the last component of a path in the directory the rest names,
// never following a link there. Sets `error` to errno on failure.
int posix_dos::open_in_parent(const char* path, int flags, mode_t mode, int& error) {
    auto parsed = parse(path);
    host_drive* target = parsed ? drive(parsed->drive) : nullptr;
    if (target == nullptr || parsed->components.empty() || !is_one_entry_name(parsed->components.back().c_str())) {
        error = ENOENT;
        return -1;
    }
    const std::string name = parsed->components.back();
    parsed->components.pop_back();
    auto parent = walk(*target, *parsed);
    if (!parent) {
        error = ENOENT;
        return -1;
    }
    const int fd = openat(parent->current_fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    error = fd < 0 ? errno : 0;
    return fd;
}

bool posix_dos::path_exists(const char* path) {
    int error = 0;
    const int fd = open_in_parent(path, O_PATH, 0, error);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    // O_PATH with O_NOFOLLOW fails on a link itself; a link still exists.
    return error == ELOOP;
}

// Creates the file, or truncates one that is there: a read-only file, or
// anything but a regular file, is refused.
file_handle posix_dos::create_file(const char* path) {
    int error = 0;
    int fd = open_in_parent(path, O_WRONLY | O_CREAT | O_EXCL, 0666, error);
    if (fd >= 0 || error != EEXIST) return fd;
    fd = open_in_parent(path, O_WRONLY | O_NONBLOCK, 0, error);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR) == 0 ||
        ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

file_handle posix_dos::open_file(const char* path) {
    int error = 0;
    const int fd = open_in_parent(path, O_RDONLY | O_NONBLOCK, 0, error);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int posix_dos::read_file(file_handle file, void* buffer, uint16_t count) {
    return int(read(file, buffer, count));
}

int posix_dos::write_file(file_handle file, const void* buffer, uint16_t count) {
    return int(write(file, buffer, count));
}

void posix_dos::close_file(file_handle file) { close(file); }

clock_reading posix_dos::get_time() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    return {uint8_t(local.tm_sec % 60), uint8_t(now.tv_nsec / 10000000)};
}

uint32_t posix_dos::calendar_time() { return uint32_t(time(nullptr)); }

void posix_dos::idle() {
    const struct timespec pause {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

const char* posix_dos::environment_entry(size_t index) {
    return index < environment_.size() ? environment_[index].c_str() : nullptr;
}

// There is no multiplex interrupt on a host; Windows counts as running
// when this is a Windows host's Linux, whose kernel release names it.
uint16_t posix_dos::identify_windows() {
    struct utsname system {};
    if (uname(&system) != 0) return 0x160A;
    std::string release = system.release;
    for (char& c : release) c = fold_to_lower(c);
    const bool windows = release.find("microsoft") != std::string::npos || release.find("wsl") != std::string::npos;
    return windows ? 0 : 0x160A;
}

}  // namespace voskarin::posix
