/*
 * Resolves TMP and TEMP into run.env, then sweeps the trees they name. The lookup has to come
 * first, because the sweep takes a null value as a variable that is not set. Each tree goes
 * through sweep_directory_tree, which adds to run.counters; those are reported and zeroed per
 * variable, while run.totals keeps adding up over the whole run.
 */
#include "sweep/env_sweep.h"

#include "core/print.h"
#include "core/text.h"
#include "sweep/sweep_messages.h"
#include "sweep/tree_sweep.h"

namespace voskarin {
namespace {

inline constexpr const char neither_set_line[] =
    "\nVOSKARIN Error: -envdel was specified on the cmd line however, NO environment";
inline constexpr const char neither_set_continued_line[] = "                 variables TMP or TEMP exist...";
inline constexpr const char looking_in[] = "Looking for *.* files to delete in %s...\n";
inline constexpr const char files_deleted[] = "Number of *.* files deleted: %ld\n\n";
inline constexpr const char names_no_directory[] =
    "VOSKARIN Msg: %s does not name a drive and a directory such as C:\\TEMP... nothing was deleted for "
    "it...\n";

// The name part of "NAME=value" equals `name` ignoring case.
const char* value_if_named(const char* entry, const char* name) {
    // An entry shorter than the name ends the comparison at its terminator, so nothing past it is
    // read.
    for (; *name != '\0'; ++entry, ++name)
        if (*entry == '\0' || fold_to_lower(*entry) != fold_to_lower(*name)) return nullptr;
    // The "=" must follow at once: for TMP, "TMPDIR=C:\X" matches three letters, then has "D" here
    // and gives null.
    return *entry == '=' ? entry + 1 : nullptr;
}

// The value of the first environment entry whose name matches, or null.
const char* find_environment(dos_services& dos, const char* name) {
    for (size_t i = 0;; ++i) {
        const char* entry = dos.environment_entry(i);
        if (entry == nullptr) return nullptr;
        if (const char* value = value_if_named(entry, name)) return value;
    }
}

void remember(env_directory& directory, const char* value, run_options& options) {
    // Only the pointer is kept, so the environment's text must stay in place until the sweep is
    // over.
    directory.value = value;
    if (value == nullptr) return;
    options.env_delete = 1;
    // For C:\WORK the four characters hold "C:\" and the terminator, the root that directory texts
    // are compared with.
    copy_text(directory.env_root, sizeof(directory.env_root), value);
}

// A drive letter, a colon and a directory after them. A bare "C:" would
// stand for whatever directory happens to be current on that drive.
bool names_drive_and_directory(const char* value) {
    return is_ascii_letter(value[0]) && value[1] == ':' && value[2] != '\0';
}

void sweep_env_directory(run_state& run, const char* variable, env_directory& directory) {
    print(run.system.out, looking_in, directory.value);
    if (!names_drive_and_directory(directory.value)) {
        print(run.system.out, names_no_directory, variable);
        report_record item{report_record::directory_not_searched};
        item.directory = directory.value;
        run.system.out.record(item);
    } else {
        const drive_number drive = drive_of_letter(directory.env_root[0]);
        // Must precede the sweep, which hands the default drive to a platform's walker.
        run.system.dos.select_disk(drive);
        disk_geometry geometry{};
        uint32_t cluster_size = 0;
        if (run.system.dos.get_disk_free_space(drive, geometry)) cluster_size = geometry.cluster_size();
        sweep_directory_tree(run, directory.value, "*.*", directory.env_root, cluster_size);
    }
    // Reached after a refused value or a failed start too, so each "Looking for" line gets its
    // count.
    print(run.system.out, run.settings.dry_run ? sweep_text::env_files_would_be_deleted : files_deleted,
          run.counters.files_deleted);
    report_record item{report_record::env_directory_counted};
    item.directory = directory.value;
    item.name = variable;
    item.dirs_searched = run.counters.dirs_searched;
    item.files_deleted = run.counters.files_deleted;
    run.system.out.record(item);
    // Without this, 5 files under TMP and 2 under TEMP would be reported as 5 and then 7.
    run.counters = sweep_counters{};
}

}  // namespace

bool look_up_env_directories(run_state& run) {
    const char* tmp = find_environment(run.system.dos, "TMP");
    const char* temp = find_environment(run.system.dos, "TEMP");
    if (tmp == nullptr && temp == nullptr) {
        write_line(run.system.out, neither_set_line);
        write_line(run.system.out, neither_set_continued_line);
        return false;
    }
    remember(run.env.tmp, tmp, run.options);
    remember(run.env.temp, temp, run.options);
    return true;
}

void sweep_env_directories(run_state& run) {
    env_directories& env = run.env;
    if (env.tmp.value != nullptr) sweep_env_directory(run, "TMP", env.tmp);
    // TMP is tested for null first, so the comparison always has two texts.
    if (env.temp.value != nullptr && (env.tmp.value == nullptr || !equal_ignoring_case(env.temp.value, env.tmp.value)))
        sweep_env_directory(run, "TEMP", env.temp);
}

}  // namespace voskarin
