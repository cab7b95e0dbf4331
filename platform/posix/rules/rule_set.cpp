/*
 * Turns the text of a rule file into cleaning rules, and a rule back into a line. Each line is cut
 * into words, the first taken as the tree and the rest as KEY=VALUE settings laid over the rule's
 * defaults. The first mistake on a line gives one error and drops that line's rule, while the
 * lines after it are still read. The parsers of single values report bad text as an empty optional
 * or false, which read_rule turns into a message. check_rule_set sees just the reading it is
 * given, so the rules of all files must be gathered there first.
 */
#include "platform/posix/rules/rule_set.h"

#include <map>

#include "platform/posix/texts/host_text_format.h"
#include "platform/posix/texts/rule_messages.h"

namespace voskarin::posix {
namespace {

struct age_unit {
    char letter;
    int64_t seconds;
};

inline constexpr age_unit age_units[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}, {'w', 604800}};
// More than anything a clock can have seen, and far from overflowing.
inline constexpr int64_t longest_age = int64_t(1) << 48;

// The words of a line up to its comment: a "#" that starts a word.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        // Counting "\r" as a blank lets a file with CRLF line ends read the same as one without.
        const bool blank = c == ' ' || c == '\t' || c == '\r';
        // "/a#b" stays one word, while "/a #b" ends after "/a".
        if (c == '#' && word.empty()) break;
        if (!blank) {
            word += c;
            continue;
        }
        if (!word.empty()) words.push_back(word);
        word.clear();
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The tree's path with one "/" between names; nothing for a relative
// path or one with "." or "..", which would not name one place.
std::optional<std::string> tree_path(const std::string& text) {
    if (text.empty() || text[0] != '/') return std::nullopt;
    std::string path;
    size_t from = 0;
    while (from < text.size()) {
        const size_t slash = text.find('/', from);
        const size_t end = slash == std::string::npos ? text.size() : slash;
        const std::string name = text.substr(from, end - from);
        if (name == "." || name == "..") return std::nullopt;
        // Skipping empty names drops doubled and trailing slashes: "//var//tmp/" becomes
        // "/var/tmp". Later comparisons of trees are made on plain text and depend on this one
        // form.
        if (!name.empty()) path += "/" + name;
        from = end + 1;
    }
    // The path stays empty when the text holds nothing but slashes, which means the root itself.
    return path.empty() ? "/" : path;
}

// A comma list of globs, none empty; names alone unless `paths`, and a
// path glob is relative to the tree.
std::optional<std::vector<std::string>> glob_list(const std::string& value, bool paths) {
    std::vector<std::string> globs;
    size_t from = 0;
    while (true) {
        const size_t comma = value.find(',', from);
        const std::string glob = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // One bad glob refuses the whole list. An empty value or a trailing comma, as in "a,",
        // also ends up here, since the piece after the last comma is empty.
        if (glob.empty() || glob[0] == '/' || (!paths && glob.find('/') != std::string::npos)) return std::nullopt;
        globs.push_back(glob);
        if (comma == std::string::npos) return globs;
        from = comma + 1;
    }
}

// Stores a parsed value, or leaves the setting as it was and returns false, so that apply_setting
// can parse, check and store in one expression.
template <typename Value>
bool set_from(std::optional<Value> value, Value& setting) {
    if (!value) return false;
    setting = *value;
    return true;
}

std::optional<bool> one_of(const std::string& value, const char* yes, const char* no) {
    if (value == yes) return true;
    if (value == no) return false;
    return std::nullopt;
}

// Applies one KEY=VALUE; false for a bad value.
bool apply_setting(cleaning_rule& rule, const std::string& key, const std::string& value) {
    if (key == "match") return set_from(glob_list(value, false), rule.match);
    if (key == "exclude") return set_from(glob_list(value, true), rule.exclude);
    if (key == "case") return set_from(one_of(value, "exact", "ignore"), rule.exact_case);
    if (key == "age-by") return set_from(age_basis_named(value), rule.age_by);
    if (key == "empty-dirs") return set_from(one_of(value, "remove", "keep"), rule.remove_empty_dirs);
    if (key == "in-use") return set_from(one_of(value, "skip", "ignore"), rule.skip_in_use);
    if (key != "age") return false;
    // The seconds serve the age test and the text serves rule_line. Both are written even for a
    // bad age, which does no harm because read_rule then returns an error and the rule is dropped.
    rule.age_seconds = parse_age(value.c_str());
    rule.age_text = value;
    return rule.age_seconds.has_value();
}

// Tells an unknown key from a bad value, as apply_setting returns false for both. A new key has to
// be added in both places; one listed here alone would be reported as having a bad value.
bool is_key(const std::string& key) {
    for (const char* known : {"match", "exclude", "case", "age", "age-by", "empty-dirs", "in-use"})
        if (key == known) return true;
    return false;
}

// The rule of one line's words, or the error that names what is wrong.
std::optional<std::string> read_rule(const std::vector<std::string>& words, cleaning_rule& rule) {
    // The caller must pass at least one word; read_rule_text skips lines that have none.
    const std::optional<std::string> tree = tree_path(words[0]);
    if (!tree) return formatted(rule_text::relative_tree, words[0].c_str());
    rule.tree = *tree;
    std::vector<std::string> keys_seen;
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        const std::string key = words[i].substr(0, equals);
        if (equals == std::string::npos || !is_key(key)) return formatted(rule_text::unknown_key, words[i].c_str());
        for (const std::string& seen : keys_seen)
            if (seen == key) return formatted(rule_text::key_twice, key.c_str());
        keys_seen.push_back(key);
        // The split is at the first "=", so "match=a=b" sets the glob "a=b".
        if (!apply_setting(rule, key, words[i].substr(equals + 1)))
            return formatted(rule_text::bad_value, words[i].c_str());
    }
    return std::nullopt;
}

}  // namespace

std::optional<int64_t> parse_age(const char* text) {
    int64_t number = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; ++c) {
        number = number * 10 + (*c - '0');
        // Testing after each digit keeps the sum from overflowing: a number that passed is at most
        // 2^48, and ten times that is still far below the int64_t limit.
        if (number > longest_age) return std::nullopt;
    }
    // Refuses text without digits, without a unit, or with more than one character after the
    // digits. The end of the text is tested before c[1] is read, so nothing past the terminator is
    // touched. For "30m", c stands on "m" and the result is 30 * 60 = 1800.
    if (c == text || c[0] == '\0' || c[1] != '\0') return std::nullopt;
    // Dividing the limit instead of multiplying the number checks the product before it is made;
    // in weeks the largest number taken is 465401747.
    for (const age_unit& unit : age_units)
        if (*c == unit.letter && number <= longest_age / unit.seconds) return number * unit.seconds;
    return std::nullopt;
}

rule_reading read_rule_text(const std::string& text, const std::string& file) {
    rule_reading reading;
    size_t from = 0;
    for (int number = 1; from < text.size(); ++number) {
        const size_t end = text.find('\n', from);
        // On a last line without a newline, end is npos and the count is huge; substr cuts it to
        // what is left.
        const std::vector<std::string> words = words_of(text.substr(from, end - from));
        from = end == std::string::npos ? text.size() : end + 1;
        // Blank and comment lines still advance the number, so errors name the line as an editor
        // shows it.
        if (words.empty()) continue;
        cleaning_rule rule;
        rule.file = file;
        rule.line = number;
        if (const auto error = read_rule(words, rule))
            reading.errors.push_back(rule.where() + ": " + *error);
        else
            reading.rules.push_back(rule);
    }
    return reading;
}

void check_rule_set(rule_reading& reading) {
    std::map<std::string, std::string> first_of_tree;
    for (const cleaning_rule& rule : reading.rules) {
        // emplace keeps the earlier entry, so a third rule for the same tree is also reported
        // against the first. The repeated rules stay in the reading; the error is what marks it as
        // bad.
        const auto [first, added] = first_of_tree.emplace(rule.tree, rule.where());
        if (!added)
            reading.errors.push_back(rule.where() + ": " +
                                     formatted(rule_text::tree_twice, rule.tree.c_str(), first->second.c_str()));
    }
}

bool tree_lies_inside(const std::string& inner, const std::string& outer) {
    // The size test comes first so that inner[outer.size()] below is a real character.
    if (inner.size() <= outer.size() || inner.compare(0, outer.size(), outer) != 0) return false;
    // A shared beginning is not enough: "/var/tmpx" starts with "/var/tmp" but has "x" where a "/"
    // must follow. The root is its own case, because its text already ends in the slash.
    return outer == "/" || inner[outer.size()] == '/';
}

std::string glob_list_text(const std::vector<std::string>& globs) {
    std::string text;
    for (const std::string& glob : globs) text += (text.empty() ? "" : ",") + glob;
    return text;
}

std::string rule_line(const cleaning_rule& rule) {
    std::string line = rule.tree + " match=" + glob_list_text(rule.match);
    // An empty list is left out, since "exclude=" would be refused by glob_list when read back; an
    // unset age has no text to write either.
    if (!rule.exclude.empty()) line += " exclude=" + glob_list_text(rule.exclude);
    line += rule.exact_case ? " case=exact" : " case=ignore";
    if (rule.age_seconds) line += " age=" + rule.age_text;
    line += std::string(" age-by=") + age_basis_name(rule.age_by);
    line += rule.remove_empty_dirs ? " empty-dirs=remove" : " empty-dirs=keep";
    line += rule.skip_in_use ? " in-use=skip" : " in-use=ignore";
    return line;
}

}  // namespace voskarin::posix
