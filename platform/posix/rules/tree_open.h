// Opening a rule's tree from "/", one name at a time, never through a
// symbolic link, and refusing an unsafe transition: a step from a
// directory owned by a user other than root and the one running the
// program into one owned by anyone else, which that user could have put
// there to send the sweep elsewhere.
#pragma once

#include <string>

#include "platform/posix/walk/directory_open.h"

namespace voskarin::posix {

// The program's own reasons a tree was not opened.
inline constexpr int reason_link_on_the_way = reason_refused + 2;
inline constexpr int reason_unsafe_transition = reason_refused + 3;

struct opened_tree {
    int fd = -1;
    int reason = 0;  // an errno, or one of the reasons above
    directory_identity identity;
};

/// Opens the absolute path `tree` (one "/" between names, no "." or
/// ".."), as the user `runner` runs the program.
opened_tree open_tree(const std::string& tree, uid_t runner);

}  // namespace voskarin::posix
