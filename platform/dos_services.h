// The operating system as the program sees it: the DOS disk and file
// services, the environment, the clocks and the multiplex interrupt.
//
// One implementation per platform (POSIX host, DOS) and an in-memory fake
// for tests. The core holds only a reference to this interface; the real
// implementation is made in the platform's own entry point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text.h"

namespace voskarin {

// Drive numbers count from 1 for A to 26 for Z.
using drive_number = uint16_t;

// The drive a letter names, in either case; the caller has checked that
// it is a letter.
inline drive_number drive_of_letter(char letter) { return drive_number(fold_to_upper(letter) - 'A' + 1); }
inline char letter_of_drive(drive_number drive) { return char('A' + drive - 1); }

// DOS attribute bits.
inline constexpr uint8_t attribute_read_only = 0x01;
inline constexpr uint8_t attribute_hidden = 0x02;
inline constexpr uint8_t attribute_system = 0x04;
inline constexpr uint8_t attribute_directory = 0x10;
inline constexpr uint8_t attribute_archive = 0x20;

// Longest entry name a search can return (DOS names are at most 12).
inline constexpr size_t max_entry_name = 255;

// The DOS find data block, extended to room for a host's long names. The
// first 43 bytes have the DOS layout, so the DOS build hands the record
// itself to DOS as the disk transfer area.
struct [[gnu::packed]] find_record {
    uint8_t search_state[21];  // the platform's own; never read by the core
    uint8_t attributes;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[max_entry_name + 1];
    // The size's bits above 32, where a platform's files can be that
    // large; a build whose figures are 32 bits wide never reads them.
    uint32_t size_high;
};
static_assert(offsetof(find_record, attributes) == 21);
static_assert(offsetof(find_record, size) == 26);
static_assert(offsetof(find_record, name) == 30);

// "." and "..", the directory itself and its parent, which a search
// returns beside the entries.
inline bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

struct disk_geometry {
    uint16_t sectors_per_cluster;
    uint16_t bytes_per_sector;
    // The bytes per cluster in full, where the platform can tell them
    // (DOS's Get Extended Free Space, a host's filesystem); 0 where only
    // the two figures above are known.
    uint32_t exact_cluster_size = 0;

    /// Bytes per cluster: in full where they are known so, else the two
    /// figures' product in sixteen bits, where a cluster of 64 KiB reads
    /// as 0, which adds no slack.
    uint32_t cluster_size() const {
        return exact_cluster_size != 0 ? exact_cluster_size : uint16_t(sectors_per_cluster * bytes_per_sector);
    }
};

struct clock_reading {
    uint8_t seconds;     // 0 to 59
    uint8_t hundredths;  // 0 to 99
};

// A file opened by create_file or open_file; negative means none.
using file_handle = int;

// What a Delete File did: the entry is gone by this call, it is there and
// stays, or it was already gone (it vanished after its search).
enum class delete_result : uint8_t { removed, refused, missing };

// One directory as a sweep works on it: its searches, and the deletions
// and attribute changes of the entries they return. For the DOS services
// it is the current directory of the default drive.
class swept_directory {
public:
    /// Find First File in the directory: false when nothing matches.
    /// Normal and read-only files always match; hidden, system and
    /// directory entries only when their bit is in the mask. Entries may
    /// be deleted while their search runs.
    virtual bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask) = 0;
    /// Find Next File: false at the end of the search.
    virtual bool find_next(find_record& record) = 0;

    /// Delete File: removes the entry the record's search last returned,
    /// from the directory. A read-only file is refused; an entry no longer
    /// there is missing.
    virtual delete_result delete_file(const find_record& entry) = 0;
    /// Set File Attributes to 0 (normal) for the entry the record's search
    /// last returned, in the directory, so that its read-only bit no longer
    /// refuses the next Delete File of it: on the disk where the deletion
    /// depends on the attributes (DOS), in the platform's own view of the
    /// entry where it does not (a host, whose unlinking depends on the
    /// directory alone). Its former attributes are not put back. False
    /// when the entry cannot be changed or is gone.
    virtual bool clear_attributes(const find_record& entry) = 0;
    /// The platform's own code of why the last Delete File, Change Current
    /// Directory or entering of a subdirectory failed (errno on a host);
    /// 0 when it has none.
    virtual int last_failure() const { return 0; }
    /// Whether the record's last search, once it found nothing more, had
    /// not reached the directory's end: a platform that reads a listing
    /// in pieces could not read the next one, and last_failure() says why.
    /// On DOS a failing Find Next is the end of the search.
    virtual bool search_ended_early(const find_record&) const { return false; }

protected:
    ~swept_directory() = default;
};

class dos_services : public swept_directory {
public:
    /// Get Default Drive: the default drive's number.
    virtual drive_number get_default_drive() = 0;
    /// Select Disk: makes the drive the default. A drive that does not
    /// exist leaves the default as it was.
    virtual void select_disk(drive_number drive) = 0;
    /// Get Disk Free Space: false for a drive that does not exist or does
    /// not answer; on success fills the geometry, with the exact cluster
    /// size where the platform has it.
    virtual bool get_disk_free_space(drive_number drive, disk_geometry& geometry) = 0;

    /// Change Current Directory to a path as a user writes it: with or
    /// without a drive letter, absolute or relative to that drive's current
    /// directory. Changes the current directory of the drive named (or of
    /// the default drive); the default drive stays. False, with nothing
    /// changed, when the directory cannot be entered.
    virtual bool change_directory(const char* path) = 0;
    /// Change Current Directory to the directory a sweep starts from, a
    /// path as change_directory takes it. False when it cannot be entered
    /// or, once entered, cannot be searched as a subdirectory would have
    /// to be (see enter_subdirectory); the directory may then be current.
    virtual bool enter_start_directory(const char* path) { return change_directory(path); }
    /// Change Current Directory into the subdirectory that the search of
    /// `entry` just returned from the current directory of the default
    /// drive. The name is one entry, never a path. False, with nothing
    /// changed, when it cannot be entered.
    virtual bool enter_subdirectory(const find_record& entry) = 0;
    /// Get Current Directory: the default drive's current directory as a
    /// full path with its drive letter (C:\ at the root, C:\WORK\OLD below
    /// it), as a new text the caller gives back with release_text. Texts
    /// are given back in the reverse order they were had, and one is read
    /// only while it is the last held: a platform may write the next text
    /// on the bytes of the last. Null when it cannot be had.
    virtual char* get_current_directory() = 0;
    virtual void release_text(char* text) = 0;

    /// A new find record for one search; null when none can be had.
    /// Give it back with close_find_record, whether or not its search ran
    /// to the end.
    virtual find_record* open_find_record() = 0;
    virtual void close_find_record(find_record* record) = 0;
    /// Get File Attributes, as an existence test of a full path.
    virtual bool path_exists(const char* path) = 0;
    /// Binary files by full path: create (truncating), open for reading,
    /// read, write and close. Reads and writes return the byte count, or
    /// a negative value on failure.
    virtual file_handle create_file(const char* path) = 0;
    virtual file_handle open_file(const char* path) = 0;
    virtual int read_file(file_handle file, void* buffer, uint16_t count) = 0;
    virtual int write_file(file_handle file, const void* buffer, uint16_t count) = 0;
    virtual void close_file(file_handle file) = 0;

    /// Get Time: the seconds and hundredths of the time of day.
    virtual clock_reading get_time() = 0;
    /// The calendar clock: seconds since 1 January 1970.
    virtual uint32_t calendar_time() = 0;
    /// Called while polling the clock, so a host can yield the CPU.
    virtual void idle() = 0;

    /// The environment, one "NAME=value" entry at a time, in order;
    /// null past the last.
    virtual const char* environment_entry(size_t index) = 0;

    /// Multiplex interrupt 2Fh with AX=160Ah: the AX that comes back
    /// (0 when Windows answers).
    virtual uint16_t identify_windows() = 0;

protected:
    ~dos_services() = default;
};

}  // namespace voskarin
