/*
 * Chooses the hints for arguments that were not understood or that name nothing to sweep. Names
 * are compared without leading dashes and in lower case, and an edit distance ranks them against
 * one fixed table. The two searches differ in when they give up: nearest_switch has an answer for
 * any argument, while long_option_hint says nothing when no long option is close enough. An empty
 * string from a hint function means there is nothing to tell.
 */
#include "platform/posix/run/argument_hints.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "platform/posix/texts/host_messages.h"
#include "platform/posix/texts/host_text_format.h"

namespace voskarin::posix {
namespace {

// The DOS switches first, so that they win a tie.
inline constexpr const char* known_switches[] = {
    "-dp",      "-envdel", "-onceaday", "--help",   "--version", "--dry-run",   "--older-than",
    "--age-by", "--jobs",  "--json",    "--strict", "--rules",   "--cat-rules", "--explain",
};

// A long option mistyped by this many edits or fewer is named in a hint.
inline constexpr size_t nearest_long_option_edits = 2;

// The name without its dashes, in lower case.
std::string bare_name(const char* argument) {
    while (*argument == '-') ++argument;
    // Only the leading dashes are gone: "--Dry-Run" becomes "dry-run", and an argument of dashes
    // alone becomes empty.
    std::string name = argument;
    for (char& c : name) c = fold_to_lower(c);
    return name;
}

// Edits (insertions, deletions, changes and swaps of two neighbours)
// that make one name the other.
size_t edit_distance(const std::string& a, const std::string& b) {
    // cost[i][j] is the edits between the first i characters of `a` and the first j of `b`. The
    // extra row and column stand for an empty beginning, which costs the other's length, and the
    // last cell is the answer.
    std::vector<std::vector<size_t>> cost(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) cost[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) cost[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            cost[i][j] = std::min({cost[i - 1][j] + 1, cost[i][j - 1] + 1, cost[i - 1][j - 1] + change});
            // Two neighbours swapped cost one edit instead of two changes: "josb" is 1 from
            // "jobs". The tests of i and j come first, as the indexes less 2 would otherwise wrap
            // below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                cost[i][j] = std::min(cost[i][j], cost[i - 2][j - 2] + 1);
        }
    }
    return cost[a.size()][b.size()];
}

bool is_switch(const char* argument) {
    return equal_ignoring_case(argument, "-dp") || equal_ignoring_case(argument, "-envdel") ||
           equal_ignoring_case(argument, "-onceaday");
}

bool is_drive(const char* argument) {
    // The tests stop at the first that fails, so an empty or one-letter argument is not read past
    // its end. "c:" passes; "c:\" does not.
    return is_ascii_letter(argument[0]) && argument[1] == ':' && argument[2] == '\0';
}

// A letter alone or with one more character, or anything with a colon
// second: a drive, mistyped.
bool looks_like_drive(const char* argument) {
    // An empty argument counts as a drive too, by its length.
    const size_t length = text_length(argument);
    return argument[0] != '-' && (length <= 2 || argument[1] == ':');
}

}  // namespace

std::string nearest_switch(const char* argument) {
    if (looks_like_drive(argument)) {
        // "d;" is answered with "D:"; "7:" and an empty argument, having no letter to keep, with
        // "C:".
        const char letter = is_ascii_letter(argument[0]) ? fold_to_upper(argument[0]) : 'C';
        return std::string(1, letter) + ":";
    }
    const std::string name = bare_name(argument);
    if (name.empty()) return "--help";
    const char* nearest = known_switches[0];
    size_t nearest_cost = size_t(-1);
    for (const char* candidate : known_switches) {
        const std::string known = bare_name(candidate);
        // A known name that begins with the argument's costs nothing. By edits alone "-js" would
        // be 2 from "json" but also 2 from "dp", which stands earlier in the table and would win.
        const size_t cost = !name.empty() && known.rfind(name, 0) == 0 ? 0 : edit_distance(name, known);
        if (cost < nearest_cost) {
            nearest = candidate;
            nearest_cost = cost;
        }
    }
    return nearest;
}

std::string long_option_hint(const char* argument) {
    const char* equals = std::strchr(argument, '=');
    const std::string name =
        bare_name(std::string(argument, equals ? equals : argument + std::strlen(argument)).c_str());
    const char* nearest = nullptr;
    // One above the limit, so that the strict comparison below accepts a cost of 2 and refuses 3.
    size_t nearest_cost = nearest_long_option_edits + 1;
    for (const char* candidate : known_switches) {
        const size_t cost = edit_distance(name, bare_name(candidate));
        // The second dash tells a long option from a DOS switch, which is not offered here however
        // near it is.
        if (candidate[1] == '-' && cost < nearest_cost) {
            nearest = candidate;
            nearest_cost = cost;
        }
    }
    if (nearest == nullptr) return std::string();
    // The value goes back with its equals sign: "--olderthan=7d" is one edit from "older-than" and
    // gives "--older-than=7d".
    const std::string meant = std::string(nearest) + (equals ? equals : "");
    return formatted(host_text::hint_long_option, shown_as_on_standard_output(meant.c_str()).c_str());
}

std::string nothing_to_sweep_hint(int argument_count, char** arguments) {
    if (argument_count == 1) return host_text::hint_no_drive_named;
    // One drive, unknown word or -envdel is enough for silence: "-dp -onceaday" gets the hint,
    // "-dp C:" does not.
    for (int i = 1; i < argument_count; ++i)
        if (!is_switch(arguments[i]) || equal_ignoring_case(arguments[i], "-envdel")) return std::string();
    return host_text::hint_nothing_to_sweep;
}

std::string argument_hint(int argument_count, char** arguments) {
    for (int i = 1; i < argument_count; ++i) {
        const char* argument = arguments[i];
        if (is_switch(argument) || is_drive(argument)) continue;
        return formatted(host_text::hint_not_an_argument, shown_as_on_standard_output(argument).c_str(),
                         nearest_switch(argument).c_str());
    }
    return std::string();
}

}  // namespace voskarin::posix
