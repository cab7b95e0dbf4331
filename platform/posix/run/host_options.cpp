/*
 * Splits the command line in one pass. An argument of two dashes and a name is looked up in a
 * table, whose function sets the option's fields; the others go unchanged and in order to the DOS
 * arguments. An error does not stop the reading: the first message is kept, and a later --help or
 * --version can still take its place as the action. What depends on the whole line is settled
 * after the loop.
 */
#include "platform/posix/run/host_options.h"

#include <cstring>

#include "app/help.h"
#include "platform/posix/run/argument_hints.h"
#include "platform/posix/texts/host_messages.h"
#include "platform/posix/texts/host_text_format.h"

namespace voskarin::posix {
namespace {

// One long option: its name without the dashes, whether it takes a
// value, and what it does with the command line. An option with a bad
// value puts the usage error in `line.error`.
struct long_option {
    const char* name;
    bool takes_value;  // given with "=value" or as the next argument
    // `value` is null for an option that takes none, except for --rules given as "--rules=PATH".
    void (*apply)(host_command_line& line, const char* value);
};

// Later errors are dropped, as they may only follow from the first. The action changes only from a
// plain run, so "--help --jobs=0" still shows the usage.
void note_error(host_command_line& line, const std::string& error) {
    if (!line.error.empty()) return;
    line.error = error + host_text::try_help;
    if (line.action == host_action::run) line.action = host_action::usage_error;
}

// The first of --help and --version is the one done.
void ask_for(host_command_line& line, host_action action) {
    // A usage error gives way too, so "--jobs=0 --help" shows the usage and not the error.
    if (line.action == host_action::run || line.action == host_action::usage_error) line.action = action;
}

void ask_for_usage(host_command_line& line, const char*) { ask_for(line, host_action::show_usage); }
void ask_for_version(host_command_line& line, const char*) { ask_for(line, host_action::show_version); }
void ask_for_dry_run(host_command_line& line, const char*) { line.options.dry_run = true; }
void ask_for_json(host_command_line& line, const char*) { line.options.json = true; }
void ask_for_strict(host_command_line& line, const char*) { line.options.strict = true; }

void set_older_than(host_command_line& line, const char* value) {
    // A bad age leaves the option unset, so the check of --age-by after the loop may fail as well;
    // the message noted here stays, being the first.
    line.options.older_than_seconds = parse_age(value);
    if (!line.options.older_than_seconds) note_error(line, formatted_as_shown(host_text::bad_age, value));
}

void set_age_by(host_command_line& line, const char* value) {
    line.options.age_by = age_basis_named(value);
    if (!line.options.age_by) note_error(line, formatted_as_shown(host_text::bad_age_by, value));
}

void set_log(host_command_line& line, const char* value) {
    // "text" stores false, which differs from unset: unset leaves the choice to the default, false
    // rules the journal out.
    if (std::strcmp(value, "journal") == 0 || std::strcmp(value, "text") == 0)
        line.options.log_to_journal = std::strcmp(value, "journal") == 0;
    else
        note_error(line, formatted_as_shown(host_text::bad_log, value));
}

void set_metrics(host_command_line& line, const char* value) {
    // An empty path is refused here because an empty metrics_path means that no metrics were asked
    // for.
    if (value[0] == '\0')
        note_error(line, formatted_as_shown(host_text::option_needs_value, "metrics"));
    else
        line.options.metrics_path = value;
}

// --rules alone reads the rule folders; --rules=PATH reads PATH instead.
void ask_for_rules(host_command_line& line, const char* value) {
    line.options.rules = true;
    // Repeated options add up, so "--rules=a --rules=b" keeps both paths in that order.
    if (value != nullptr) line.options.rule_paths.push_back(value);
}
// This and --explain turn the rules mode on by themselves, with no need of --rules beside them.
void ask_for_cat_rules(host_command_line& line, const char*) { line.options.cat_rules = line.options.rules = true; }
void ask_for_explain(host_command_line& line, const char*) { line.options.explain = line.options.rules = true; }

inline constexpr unsigned most_jobs = 1024;

void set_jobs(host_command_line& line, const char* value) {
    unsigned jobs = 0;
    // Stops as soon as the number passes the limit, so it cannot overflow: the largest value
    // reached is 1024 * 10 + 9 = 10249, however many digits follow.
    for (const char* c = value; jobs <= most_jobs && *c >= '0' && *c <= '9'; ++c) jobs = jobs * 10 + unsigned(*c - '0');
    // The loop above also ends at a character that is no digit and would read "8x" as 8, so the
    // whole text is tested here. An empty value and one with a sign fail too.
    const bool number = value[0] != '\0' && value[std::strspn(value, "0123456789")] == '\0';
    if (number && jobs >= 1 && jobs <= most_jobs)
        line.options.jobs = jobs;
    else
        note_error(line, formatted_as_shown(host_text::bad_jobs, value));
}

inline constexpr long_option long_options[] = {
    {"help", false, ask_for_usage},
    {"version", false, ask_for_version},
    {"dry-run", false, ask_for_dry_run},
    {"older-than", true, set_older_than},
    {"jobs", true, set_jobs},
    {"json", false, ask_for_json},
    {"strict", false, ask_for_strict},
    {"age-by", true, set_age_by},
    {"metrics", true, set_metrics},
    {"log", true, set_log},
    {"rules", false, ask_for_rules},
    {"cat-rules", false, ask_for_cat_rules},
    {"explain", false, ask_for_explain},
};

// The one option whose value is optional, and then only as "=value".
bool takes_attached_value(const long_option& option) { return std::strcmp(option.name, "rules") == 0; }

// "--" and a name; "--" alone stays a DOS argument, and a bad one.
bool is_long_option(const char* argument) { return argument[0] == '-' && argument[1] == '-' && argument[2] != '\0'; }

// The name must match whole and in the same case: "--dry" and "--JSON" are unknown options. Null
// when there is no match.
const long_option* find_option(const std::string& name) {
    for (const long_option& option : long_options)
        if (name == option.name) return &option;
    return nullptr;
}

// Reads the long option at `arguments[index]`, and its value from the
// next argument when it takes one and has no "=value"; returns the
// index of the last argument used.
int read_long_option(host_command_line& line, int argument_count, char** arguments, int index) {
    const char* text = arguments[index] + 2;
    const char* equals = std::strchr(text, '=');
    // The name ends at the first equals sign; any later one belongs to the value, as in
    // "--rules=/a=b".
    const std::string name = equals == nullptr ? std::string(text) : std::string(text, equals);
    const long_option* option = find_option(name);
    if (option == nullptr) {
        note_error(
            line, formatted_as_shown(host_text::unknown_option, arguments[index]) + long_option_hint(arguments[index]));
        // Nothing after an unknown option is taken as its value, so in "--colour red" the word
        // "red" is read next as a DOS argument.
        return index;
    }
    if (!option->takes_value) {
        // "--rules=PATH" passes its value on, while "--json=1" is an error. In "--rules PATH" the
        // path is not taken and becomes a DOS argument.
        if (equals != nullptr && takes_attached_value(*option))
            option->apply(line, equals + 1);
        else if (equals != nullptr)
            note_error(line, formatted_as_shown(host_text::option_takes_no_value, option->name));
        else
            option->apply(line, nullptr);
        return index;
    }
    // The next argument is taken whatever it looks like: "--jobs --json" makes "--json" the value,
    // which set_jobs refuses. "--jobs=" gives an empty value, not a null one, so the option's own
    // function judges it.
    const char* value = equals != nullptr ? equals + 1 : index + 1 < argument_count ? arguments[++index] : nullptr;
    if (value == nullptr)
        note_error(line, formatted_as_shown(host_text::option_needs_value, option->name));
    else
        option->apply(line, value);
    return index;
}

}  // namespace

host_command_line read_host_command_line(int argument_count, char** arguments) {
    host_command_line line;
    // The program's name keeps its place, so the DOS arguments start at index 1 as in the full
    // command line. The pointers are the caller's own, not copies.
    line.dos_arguments.push_back(arguments[0]);
    for (int index = 1; index < argument_count; ++index) {
        if (is_long_option(arguments[index]))
            index = read_long_option(line, argument_count, arguments, index);
        else
            line.dos_arguments.push_back(arguments[index]);
    }
    // The closing null is an element of the vector, which dos_argument_count() leaves out of its
    // count.
    line.dos_arguments.push_back(nullptr);
    // Tested after the loop so that --age-by may stand before --older-than.
    if (line.options.age_by && !line.options.older_than_seconds) note_error(line, host_text::age_by_alone);
    // Comes last because it overrides any action set above, a usage error included.
    if (argument_count > 1 && help_is_asked(argument_count, arguments)) line.action = host_action::run;
    return line;
}

}  // namespace voskarin::posix
