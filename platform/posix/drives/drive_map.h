// The drives of a host: VOSKARIN_DRIVE_A to VOSKARIN_DRIVE_Z each name
// the host directory that is that drive's root. Each root is opened once
// for the run; every later step on a drive starts from its descriptor.
// The map also knows the default drive and each drive's current
// directory, and the limits a sweep keeps to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos_services.h"
#include "platform/posix/walk/ancestor_watch.h"
#include "platform/posix/walk/descriptor_cache.h"
#include "platform/posix/walk/directory_chain.h"

namespace voskarin::posix {

// Why a drive's variable gives no usable root.
enum class drive_problem { none, unset, empty, relative, missing, not_directory, unreadable };

struct host_drive {
    bool mapped = false;
    drive_problem problem = drive_problem::unset;
    std::string configured;  // the variable's value, when it is set
    std::string host_root;   // as configured
    std::string real_root;   // with every link on the way resolved
    int root_fd = -1;
    directory_identity identity;
    std::shared_ptr<ancestor_watch> watch;  // whether directories still lie below the root
    uint32_t fragment_size = 0;
    std::optional<directory_chain> current;  // the drive's current directory
};

class drive_map {
public:
    /// Maps the drives that `environment` ("NAME=value" entries, null
    /// ended) names, and starts in the working directory when it lies in
    /// one of them.
    explicit drive_map(char** environment);
    ~drive_map();
    drive_map(const drive_map&) = delete;
    drive_map& operator=(const drive_map&) = delete;

    /// The mapped drive, or null for a letter without a usable root.
    host_drive* drive(drive_number number);
    const host_drive* drive(drive_number number) const;
    /// Why the letter has no usable root (none when it has one), and the
    /// value its variable holds.
    drive_problem problem_of(drive_number number) const;
    const std::string& configured_value(drive_number number) const;
    bool any_mapped() const;
    /// The default drive, or null when it is not mapped.
    host_drive* default_drive() { return drive(default_); }
    drive_number default_number() const { return default_; }
    /// A drive that is not mapped leaves the default as it was.
    void select(drive_number number);

    /// A new chain at the drive's root, its levels held in the cache.
    directory_chain chain_at_root(const host_drive& drive);
    /// Descriptors the directories of every walk may hold together.
    size_t descriptor_budget() const { return descriptor_budget_; }
    /// The one cache of those descriptors, of that capacity.
    descriptor_cache& descriptors() { return *descriptors_; }

    /// The drive whose root holds `host_path` (the deepest such root,
    /// as configured or with its links resolved), and the part below it.
    std::optional<std::pair<drive_number, std::string>> drive_holding(const std::string& host_path) const;

private:
    void set_limits(size_t mapped_drives);
    void choose_starting_directory();

    size_t descriptor_budget_ = 16;
    // Made before the drives' chains and let go after them.
    std::unique_ptr<descriptor_cache> descriptors_;
    host_drive drives_[27];
    drive_number default_ = 3;
};

/// The value of `name` in a null-ended list of "NAME=value" entries.
const char* environment_value(char** environment, const std::string& name);

/// The root without a trailing slash, so "/srv/c/" and "/srv/c" compare
/// alike; the filesystem root stays "/".
std::string without_trailing_slash(std::string path);

/// The part of `path` below `root` ("" for the root itself), or nothing
/// when it is not below it.
std::optional<std::string> part_below_root(const std::string& path, const std::string& root);

}  // namespace voskarin::posix
