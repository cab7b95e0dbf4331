#include "platform/posix/rules/rule_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/posix/process/read_all.h"
#include "platform/posix/texts/host_text_format.h"
#include "platform/posix/texts/rule_messages.h"

namespace voskarin::posix {
namespace {

bool is_rule_file_name(const std::string& name) {
    static constexpr char ending[] = ".rules";
    const size_t length = sizeof(ending) - 1;
    return name.size() > length && name.compare(name.size() - length, length, ending) == 0 && name[0] != '.';
}

std::string cannot_read(const std::string& path, int error) {
    return formatted(rule_text::cannot_read, path.c_str(), std::strerror(error));
}

// The rule files' names in one folder, each with its path.
void add_folder(const std::string& folder, std::map<std::string, std::string>& files,
                std::vector<std::string>& errors) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        if (errno != ENOENT) errors.push_back(cannot_read(folder, errno));
        return;
    }
    while (const dirent* entry = readdir(listing))
        if (is_rule_file_name(entry->d_name)) files.emplace(entry->d_name, folder + "/" + entry->d_name);
    closedir(listing);
}

void read_file(const std::string& path, rule_reading& reading) {
    std::string text;
    if (const int error = read_all(path.c_str(), text); error != 0) {
        reading.errors.push_back(cannot_read(path, error));
        return;
    }
    rule_reading file = read_rule_text(text, path);
    reading.rules.insert(reading.rules.end(), file.rules.begin(), file.rules.end());
    reading.errors.insert(reading.errors.end(), file.errors.begin(), file.errors.end());
}

bool is_folder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::vector<std::string> rule_files_in(const std::vector<std::string>& folders, std::vector<std::string>& errors) {
    std::map<std::string, std::string> files;  // by name: the first folder's
    for (const std::string& folder : folders) add_folder(folder, files, errors);
    std::vector<std::string> paths;
    for (const auto& [name, path] : files) paths.push_back(path);
    return paths;
}

rule_reading read_rules(const std::vector<std::string>& folders, const std::vector<std::string>& named) {
    rule_reading reading;
    std::vector<std::string> files;
    if (named.empty()) files = rule_files_in(folders, reading.errors);
    for (const std::string& path : named) {
        if (!is_folder(path)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> in_folder = rule_files_in({path}, reading.errors);
        files.insert(files.end(), in_folder.begin(), in_folder.end());
    }
    for (const std::string& path : files) read_file(path, reading);
    check_rule_set(reading);
    return reading;
}

}  // namespace voskarin::posix
