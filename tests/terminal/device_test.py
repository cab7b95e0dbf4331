"""Where the screen goes when no terminal answers or there is no terminal
at all: a pseudo-terminal of the test's own that never answers the
cursor-position request, and a run with no controlling terminal."""

import fcntl
import os
import pty
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from pane import WAIT_SECONDS, Pane
from voskarin import (ALL_VERIFIED, BINARY, CHECK_DRIVE, LOOKING_FOR_TMP, SWEEP_HEADING, TITLE, clean_environment,
                      drive_counts, drive_hint, elapsed_line, inaccessible_drive_output, not_accessible, seconds_as_n)

POSITION_REQUEST = b"\x1b[6n"
LINE_INPUT = termios.ICANON | termios.ECHO


def make_drive(test, files=()):
    root = tempfile.mkdtemp(prefix="voskarin-drive-")
    test.addCleanup(shutil.rmtree, root, True)
    for name in files:
        with open(os.path.join(root, name), "w"):
            pass
    return root


class SilentTerminal:
    """The program on a pseudo-terminal of 25x80 that reads what the
    program sends and never answers. TERM is xterm unless given (None
    leaves it unset)."""

    def __init__(self, test, arguments, drive, **variables):
        variables = {"TERM": "xterm", **variables}
        environment = clean_environment({"C": drive}, **{k: v for k, v in variables.items() if v is not None})
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            os.execve(BINARY, [BINARY, *arguments], environment)
        test.addCleanup(self.close)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.sent = b""
        self.status = None

    def read_until(self, wanted, times=1):
        """Reads what the program sends until `wanted` has come (that many
        times) or the program has ended."""
        deadline = time.monotonic() + WAIT_SECONDS
        while self.sent.count(wanted) < times and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.sent += os.read(self.master, 4096)
                except OSError:  # the program has ended and closed its side
                    return

    def wait(self):
        self.read_until(b"\0never\0")
        _, self.status = os.waitpid(self.pid, 0)
        return self.status

    def line_input(self):
        return termios.tcgetattr(self.master)[3] & LINE_INPUT

    def close(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)


class SilentTerminalTest(unittest.TestCase):
    def test_drawing_starts_on_the_bottom_row_when_the_terminal_does_not_answer(self):
        terminal = SilentTerminal(self, ["C:"], make_drive(self))
        started = time.monotonic()
        status = terminal.wait()
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)
        self.assertLess(time.monotonic() - started, 2)
        self.assertEqual(terminal.line_input(), LINE_INPUT)
        self.assertEqual(terminal.sent.count(POSITION_REQUEST), 1)
        # What a terminal shows of it: the run scrolled up from the bottom
        # row, nothing written over.
        pane = Pane(self)
        sent = pane.path("sent")
        with open(sent, "wb") as replay:
            replay.write(terminal.sent.replace(POSITION_REQUEST, b""))
        pane.start(f"cat {sent}; exec sleep 600")
        screen = pane.wait_for_text("Elapsed runtime")
        self.assertEqual(screen.rows()[:20], [""] * 12 + [TITLE, ALL_VERIFIED, "", LOOKING_FOR_TMP, ""]
                         + drive_counts("C", 1, 0).split("\n")[:-1])

    def test_signal_while_waiting_for_the_answer_restores_line_input(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM,
                       signal.SIGSEGV, signal.SIGRTMIN):
            with self.subTest(signal=int(number)):
                terminal = SilentTerminal(self, ["C:"], make_drive(self))
                terminal.read_until(POSITION_REQUEST)
                self.assertIn(POSITION_REQUEST, terminal.sent)
                self.assertEqual(terminal.line_input(), 0, "line input still on while waiting for the answer")
                os.kill(terminal.pid, number)
                status = terminal.wait()
                self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == number, status)
                self.assertEqual(terminal.line_input(), LINE_INPUT)
                self.assertTrue(terminal.sent.endswith(b"\x1b[0m\x1b[?25h"), terminal.sent[-40:])


class NoTerminalTest(unittest.TestCase):
    def test_standard_output_carries_exactly_its_own_texts(self):
        # arguments, exit status, standard output with the seconds of the run
        # as N, standard error
        cases = [
            (["/?"], 0, "", b""),
            (["C:"], 0, SWEEP_HEADING + "C:\\A.TMP was deleted...\n" + drive_counts("C", 1, 1) + elapsed_line(0, "N"),
             b""),
            (["C:", "X:"], 5, inaccessible_drive_output("X"), drive_hint("X", "VOSKARIN_DRIVE_X is not set").encode()),
        ]
        for arguments, status, expected, errors in cases:
            with self.subTest(arguments=arguments):
                environment = clean_environment({"C": make_drive(self, ["A.TMP"])})
                # A session of its own has no controlling terminal.
                finished = subprocess.run([BINARY, *arguments], env=environment, stdin=subprocess.DEVNULL,
                                          capture_output=True, start_new_session=True, timeout=WAIT_SECONDS)
                self.assertEqual(seconds_as_n(finished.stdout), expected.encode())
                self.assertEqual(finished.stderr, errors)
                self.assertEqual(finished.returncode, status)


if __name__ == "__main__":
    unittest.main()


class TerminalKindTest(unittest.TestCase):
    """What a terminal is sent when NO_COLOR is set, and when TERM says it
    takes no escape sequences at all."""

    def test_no_colour_sends_no_colour_sequences(self):
        terminal = SilentTerminal(self, ["C:"], make_drive(self, ["A.TMP"]), NO_COLOR="1")
        terminal.wait()
        self.assertIn(b"VOSKARIN V1.5", terminal.sent)
        self.assertIn(b"\x1b[?25h", terminal.sent)
        self.assertNotRegex(terminal.sent, rb"\x1b\[[0-9;]*m")

    def test_a_dumb_terminal_gets_the_screen_as_plain_lines_in_order(self):
        drive = make_drive(self, ["A.TMP"])
        verifying = "Verifying disk drive(s) ==> C: X:"
        expected = [TITLE, verifying, "", not_accessible("X"), CHECK_DRIVE, "", "", verifying + " C:", "",
                    drive_hint("X", "VOSKARIN_DRIVE_X is not set").rstrip("\n"), ""]
        for term in ("dumb", "", None):
            with self.subTest(term=term):
                terminal = SilentTerminal(self, ["C:", "X:", "C:"], drive, TERM=term)
                status = terminal.wait()
                self.assertEqual(os.WEXITSTATUS(status), 5)
                self.assertNotIn(b"\x1b", terminal.sent)
                self.assertEqual(terminal.sent.decode().split("\r\n"), expected)

    def test_help_pages_on_a_dumb_terminal(self):
        terminal = SilentTerminal(self, ["/?"], make_drive(self), TERM="dumb")
        for page in range(1, 4):
            terminal.read_until(b"<Hit ENTER to continue>\r\n", times=page)
            os.write(terminal.master, b"\n")
        self.assertEqual(os.WEXITSTATUS(terminal.wait()), 0)
        self.assertNotIn(b"\x1b", terminal.sent)
        shown = [line for line in terminal.sent.decode().split("\r\n") if line]
        self.assertEqual(shown[0], "VOSKARIN V1.5 Searches all drives and subdirectories for")
        self.assertIn("            *BE CAREFUL WITH THE -ENVDEL SWITCH...READ DOC FILE FIRST*", shown)
        self.assertEqual(shown.count("<Hit ENTER to continue>"), 3)
