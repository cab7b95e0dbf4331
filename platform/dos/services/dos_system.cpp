#include "platform/dos/services/dos_system.h"

#include <new>

#include "core/text.h"
#include "platform/dos/services/calendar.h"
#include "platform/dos/services/interrupts.h"

namespace voskarin::dos {
namespace {

// The longest path DOS takes or gives, with its terminator. MS-DOS keeps
// a current directory to 64 bytes, but other kernels and emulators let it
// grow longer; a path longer than this the program neither holds nor
// hands to DOS.
inline constexpr size_t longest_path = 128;
// Get Current Directory writes what it has, so its buffer has room past
// the longest path it can use.
inline constexpr size_t current_directory_guard = 128;
// An 8.3 name: eight characters, a dot and three.
inline constexpr size_t longest_name = 12;
// Any name at all in a directory, as a search pattern of the longest
// name's length.
inline constexpr const char any_longest_name[] = "\\????????.???";
// Find First's errors for a search that was made and found nothing.
inline constexpr uint16_t error_file_not_found = 2;
inline constexpr uint16_t error_no_more_files = 18;

registers function(uint8_t number) { return registers{uint16_t(number << 8)}; }

registers function(uint8_t number, uint8_t subfunction) { return registers{uint16_t(number << 8 | subfunction)}; }

bool fits_a_path(const char* name) {
    size_t length = 0;
    while (length < longest_path && name[length] != '\0') ++length;
    return length < longest_path;
}

// What Get Extended Free Space (7303h) fills in: the drive's clusters
// and sectors in 32 bits.
struct [[gnu::packed]] extended_free_space {
    uint16_t size;
    uint16_t version;
    uint32_t sectors_per_cluster;
    uint32_t bytes_per_sector;
    uint32_t counts[6];  // clusters and sectors, available and in all
    uint8_t reserved[8];
};
static_assert(sizeof(extended_free_space) == 44);

// A kernel without the call leaves AL 0, with or without the carry.
inline constexpr uint16_t extended_call_missing = 0x7300;

// The drive's bytes per cluster as they are, in 32 bits, where the
// kernel has Get Extended Free Space; 0 elsewhere. Get Disk Free Space
// scales a large FAT32 drive's clusters up so that its counts fit in 16
// bits, and cannot give a cluster of 64 KiB at all.
uint32_t exact_cluster_size(drive_number drive) {
    const char root[] = {char('A' + drive - 1), ':', '\\', '\0'};
    extended_free_space space{};
    registers r = function(0x73, 0x03);
    r.dx = near_offset(root);
    r.di = near_offset(&space);
    r.cx = sizeof(space);
    if (dos_call(r) || r.ax == extended_call_missing) return 0;
    return space.sectors_per_cluster * space.bytes_per_sector;
}

// A call that takes a name in DS:DX. A name longer than any DOS path is
// refused here, so no kernel copies it into a buffer too short for it.
bool call_with_name(registers r, const char* name) {
    if (!fits_a_path(name)) return false;
    r.dx = near_offset(name);
    return !dos_call(r);
}

// The disk transfer area, where Find First and Find Next put what they
// find. Each search gets its own record, so a search of a parent level
// goes on where it was after its children's searches.
void set_transfer_area(void* record) {
    registers r = function(0x1A);
    r.dx = near_offset(record);
    dos_call(r);
}

// One entry of the directory a search returned, never a path: a name
// found on the disk must not lead anywhere else. DOS takes "\" and "/"
// alike between the parts of a path and ":" after a drive, so none of
// them may stand in a name; the host's check refuses only "/", the one
// separator a POSIX name can hold.
bool is_one_entry_name(const char* name) {
    return name[0] != '\0' && !has_char(name, '\\') && !has_char(name, '/') && !has_char(name, ':') &&
           !is_dot_entry(name);
}

file_handle open_by_name(registers r, const char* path) {
    r.dx = near_offset(path);
    return dos_call(r) ? -1 : file_handle(r.ax);
}

int transfer(uint8_t number, file_handle file, const void* buffer, uint16_t count) {
    registers r = function(number);
    r.bx = uint16_t(file);
    r.cx = count;
    r.dx = near_offset(buffer);
    return dos_call(r) ? -1 : int(r.ax);
}

struct calendar_date {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    bool operator==(const calendar_date&) const = default;
};

calendar_date read_date() {
    registers r = function(0x2A);
    dos_call(r);
    return {r.cx, uint8_t(r.dx >> 8), uint8_t(r.dx)};
}

}  // namespace

drive_number dos_system::get_default_drive() {
    registers r = function(0x19);
    dos_call(r);
    return drive_number((r.ax & 0xFF) + 1);
}

void dos_system::select_disk(drive_number drive) {
    registers r = function(0x0E);
    r.dx = uint16_t(drive - 1);
    dos_call(r);
}

bool dos_system::get_disk_free_space(drive_number drive, disk_geometry& geometry) {
    registers r = function(0x36);
    r.dx = drive;
    dos_call(r);
    if (r.ax == 0xFFFF) return false;
    geometry = {r.ax, r.cx, exact_cluster_size(drive)};
    return true;
}

bool dos_system::change_directory(const char* path) { return call_with_name(function(0x3B), path); }

bool dos_system::enter_start_directory(const char* path) { return change_directory(path) && can_search_here(); }

bool dos_system::enter_subdirectory(const find_record& entry) {
    return is_one_entry_name(entry.name) && can_search_below(entry.name) && change_directory(entry.name);
}

// The path below the root, without the drive and the first backslash
// ("WORK\OLD", or nothing at the root), in the program's own buffer; null
// when DOS gives none or one too long to hold.
const char* dos_system::read_current_directory() {
    static_assert(sizeof(below_root_) >= longest_path + current_directory_guard);
    registers r = function(0x47);
    r.si = near_offset(below_root_);
    if (dos_call(r) || !fits_a_path(below_root_)) return nullptr;
    return below_root_;
}

// Some DOS kernels let a current directory grow longer than they will
// search or name files in afterwards. A subdirectory is entered only when
// the program can hold the path of every entry in it, and DOS can search
// it by that path's length: a search for a name as long as any there, made
// from here, must either find something or find nothing, but not fail.
bool dos_system::can_search_below(const char* name) {
    const char* current = read_current_directory();
    const size_t name_length = text_length(name);
    if (current == nullptr || name_length > longest_name) return false;
    if (3 + text_length(current) + 1 + name_length + 1 + longest_name >= longest_path) return false;

    char pattern[longest_name + sizeof(any_longest_name)];
    copy_text(pattern, sizeof(pattern), name);
    copy_text(pattern + name_length, sizeof(pattern) - name_length, any_longest_name);
    return probe_search(pattern);
}

// The same for the current directory, once a sweep has entered it by a
// path rather than one name at a time.
bool dos_system::can_search_here() {
    const char* current = read_current_directory();
    if (current == nullptr || 3 + text_length(current) + 1 + longest_name >= longest_path) return false;
    return probe_search(any_longest_name + 1);
}

// A search for `pattern` either finds something or finds nothing, but
// does not fail.
bool dos_system::probe_search(const char* pattern) {
    set_transfer_area(probe_area_);
    registers r = function(0x4E);
    r.cx = attribute_read_only | attribute_hidden | attribute_system | attribute_directory;
    r.dx = near_offset(pattern);
    return !dos_call(r) || r.ax == error_file_not_found || r.ax == error_no_more_files;
}

// The program's text has the drive and the first backslash (C:\WORK\OLD,
// C:\).
char* dos_system::get_current_directory() {
    const char* below_root = read_current_directory();
    if (below_root == nullptr) return nullptr;
    const size_t length = 3 + text_length(below_root);
    char* text = static_cast<char*>(memory_.allocate(length + 1));
    if (text == nullptr) return nullptr;
    text[0] = letter_of_drive(get_default_drive());
    text[1] = ':';
    text[2] = '\\';
    copy_text(text + 3, length - 2, below_root);
    return text;
}

find_record* dos_system::open_find_record() {
    void* memory = memory_.allocate(sizeof(find_record));
    return memory == nullptr ? nullptr : new (memory) find_record{};
}

bool dos_system::find_first(find_record& record, const char* pattern, uint8_t attribute_mask) {
    set_transfer_area(&record);
    registers r = function(0x4E);
    r.cx = attribute_mask;
    return call_with_name(r, pattern);
}

bool dos_system::find_next(find_record& record) {
    set_transfer_area(&record);
    registers r = function(0x4F);
    return !dos_call(r);
}

// DOS error 2 is "file not found"; any other (5, access denied, above
// all) leaves the file where it is.
delete_result dos_system::delete_file(const find_record& entry) {
    if (!is_one_entry_name(entry.name)) return delete_result::refused;
    registers r = function(0x41);
    r.dx = near_offset(entry.name);
    if (!dos_call(r)) return delete_result::removed;
    return r.ax == error_file_not_found ? delete_result::missing : delete_result::refused;
}

bool dos_system::clear_attributes(const find_record& entry) {
    return is_one_entry_name(entry.name) && call_with_name(function(0x43, 0x01), entry.name);
}

bool dos_system::path_exists(const char* path) { return call_with_name(function(0x43, 0x00), path); }

file_handle dos_system::create_file(const char* path) { return open_by_name(function(0x3C), path); }

file_handle dos_system::open_file(const char* path) { return open_by_name(function(0x3D, 0x00), path); }

int dos_system::read_file(file_handle file, void* buffer, uint16_t count) {
    return transfer(0x3F, file, buffer, count);
}

int dos_system::write_file(file_handle file, const void* buffer, uint16_t count) {
    return transfer(0x40, file, buffer, count);
}

void dos_system::close_file(file_handle file) {
    registers r = function(0x3E);
    r.bx = uint16_t(file);
    dos_call(r);
}

clock_reading dos_system::get_time() {
    registers r = function(0x2C);
    dos_call(r);
    return {uint8_t(r.dx >> 8), uint8_t(r.dx)};
}

// The date is read on both sides of the time, so a run at midnight does
// not pair one day's date with the next day's time.
uint32_t dos_system::calendar_time() {
    calendar_date date;
    registers time;
    do {
        date = read_date();
        time = function(0x2C);
        dos_call(time);
    } while (read_date() != date);
    return seconds_since_1970(
        {date.year, date.month, date.day, uint8_t(time.cx >> 8), uint8_t(time.cx), uint8_t(time.dx >> 8)});
}

// The DOS idle interrupt lets resident programs work while the program
// waits on the clock.
void dos_system::idle() {
    registers r;
    interrupt<0x28>(r);
}

uint16_t dos_system::identify_windows() {
    registers r = function(0x16, 0x0A);
    interrupt<0x2F>(r);
    return r.ax;
}

}  // namespace voskarin::dos
