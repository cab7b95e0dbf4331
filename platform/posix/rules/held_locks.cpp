#include "platform/posix/rules/held_locks.h"

#include <algorithm>
#include <cstdlib>

#include "platform/posix/process/read_all.h"

namespace voskarin::posix {
namespace {

// "MAJOR:MINOR:INODE", the device in hexadecimal and the inode in decimal.
bool read_lock_place(const std::string& word, ino_t& inode) {
    const size_t first = word.find(':');
    const size_t second = first == std::string::npos ? first : word.find(':', first + 1);
    if (second == std::string::npos || second + 1 >= word.size()) return false;
    if (word.find_first_not_of("0123456789abcdef:") != std::string::npos) return false;
    if (word.find_first_not_of("0123456789", second + 1) != std::string::npos) return false;
    inode = ino_t(std::strtoull(word.c_str() + second + 1, nullptr, 10));
    return true;
}

}  // namespace

std::vector<ino_t> inodes_locked(const std::string& list) {
    std::vector<ino_t> inodes;
    size_t from = 0;
    while (from < list.size()) {
        const size_t end = std::min(list.find_first_of(" \n", from), list.size());
        ino_t inode = 0;
        if (read_lock_place(list.substr(from, end - from), inode)) inodes.push_back(inode);
        from = end + 1;
    }
    std::sort(inodes.begin(), inodes.end());
    return inodes;
}

bool held_locks::read(const char* list) {
    inodes_.clear();
    std::string text;
    failure_ = read_all(list, text);
    if (failure_ != 0) return false;
    inodes_ = inodes_locked(text);
    return true;
}

bool held_locks::holds(ino_t inode) const { return std::binary_search(inodes_.begin(), inodes_.end(), inode); }

}  // namespace voskarin::posix
