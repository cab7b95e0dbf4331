// A whole run of the program on the in-memory platform: a fake DOS, a
// console that keeps standard output and an 80x25 screen that shows it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../app/run.h"
#include "../platform/fake/fake_console.h"
#include "../platform/fake/fake_dos.h"
#include "../platform/screen_model.h"

namespace voskarin {

class run_fixture : public ::testing::Test {
protected:
    run_fixture() { out.mirror_on(screen); }

    void use_screen_rows(int rows) { screen = screen_model(rows, 80); }

    // Runs the program with these arguments (its name comes first by
    // itself) and returns the exit status.
    int run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "VOSKARIN");
        argument_texts = arguments;
        std::vector<char*> pointers;
        for (std::string& text : argument_texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return run_voskarin({dos, screen, out}, int(argument_texts.size()), pointers.data());
    }

    // Every level of a sweep gives back its directory text and find record.
    void TearDown() override {
        EXPECT_EQ(dos.open_find_records(), 0);
        EXPECT_EQ(dos.texts_outstanding(), 0);
    }

    const std::string& output() const { return out.output(); }

    fake_dos dos;
    fake_console out;
    screen_model screen;
    std::vector<std::string> argument_texts;
};

}  // namespace voskarin
