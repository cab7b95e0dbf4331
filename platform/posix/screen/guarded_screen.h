// A text screen whose operations each do nothing, or answer as a screen
// that was never drawn on, when memory runs out on the way, so drawing
// can never end a run.
#pragma once

#include "platform/posix/process/without_memory.h"
#include "platform/text_screen.h"

namespace voskarin::posix {

class guarded_screen final : public text_screen {
public:
    explicit guarded_screen(text_screen& screen) : screen_(screen) {}

    void clear() override {
        guard([&] { screen_.clear(); });
    }
    void write(const char* text) override {
        guard([&] { screen_.write(text); });
    }
    screen_position get_position() override {
        return or_when_out_of_memory(screen_position{1, 1}, [&] { return screen_.get_position(); });
    }
    void set_position(screen_position position) override {
        guard([&] { screen_.set_position(position); });
    }
    uint8_t get_colour() override { return screen_.get_colour(); }
    void set_colour(uint8_t colour) override {
        guard([&] { screen_.set_colour(colour); });
    }
    uint16_t get_cursor_shape() override { return screen_.get_cursor_shape(); }
    void set_cursor_shape(uint16_t shape) override {
        guard([&] { screen_.set_cursor_shape(shape); });
    }

private:
    template <typename work>
    static void guard(work&& call) {
        or_when_out_of_memory(true, [&] {
            call();
            return true;
        });
    }

    text_screen& screen_;
};

}  // namespace voskarin::posix
