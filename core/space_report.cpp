/*
 * Formats the closing figures of a run and prints them. print_space_and_time works out the elapsed
 * time, prints the summary with one of two label sets when bytes were counted, hands the raw
 * totals to the console as a record and ends with the time line. Figures become text before they
 * are printed, so the summary formats take strings, not numbers.
 */
#include "core/space_report.h"

#include "core/print.h"
#include "core/text.h"

namespace voskarin {
namespace {

inline constexpr const char bytes_line[] = "Size of file bytes reclaimed from deleted files ==> %14s\n";
inline constexpr const char slack_line[] = "Size of reclaimed disk slack space ===============> %14s +\n";
inline constexpr const char dashes_line[] = "                                                   %15s\n";
inline constexpr const char total_line[] = "Total disk space now made available ==============> %14s\n";
// The labels of the summary's three figures.
struct summary_labels {
    // Each is a print format, not plain text, and must take exactly one string, since both label
    // sets go through the same print calls.
    const char* bytes;
    const char* slack;
    const char* total;
};

inline constexpr summary_labels deleted_labels = {bytes_line, slack_line, total_line};
// A dry run's figures, in place of those of a run that deletes.
inline constexpr const char bytes_would_be_reclaimed[] = "Size of file bytes that would be reclaimed =======> %14s\n";
inline constexpr const char slack_would_be_reclaimed[] = "Size of disk slack space that would be reclaimed => %14s +\n";
inline constexpr const char total_would_be_made_available[] =
    "Total disk space that would be made available ====> %14s\n";
inline constexpr summary_labels dry_run_labels = {bytes_would_be_reclaimed, slack_would_be_reclaimed,
                                                  total_would_be_made_available};

inline constexpr const char elapsed_line[] = "\nVOSKARIN Elapsed runtime: %d minute(s) %d second(s)\n\n\n";

// Minutes and seconds of end - start, both truncated toward zero so the
// seconds take the sign of the difference. The difference is exact even
// when it is far outside 16 bits; no 64-bit arithmetic is needed.
struct elapsed_time {
    int32_t minutes;
    int32_t seconds;
};

elapsed_time elapsed_between(uint32_t start, uint32_t end) {
    const bool negative = end < start;
    // Taking the smaller from the larger keeps the unsigned difference from wrapping, and even
    // 2^32 - 1 seconds make only 71,582,788 minutes, which fit int32_t. From 100 to 225 gives 2
    // and 5; from 225 to 100 gives -2 and -5.
    const uint32_t magnitude = negative ? start - end : end - start;
    const int32_t minutes = int32_t(magnitude / 60);
    const int32_t seconds = int32_t(magnitude % 60);
    return negative ? elapsed_time{-minutes, -seconds} : elapsed_time{minutes, seconds};
}

void print_space_summary(console& out, const space_totals& totals, const summary_labels& labels) {
    char bytes[number_text_capacity];
    char slack[number_text_capacity];
    char total[number_text_capacity];
    format_with_commas(totals.bytes_deleted, bytes);
    format_with_commas(totals.slack_bytes, slack);
    format_with_commas(totals.bytes_deleted + totals.slack_bytes, total);

    // The rule is one dash longer than the total, so 1,234,567 gets ten dashes; the array has one
    // more place for that dash.
    char dashes[number_text_capacity + 1];
    const size_t dash_count = text_length(total) + 1;
    for (size_t i = 0; i < dash_count; ++i) dashes[i] = '-';
    dashes[dash_count] = '\0';

    print(out, labels.bytes, bytes);
    print(out, labels.slack, slack);
    print(out, dashes_line, dashes);
    print(out, labels.total, total);
}

}  // namespace

void format_with_commas(figure value, char* text) {
    char work[number_text_capacity];
    char* first = work + sizeof(work) - 1;
    *first = '\0';
    size_t placed = 0;
    do {
        // placed counts commas as well as digits, so every fourth character from the right is a
        // comma: 1234567 gets one at placed 3 and one at 7. The loop ends once value is 0, so 123
        // gets no leading comma, and testing last lets 0 print as "0".
        if ((placed + 1) % 4 == 0) {
            *--first = ',';
            ++placed;
        }
        *--first = char('0' + value % 10);
        ++placed;
        value /= 10;
    } while (value != 0);
    copy_text(text, number_text_capacity, first);
}

void print_space_and_time(console& out, const space_totals& totals, bool dry_run, uint32_t start_time,
                          uint32_t end_time) {
    const elapsed_time elapsed = elapsed_between(start_time, end_time);
    if (totals.bytes_deleted != 0) print_space_summary(out, totals, dry_run ? dry_run_labels : deleted_labels);
    // Recorded even when no summary was printed, with zero bytes then.
    report_record item{report_record::space_reported};
    item.size = totals.bytes_deleted;
    item.slack = totals.slack_bytes;
    out.record(item);
    print(out, elapsed_line, elapsed.minutes, elapsed.seconds);
}

}  // namespace voskarin
