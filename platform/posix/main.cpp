// The program on a POSIX host: the host's DOS services, its console and
// its screen, handed to the run.
#include <csignal>

#include "../../app/run.h"
#include "../screen_model.h"
#include "posix_console.h"
#include "posix_dos.h"

extern char** environ;

int main(int argument_count, char** arguments) {
    // Output to a closed pipe fails quietly instead of ending the run.
    std::signal(SIGPIPE, SIG_IGN);
    voskarin::posix::posix_console out;
    voskarin::posix::posix_dos dos(environ);
    voskarin::screen_model screen;
    return voskarin::run_voskarin({dos, screen, out}, argument_count, arguments);
}
