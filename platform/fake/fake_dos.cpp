#include "platform/fake/fake_dos.h"

#include <algorithm>
#include <cstring>

#include "platform/host/text_parts.h"
#include "core/text.h"

namespace voskarin {
namespace {

bool has_drive(const std::string& path) { return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':'; }

}  // namespace

// Names compare ignoring case, and the first match in order of adding wins.
fake_node* fake_node::child(const std::string& child_name) const {
    for (const auto& node : children)
        if (equal_ignoring_case(node->name.c_str(), child_name.c_str())) return node.get();
    return nullptr;
}

fake_dos::fake_dos() = default;
fake_dos::~fake_dos() = default;

fake_drive& fake_dos::add_drive(char letter, uint16_t sectors_per_cluster, uint16_t bytes_per_sector) {
    fake_drive& drive = drives_[drive_of_letter(letter)];
    drive.present = true;
    drive.geometry = {sectors_per_cluster, bytes_per_sector};
    drive.root.attributes = attribute_directory;
    // The current directory points into the drive itself, as do its children's parent links, so a
    // drive has to stay at its place in drives_.
    drive.current = &drive.root;
    return drive;
}

// Climbs to the node without a parent and finds the drive whose root has that address; a node
// under no drive's root gives '?'.
char fake_dos::letter_of(const fake_node& node) const {
    const fake_node* top = &node;
    while (top->parent != nullptr) top = top->parent;
    for (int i = 1; i <= 26; ++i)
        if (&drives_[i].root == top) return letter_of_drive(drive_number(i));
    return '?';
}

std::string fake_dos::path_of(const fake_node& node, char letter) const {
    std::vector<const fake_node*> chain;
    for (const fake_node* n = &node; n->parent != nullptr; n = n->parent) chain.push_back(n);
    std::string path = std::string(1, letter) + ":\\";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) path += '\\';
        path += (*it)->name;
    }
    return path;
}

// A path as DOS reads it: an optional drive, then an absolute or relative
// path with "." and ".." components. Null node when it names nothing.
fake_dos::resolved fake_dos::resolve(const std::string& path) {
    resolved result;
    std::string rest = path;
    drive_number number = default_drive;
    if (has_drive(path)) {
        number = drive_of_letter(path[0]);
        rest = path.substr(2);
    }
    fake_drive& drive = drives_[number];
    // Drive and node both stay null here, while a bad path on a present drive returns the drive
    // with a null node; create_file tells the two apart.
    if (!drive.present) return result;
    result.drive = &drive;
    // Without a leading backslash the walk starts at the current directory of the drive named, so
    // D:OLD depends on where D is, not on the default drive.
    fake_node* node = (!rest.empty() && rest[0] == '\\') ? &drive.root : drive.current;
    for (const std::string& part : split_into_parts(rest, "\\")) {
        if (part == ".") continue;
        if (part == "..") {
            if (node->parent == nullptr) return {&drive, nullptr};
            node = node->parent;
            continue;
        }
        // Only a node that is to be descended from must be a directory; the last part may be a
        // file, so callers that need a directory test for it themselves.
        if (!node->is_directory()) return {&drive, nullptr};
        node = node->child(part);
        if (node == nullptr) return {&drive, nullptr};
    }
    result.node = node;
    return result;
}

fake_node* fake_dos::find(const std::string& path) { return resolve(path).node; }

// Splits a full path at its last backslash and creates the directories before it: C:\WORK\A.TMP is
// cut at 7, giving the name A.TMP and the parent C:\WORK\. The path must have a drive letter,
// which add_directory reads from its first character.
fake_node* fake_dos::parent_for_new(const std::string& path, std::string& name) {
    const size_t cut = path.rfind('\\');
    name = path.substr(cut + 1);
    const std::string parent_path = path.substr(0, cut + 1);
    return &add_directory(parent_path);
}

fake_node& fake_dos::add_directory(const std::string& path) {
    fake_drive& drive = drives_[drive_of_letter(path[0])];
    fake_node* node = &drive.root;
    for (const std::string& part : split_into_parts(path.substr(2), "\\")) {
        // A level that exists is reused, so adding the same directory twice returns the same node.
        fake_node* next = node->child(part);
        if (next == nullptr) {
            next = &adopt(*node, std::make_unique<fake_node>());
            next->name = part;
            next->attributes = attribute_directory;
        }
        node = next;
    }
    return *node;
}

fake_node& fake_dos::add_file(const std::string& path, uint64_t size, uint8_t attributes) {
    std::string name;
    fake_node* parent = parent_for_new(path, name);
    // No check is made for a node of that name, and child would go on returning the earlier one,
    // so a name is to be added once. Only the size is set, not the content: read_file finds such a
    // file empty.
    fake_node& file = adopt(*parent, std::make_unique<fake_node>());
    file.name = name;
    file.size = size;
    file.attributes = attributes;
    return file;
}

fake_node& fake_dos::adopt(fake_node& parent, std::unique_ptr<fake_node> child) {
    child->parent = &parent;
    // Positions only grow and are not given out again after a removal, so the children stay sorted
    // by them and read_piece can resume after the last one it read.
    child->position = parent.next_position++;
    parent.children.push_back(std::move(child));
    return *parent.children.back();
}

bool fake_dos::remove(const std::string& path) {
    fake_node* node = find(path);
    // A root has no parent to be removed from. Erasing a node frees everything below it as well,
    // so no pointer into that subtree may be used afterwards.
    if (node == nullptr || node->parent == nullptr) return false;
    auto& siblings = node->parent->children;
    siblings.erase(
        std::find_if(siblings.begin(), siblings.end(), [node](const auto& held) { return held.get() == node; }));
    return true;
}

// Sets up a starting state without asking refuses_entry or refuse_change. The path needs a drive
// letter and must name an existing directory on a present drive; unlike change_directory this also
// makes that drive the default.
void fake_dos::set_current_directory(const std::string& path) {
    const resolved target = resolve(path);
    target.drive->current = target.node;
    default_drive = drive_of_letter(path[0]);
}

std::string fake_dos::current_directory_of(char letter) {
    const fake_drive& drive = drives_[drive_of_letter(letter)];
    return path_of(*drive.current, fold_to_upper(letter));
}

void fake_dos::select_disk(drive_number drive) {
    // The range is tested before drives_ is indexed.
    if (drive >= 1 && drive <= 26 && drives_[drive].present) default_drive = drive;
}

bool fake_dos::get_disk_free_space(drive_number drive, disk_geometry& geometry) {
    if (drive < 1 || drive > 26 || !drives_[drive].present || !drives_[drive].answers_free_space) return false;
    geometry = drives_[drive].geometry;
    return true;
}

bool fake_dos::change_directory(const char* path) {
    const resolved target = resolve(path);
    // The failure code is set ahead of the tests and cleared only when all have passed, so both
    // refusals below leave it standing.
    last_failure_ = 3;
    if (target.node == nullptr || !target.node->is_directory() || target.node->refuses_entry) return false;
    if (refuse_change && refuse_change(path_of(*target.node, letter_of(*target.node)))) return false;
    last_failure_ = 0;
    target.drive->current = target.node;
    return true;
}

bool fake_dos::enter_subdirectory(const find_record& entry) {
    fake_drive& drive = default_fake_drive();
    if (!drive.present) return false;
    // The name is looked up as one child of the current directory and is not walked as a path.
    fake_node* node = drive.current->child(entry.name);
    last_failure_ = 3;
    if (node == nullptr || !node->is_directory() || node->refuses_entry) return false;
    if (refuse_change && refuse_change(path_of(*node, letter_of(*node)))) return false;
    last_failure_ = 0;
    drive.current = node;
    return true;
}

char* fake_dos::get_current_directory() {
    fake_drive& drive = default_fake_drive();
    if (!drive.present || refuse_texts) return nullptr;
    const std::string path = path_of(*drive.current, letter_of_drive(default_drive));
    char* text = new char[path.size() + 1];
    std::memcpy(text, path.c_str(), path.size() + 1);
    texts_held_.push_back(text);
    return text;
}

void fake_dos::release_text(char* text) {
    if (text == nullptr) return;
    // Texts must come back last first. With A and B held, releasing A first counts one breach;
    // releasing B after it counts none, since B is then the last.
    if (texts_held_.empty() || texts_held_.back() != text) ++texts_out_of_order_;
    std::erase(texts_held_, text);
    delete[] text;
}

find_record* fake_dos::open_find_record() {
    if (refuse_find_records) return nullptr;
    ++open_records_;
    // The record starts zeroed, so its search_state reads as id 0 until find_first writes another.
    return new find_record{};
}

void fake_dos::close_find_record(find_record* record) {
    // The first bytes of search_state hold the id of the search, whose state is dropped together
    // with the record.
    int id = 0;
    std::memcpy(&id, record->search_state, sizeof(id));
    searches_.erase(id);
    --open_records_;
    delete record;
}

bool fake_dos::path_exists(const char* path) { return find(path) != nullptr; }

file_handle fake_dos::create_file(const char* path) {
    fake_node* node = find(path);
    if (node == nullptr) {
        const resolved where = resolve(path);
        if (where.drive == nullptr) return -1;
        std::string full = path;
        const size_t cut = full.rfind('\\');
        // The parent must exist already, because add_file would otherwise create the missing
        // directories on the way.
        if (cut == std::string::npos || find(full.substr(0, cut + 1)) == nullptr) return -1;
        node = &add_file(full);
    } else if (node->is_directory() || (node->attributes & attribute_read_only) != 0) {
        return -1;
    }
    // An existing file is emptied but keeps its node and attributes.
    node->content.clear();
    node->size = 0;
    files_[next_file_] = {node, 0};
    return next_file_++;
}

file_handle fake_dos::open_file(const char* path) {
    fake_node* node = find(path);
    if (node == nullptr || node->is_directory()) return -1;
    files_[next_file_] = {node, 0};
    return next_file_++;
}

int fake_dos::read_file(file_handle file, void* buffer, uint16_t count) {
    const auto it = files_.find(file);
    if (it == files_.end()) return -1;
    open_file_state& state = it->second;
    // With 10 bytes of content and the position at 8, a request for 4 takes 2; the next one
    // returns 0, the end of the file.
    const size_t available = state.node->content.size() - state.position;
    const size_t taken = count < available ? count : available;
    std::memcpy(buffer, state.node->content.data() + state.position, taken);
    state.position += taken;
    return int(taken);
}

int fake_dos::write_file(file_handle file, const void* buffer, uint16_t count) {
    const auto it = files_.find(file);
    if (it == files_.end()) return -1;
    // Writes go to the end of the content whatever the handle's position, and the recorded size
    // follows the content.
    it->second.node->content.append(static_cast<const char*>(buffer), count);
    it->second.node->size = uint32_t(it->second.node->content.size());
    return count;
}

void fake_dos::close_file(file_handle file) { files_.erase(file); }

clock_reading fake_dos::get_time() {
    // Time moves only by being read, so a loop that polls the clock comes to its end without
    // waiting. From 5990 with a step of 20 the reading is 6010: second 0, hundredth 10.
    hundredths_clock += hundredths_per_reading;
    return {uint8_t(hundredths_clock / 100 % 60), uint8_t(hundredths_clock % 100)};
}

uint32_t fake_dos::calendar_time() {
    // Prepared readings are used up first, in order; after them the clock stands at now.
    if (calendar_readings.empty()) return now;
    const uint32_t reading = calendar_readings.front();
    calendar_readings.pop_front();
    return reading;
}

const char* fake_dos::environment_entry(size_t index) {
    return index < environment_.size() ? environment_[index].c_str() : nullptr;
}

}  // namespace voskarin
