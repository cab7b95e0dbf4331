#include "platform/posix/screen/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "platform/posix/process/signal_endings.h"
#include "platform/posix/process/write_all.h"

namespace voskarin::posix {
namespace {

// Long enough for a terminal across a slow link, short enough that a
// terminal which never answers costs the run no noticeable time.
inline constexpr std::chrono::milliseconds answer_timeout{200};
inline constexpr screen_size size_when_unknown{25, 80};
inline constexpr char cursor_position_request[] = "\033[6n";
// The look put back at the end, by kind of terminal.
inline constexpr const char* default_look[] = {"\033[0m\033[?25h", "\033[?25h", ""};

// What a signal handler needs to put the terminal back. Only the main
// flow writes these, and it fills saved_input_modes before it raises
// input_modes_changed, so the handler never reads half a record.
volatile sig_atomic_t restore_descriptor = -1;
volatile sig_atomic_t restore_look = 0;
volatile sig_atomic_t anything_sent = 0;
volatile sig_atomic_t input_modes_changed = 0;
termios saved_input_modes;

// Async-signal-safe: tcsetattr() and write() only.
void restore_terminal() {
    const int descriptor = restore_descriptor;
    if (descriptor < 0) return;
    if (input_modes_changed) tcsetattr(descriptor, TCSANOW, &saved_input_modes);
    const char* look = default_look[restore_look];
    if (anything_sent) write_all(descriptor, look, std::strlen(look));
}

// The device behind standard output, opened again for reading too, so
// that the terminal's answers can be read even when standard output was
// opened for writing only.
int reopen_standard_output() {
    const char* name = ttyname(STDOUT_FILENO);
    const int descriptor = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return descriptor;
}

// Canonical input would hold the answer back until a line break, and
// echo would show it.
bool stop_line_input(int descriptor) {
    termios modes;
    if (tcgetattr(descriptor, &modes) != 0) return false;
    saved_input_modes = modes;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    input_modes_changed = 1;
    modes.c_lflag &= ~tcflag_t(ICANON | ECHO);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    if (tcsetattr(descriptor, TCSANOW, &modes) == 0) return true;
    input_modes_changed = 0;
    return false;
}

void restore_line_input(int descriptor) {
    tcsetattr(descriptor, TCSANOW, &saved_input_modes);
    input_modes_changed = 0;
}

// "ESC [ row ; column R" at the end of what was read; whatever the user
// typed before it is dropped with it.
std::optional<screen_position> parse_position_answer(const std::string& read) {
    const size_t start = read.rfind("\033[");
    if (start == std::string::npos || read.back() != 'R') return std::nullopt;
    int numbers[2] = {0, 0};
    int index = 0;
    for (size_t i = start + 2; i + 1 < read.size(); ++i) {
        const char c = read[i];
        if (c == ';' && index == 0) {
            index = 1;
        } else if (c >= '0' && c <= '9' && numbers[index] < 10000) {
            numbers[index] = numbers[index] * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (index != 1 || numbers[0] == 0 || numbers[1] == 0) return std::nullopt;
    return screen_position{numbers[0], numbers[1]};
}

std::optional<screen_position> read_position_answer(int descriptor) {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + answer_timeout;
    std::string read;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0 || read.size() > 256) return std::nullopt;
        pollfd wait_for{descriptor, POLLIN, 0};
        const int ready = poll(&wait_for, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char c;
        const ssize_t count = ::read(descriptor, &c, 1);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) return std::nullopt;
        read += c;
        if (c == 'R') {
            if (std::optional<screen_position> position = parse_position_answer(read)) return position;
        }
    }
}

}  // namespace

terminal_kind terminal_kind_of(const char* term, const char* no_color) {
    if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return terminal_kind::plain;
    if (no_color != nullptr && no_color[0] != '\0') return terminal_kind::no_colour;
    return terminal_kind::full;
}

std::unique_ptr<terminal> terminal::open_for_screen(terminal_kind kind) {
    std::unique_ptr<terminal> opened;
    if (isatty(STDOUT_FILENO) == 1) {
        const int descriptor = reopen_standard_output();
        opened.reset(descriptor >= 0 ? new terminal(descriptor, true, kind, true)
                                     : new terminal(STDOUT_FILENO, false, kind, true));
    } else {
        const int descriptor = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) return nullptr;
        opened.reset(new terminal(descriptor, true, kind, false));
    }
    restore_look = sig_atomic_t(kind);
    restore_descriptor = opened->descriptor_;
    add_last_step(restore_terminal);
    return opened;
}

terminal::terminal(int descriptor, bool owned, terminal_kind kind, bool carries_standard_output)
    : descriptor_(descriptor), owned_(owned), kind_(kind), carries_standard_output_(carries_standard_output) {}

terminal::~terminal() {
    restore_terminal();
    restore_descriptor = -1;
    if (owned_) close(descriptor_);
}

screen_size terminal::size() const {
    winsize reported{};
    if (ioctl(descriptor_, TIOCGWINSZ, &reported) != 0 || reported.ws_row == 0 || reported.ws_col == 0)
        return size_when_unknown;
    return {reported.ws_row, reported.ws_col};
}

// A job in the background would be stopped for touching the terminal's
// modes, so it does without the answer.
std::optional<screen_position> terminal::cursor_position() {
    if (tcgetpgrp(descriptor_) != getpgrp()) return std::nullopt;
    if (!stop_line_input(descriptor_)) return std::nullopt;
    send(cursor_position_request);
    std::optional<screen_position> position = read_position_answer(descriptor_);
    restore_line_input(descriptor_);
    return position;
}

void terminal::send(const std::string& bytes) {
    anything_sent = 1;
    write_all(descriptor_, bytes.data(), bytes.size());
}

}  // namespace voskarin::posix
