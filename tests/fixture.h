// A whole run of the program on the in-memory platform: a fake DOS, a
// console that keeps standard output and an 80x25 screen that shows it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_program.h"

namespace voskarin {

class run_fixture : public ::testing::Test {
protected:
    run_fixture() { out.mirror_on(screen); }

    void use_screen_rows(int rows) { screen = screen_model(rows, 80); }

    int run(std::vector<std::string> arguments) { return run_program(dos, screen, out, std::move(arguments)); }

    // Every level of a sweep gives back its directory text and find record.
    void TearDown() override {
        EXPECT_EQ(dos.open_find_records(), 0);
        EXPECT_EQ(dos.texts_outstanding(), 0);
    }

    const std::string& output() const { return out.output(); }

    fake_dos dos;
    fake_console out;
    screen_model screen;
};

}  // namespace voskarin
