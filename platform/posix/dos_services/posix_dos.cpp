#include "platform/posix/dos_services/posix_dos.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/text.h"
#include "platform/posix/drives/host_paths.h"

namespace voskarin::posix {

posix_dos::posix_dos(char** environment, const search_options& options)
    : drives_(environment), search_(drives_, options), files_(drives_), hints_(drives_) {
    translate_environment(environment);
}

// A host path that lies in a drive is shown as that drive's path, so
// TMP=/srv/c/temp with C: on /srv/c reads as C:\temp.
void posix_dos::translate_environment(char** environment) {
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
        std::optional<std::string> dos_form;
        if (!value.empty() && value[0] == '/' && value.find(':') == std::string::npos) {
            if (const auto holding = drives_.drive_holding(value))
                dos_form = dos_form_below_root(letter_of_drive(holding->first), holding->second);
        }
        environment_.push_back(dos_form ? text.substr(0, equals + 1) + *dos_form : text);
    }
}

// Bytes per sector 512 and sectors per cluster from the filesystem's
// fragment size, so their product is the fragment size, which is also
// the exact cluster size, past 16 bits too.
bool posix_dos::get_disk_free_space(drive_number number, disk_geometry& geometry) {
    const host_drive* found = drives_.drive(number);
    if (found == nullptr) hints_.drive_not_usable(number);
    if (found == nullptr || found->fragment_size == 0) return false;
    if (found->fragment_size >= 512 && found->fragment_size % 512 == 0)
        geometry = {uint16_t(found->fragment_size / 512), 512, found->fragment_size};
    else
        geometry = {1, uint16_t(found->fragment_size), found->fragment_size};
    return true;
}

// The way back up a sweep is a full path that is the text of a directory
// on the drive's current chain: it is reached by climbing, with every
// directory checked against the one that was left, never by looking
// names up again; the text the sweep was given for one tells its depth at
// once. Any other path is walked from the drive root.
step_outcome posix_dos::change_to(const char* path) {
    host_drive* named = is_ascii_letter(path[0]) && path[1] == ':' ? drives_.drive(drive_of_letter(path[0])) : nullptr;
    if (named != nullptr) {
        if (const auto depth = texts_.depth_on(path, fold_to_upper(path[0]), *named->current))
            return named->current->return_to(*depth);
    }
    const dos_path parsed = parse_dos_path(path, drives_.default_number());
    host_drive* target = drives_.drive(parsed.drive);
    if (target == nullptr) return {ENODEV};
    const char letter = letter_of_drive(parsed.drive);
    if (const auto depth = depth_on_chain(path, letter, chain_names{*target->current}))
        return target->current->return_to(*depth);
    // A directory whose listing cannot be had cannot be entered either.
    std::optional<directory_chain> chain;
    step_outcome walked = walk(drives_, *target, parsed, chain);
    if (walked) walked = chain->list_current();
    if (walked) target->current = std::move(chain);
    return walked;
}

file_handle posix_dos::create_or_hint(const char* path) {
    const file_handle file = files_.create_file(path);
    if (file < 0) hints_.file_not_created(path, parse_dos_path(path, drives_.default_number()).drive);
    return file;
}

char* posix_dos::current_directory_text() {
    const host_drive* current = drives_.default_drive();
    if (current == nullptr) return nullptr;
    return texts_.make(letter_of_drive(drives_.default_number()), *current->current);
}

std::optional<std::string> posix_dos::host_directory_of(const char* text) const {
    if (text == nullptr || !is_ascii_letter(text[0]) || text[1] != ':') return std::nullopt;
    const host_drive* drive = drives_.drive(drive_of_letter(text[0]));
    if (drive == nullptr || !drive->current) return std::nullopt;
    const auto depth = texts_.depth_on(text, fold_to_upper(text[0]), *drive->current);
    if (!depth) return std::nullopt;
    return host_path_of(*drive, *drive->current, *depth);
}

clock_reading posix_dos::get_time() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    return {uint8_t(local.tm_sec % 60), uint8_t(now.tv_nsec / 10000000)};
}

uint32_t posix_dos::calendar_time() { return uint32_t(time(nullptr)); }

void posix_dos::idle() {
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

const char* posix_dos::environment_entry(size_t index) {
    return index < environment_.size() ? environment_[index].c_str() : nullptr;
}

// There is no multiplex interrupt on a host; Windows counts as running
// when this is a Windows host's Linux, whose kernel release names it.
uint16_t posix_dos::windows_answer() {
    struct utsname system {};
    if (uname(&system) != 0) return windows_absent;
    std::string release = system.release;
    for (char& c : release) c = fold_to_lower(c);
    const bool windows = release.find("microsoft") != std::string::npos || release.find("wsl") != std::string::npos;
    return windows ? 0 : windows_absent;
}

}  // namespace voskarin::posix
