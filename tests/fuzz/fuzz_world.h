// A small fixed world for the fuzzers: drives C and D with a few files,
// and a run of the program on it.
#pragma once

#include <string>
#include <vector>

#include "core/text.h"
#include "tests/run_program.h"

namespace voskarin {

struct fuzz_world {
    fake_dos dos;
    fake_console out;
    screen_model screen;

    fuzz_world() {
        dos.add_drive('C');
        dos.add_drive('D', 128, 512);
        for (const char* path : {"C:\\A.TMP", "C:\\KEEP.TXT", "C:\\TEMP\\X.DOC", "C:\\TEMP\\SUB\\Y.TMP",
                                 "C:\\WORK\\Z.TXT", "C:\\WORK\\OLD\\W.TMP", "D:\\TMP\\V.TXT", "D:\\U.TMP"})
            dos.add_file(path, 100);
        dos.set_current_directory("C:\\WORK");
        dos.hundredths_per_reading = 40;
    }

    int run(std::vector<std::string> arguments) { return run_program(dos, screen, out, std::move(arguments)); }

    // Whatever happened, every search and every text was given back and
    // the run ended with one of the program's statuses.
    void check_ending(int status) {
        if (status != 0 && status != 5 && status != 10 && status != 255) __builtin_trap();
        if (dos.open_find_records() != 0 || dos.texts_outstanding() != 0) __builtin_trap();
    }
};

inline bool ends_in_tmp(const std::string& path) {
    return path.size() >= 4 && equal_ignoring_case(path.c_str() + path.size() - 4, ".TMP");
}

// Splits the input at NUL and newline bytes.
inline std::vector<std::string> split_input(const uint8_t* data, size_t size, size_t most) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 || data[i] == '\n') {
            if (parts.size() == most) break;
            parts.emplace_back();
        } else {
            parts.back() += char(data[i]);
        }
    }
    return parts;
}

}  // namespace voskarin
