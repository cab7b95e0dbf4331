// One run of the program on the in-memory platform.
#pragma once

#include <string>
#include <vector>

#include "app/run.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_dos.h"
#include "platform/host/screen_model.h"

namespace voskarin {

// Runs the program with these arguments (its own name is put first) and
// returns the exit status.
inline int run_program(fake_dos& dos, screen_model& screen, fake_console& out, std::vector<std::string> arguments,
                       run_settings settings = {}) {
    arguments.insert(arguments.begin(), "VOSKARIN");
    std::vector<char*> pointers;
    for (std::string& text : arguments) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return run_voskarin({dos, screen, out}, settings, int(arguments.size()), pointers.data());
}

}  // namespace voskarin
