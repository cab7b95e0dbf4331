// A whole run of the program on the in-memory platform: a fake DOS, a
// console that keeps standard output and an 80x25 screen that shows it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/run_program.h"

namespace voskarin {

using ::testing::HasSubstr;

// What one run gave: its exit status and its standard output.
struct console_run {
    int status;
    std::string output;

    bool operator==(const console_run&) const = default;
    friend void PrintTo(const console_run& run, std::ostream* out) {
        *out << "status " << run.status << ", output " << ::testing::PrintToString(run.output);
    }
};

class run_fixture : public ::testing::Test {
protected:
    run_fixture() { out.mirror_on(screen); }

    void use_screen_rows(int rows) { screen = screen_model(rows, 80); }

    int run(std::vector<std::string> arguments) { return run_program(dos, screen, out, std::move(arguments)); }

    // A run on a console of its own, so that it shows nothing of the runs
    // before it; its standard output is not shown on the screen.
    console_run run_afresh(std::vector<std::string> arguments) { return run_afresh(dos, std::move(arguments)); }
    console_run run_afresh(fake_dos& world, std::vector<std::string> arguments) {
        fake_console fresh;
        const int status = run_program(world, screen, fresh, std::move(arguments));
        return {status, fresh.output()};
    }

    // Every level of a sweep gives back its directory text and find
    // record, the texts in the reverse order it had them.
    void TearDown() override {
        EXPECT_EQ(dos.open_find_records(), 0);
        EXPECT_EQ(dos.texts_outstanding(), 0);
        EXPECT_EQ(dos.texts_given_back_out_of_order(), 0);
    }

    const std::string& output() const { return out.output(); }

    fake_dos dos;
    fake_console out;
    screen_model screen;
};

}  // namespace voskarin
