// Any TMP and TEMP: "-envdel" deletes nothing outside the directories
// they name.
#include <cstdint>

#include "tests/fuzz/fuzz_world.h"

namespace {

// The directory a value names, when the program would sweep it at all.
std::string swept_directory(voskarin::fake_dos& dos, const std::string& value) {
    // The shortest value that can name a directory here has three characters, as in "C:\". A bare
    // "C:" gives the empty string, and below() then allows no deletion for it.
    if (value.size() < 3 || !voskarin::is_ascii_letter(value[0]) || value[1] != ':') return "";
    voskarin::fake_node* node = dos.find(value);
    if (node == nullptr || !node->is_directory()) return "";
    // The path is rebuilt from the names stored in the nodes, so the later comparison does not
    // depend on how the value spelled them. The root has no parent and adds no name: for it the
    // result is just "C:\".
    std::string path = std::string(1, voskarin::fold_to_upper(value[0])) + ":";
    std::vector<std::string> names;
    for (voskarin::fake_node* n = node; n->parent != nullptr; n = n->parent) names.insert(names.begin(), n->name);
    for (const std::string& name : names) path += "\\" + name;
    return path + "\\";
}

bool below(const std::string& path, const std::string& directory) {
    // The closing backslash of the directory keeps "C:\TEMP\" from matching "C:\TEMPX\A.TMP". The
    // empty case needs its own test, because comparing zero characters would match any path.
    return !directory.empty() && path.compare(0, directory.size(), directory) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    voskarin::fuzz_world world;
    const std::vector<std::string> values = voskarin::split_input(data, size, 3);
    std::vector<std::string> environment;
    if (values.size() > 0) environment.push_back("TMP=" + values[0]);
    if (values.size() > 1) environment.push_back("TEMP=" + values[1]);
    if (values.size() > 2) environment.push_back(values[2]);
    world.dos.set_environment(environment);
    // Both directories are looked up before the run, while the tree still holds everything the run
    // may delete.
    const std::string tmp = values.size() > 0 ? swept_directory(world.dos, values[0]) : "";
    const std::string temp = values.size() > 1 ? swept_directory(world.dos, values[1]) : "";

    world.check_ending(world.run({"-envdel"}));
    for (const std::string& path : world.dos.deleted())
        if (!below(path, tmp) && !below(path, temp)) __builtin_trap();
    return 0;
}
