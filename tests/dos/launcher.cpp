// A helper of the DOS tests: runs a program with an environment read from
// a file, for values longer than a line of a batch file may be.
//
//     LAUNCH.COM ENVIRONMENT-FILE PROGRAM [ARGUMENTS]
//
// Each line of the file (ended by CR LF) is one NAME=VALUE of the
// environment the program gets, in order; nothing else is in it. The
// arguments become the program's command tail, and the program's exit
// status becomes this one's, or 255 when it could not be started.
#include "platform/dos/command_tail.h"
#include "platform/dos/services/interrupts.h"

namespace {

using namespace voskarin::dos;

inline constexpr uint16_t environment_capacity = 8192;
inline constexpr uint16_t tail_capacity = 126;
inline constexpr int failed = 255;

// The environment must start on a paragraph of its own.
alignas(16) char environment[environment_capacity + 2];
char command_tail_text[1 + tail_capacity + 1];

struct [[gnu::packed]] exec_parameters {
    uint16_t environment_segment;
    uint16_t tail_offset, tail_segment;
    uint16_t first_fcb_offset, first_fcb_segment;
    uint16_t second_fcb_offset, second_fcb_segment;
};

uint16_t code_segment() {
    uint16_t segment;
    asm volatile("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// Reads the file into the environment and turns its lines into strings.
// Returns false when it cannot be read or does not fit.
bool read_environment(const char* name) {
    registers open{0x3D00};
    open.dx = near_offset(name);
    if (dos_call(open)) return false;
    registers read{0x3F00};
    read.bx = open.ax;
    read.cx = environment_capacity;
    read.dx = near_offset(environment);
    const bool was_read = !dos_call(read) && read.ax < environment_capacity;
    registers close{0x3E00};
    close.bx = open.ax;
    dos_call(close);
    if (!was_read) return false;
    uint16_t kept = 0;
    for (uint16_t i = 0; i < read.ax; ++i) {
        if (environment[i] == '\r') continue;
        environment[kept++] = environment[i] == '\n' ? '\0' : environment[i];
    }
    if (kept > 0 && environment[kept - 1] != '\0') environment[kept++] = '\0';
    environment[kept] = '\0';
    return true;
}

// The arguments from `first` on, each after a blank, as a command tail.
bool make_tail(char** arguments, int count, int first) {
    uint16_t length = 0;
    for (int i = first; i < count; ++i) {
        if (length == tail_capacity) return false;
        command_tail_text[1 + length++] = ' ';
        for (const char* c = arguments[i]; *c != '\0'; ++c) {
            if (length == tail_capacity) return false;
            command_tail_text[1 + length++] = *c;
        }
    }
    command_tail_text[0] = char(length);
    command_tail_text[1 + length] = '\r';
    return true;
}

// Gives back the memory past this program's 64 KiB, for the program run.
bool shrink_to_own_segment() {
    registers resize{0x4A00};
    resize.bx = 0x1000;
    uint16_t segment = code_segment();
    bool carry;
    asm volatile("push %%es\n\tmov %[segment], %%es\n\tint $0x21\n\tpop %%es"
                 : "+a"(resize.ax), "+b"(resize.bx), "=@ccc"(carry)
                 : [segment] "r"(segment)
                 : "memory");
    return !carry;
}

// Runs the program (EXEC, 4B00h) and returns its exit status.
int execute(const char* program) {
    const uint16_t segment = code_segment();
    static exec_parameters parameters;
    parameters = {uint16_t(segment + near_offset(environment) / 16),
                  near_offset(command_tail_text),
                  segment,
                  0x5C,
                  segment,
                  0x6C,
                  segment};
    uint16_t ax = 0x4B00;
    bool carry;
    asm volatile(
        "push %%bp\n\tpush %%ds\n\tpush %%es\n\tpush %%ds\n\tpop %%es\n\tint $0x21\n\t"
        "pop %%es\n\tpop %%ds\n\tpop %%bp"
        : "+a"(ax), "=@ccc"(carry)
        : "b"(near_offset(&parameters)), "d"(near_offset(program))
        : "cx", "si", "di", "memory");
    if (carry) return failed;
    registers status{0x4D00};
    dos_call(status);
    return status.ax & 0xFF;
}

}  // namespace

extern "C" [[gnu::used, gnu::externally_visible]] int dos_main() {
    command_tail command_line;
    if (command_line.count() < 3) return failed;
    char** arguments = command_line.arguments();
    if (!read_environment(arguments[1]) || !make_tail(arguments, command_line.count(), 3)) return failed;
    if (!shrink_to_own_segment()) return failed;
    return execute(arguments[2]);
}
