// Standard output collected in memory, and standard input given as the
// reads a console would return (a typed line each), in text mode.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host/screen_model.h"
#include "core/text_input.h"

namespace voskarin {

class fake_console : public console {
public:
    fake_console() : input_(take_read, this) {}

    void write(const char* bytes, size_t count) override;
    void flush() override { ++flushes_; }
    int read_char() override {
        if (before_read) before_read();
        return input_.next_char();
    }
    text_encoding names_read_as() const override { return names_encoding; }
    /// Kept as a trace line: its kind, the line it stands for, its fields.
    void record(const report_record& item) override;

    /// Each text is what one read of standard input returns; CR LF reads
    /// as "\n". After the last one, input is at its end.
    void type(std::string read) { pending_reads_.push_back(std::move(read)); }
    /// Shows standard output on this screen too, as a PC console does.
    void mirror_on(screen_model& screen) { mirror_ = &screen; }

    /// Called as each key wait begins, to look at the screen then.
    std::function<void()> before_read;
    /// A DOS console's unless a test is about a host's.
    text_encoding names_encoding = text_encoding::code_page;

    const std::string& output() const { return output_; }
    const std::vector<std::string>& records() const { return records_; }
    int reads() const { return reads_; }
    int flushes() const { return flushes_; }

private:
    static int take_read(void* source, char* buffer, size_t capacity);

    std::string output_;
    std::vector<std::string> records_;
    std::deque<std::string> pending_reads_;
    text_input input_;
    int reads_ = 0;
    int flushes_ = 0;
    screen_model* mirror_ = nullptr;
};

}  // namespace voskarin
