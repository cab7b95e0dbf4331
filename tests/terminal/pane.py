"""The program in a real terminal: a tmux pane of 80x25 on a server of
its own, typed into with send-keys and read back with capture-pane."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shared"))

from voskarin import BINARY, clean_environment  # noqa: E402

TMUX = os.environ.get("VOSKARIN_TMUX") or shutil.which("tmux") or "tmux"
ROWS, COLUMNS = 25, 80
WAIT_SECONDS = 10

# Bright white and light red on black, and light grey on black, as tmux
# reports the program's colours; None is the terminal's default colour.
BRIGHT_WHITE = ("97", "40")
LIGHT_RED = ("91", "40")
LIGHT_GREY = ("37", "40")
DEFAULT = (None, None)


def wait_until(condition, what):
    """Polls until condition() gives something true, and returns it."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        found = condition()
        if found:
            return found
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


class Screen:
    """One capture of the pane: the character and colours of every cell."""

    def __init__(self, captured):
        self.cells = [[(" ", DEFAULT)] * COLUMNS for _ in range(ROWS)]
        colours = DEFAULT
        for row, line in enumerate(captured.split("\n")[:ROWS]):
            column = 0
            for escape, character in re.findall(r"(\x1b\[[0-9;]*m)|(.)", line):
                if escape:
                    colours = _apply_sgr(colours, escape[2:-1])
                elif column < COLUMNS:
                    self.cells[row][column] = (character, colours)
                    column += 1

    def row(self, row):
        """The text of a row counted from 1, trailing blanks removed."""
        return "".join(c for c, _ in self.cells[row - 1]).rstrip()

    def rows(self):
        return [self.row(r) for r in range(1, ROWS + 1)]

    def colours(self, row, first, last):
        """The set of colours of the cells from column first to last."""
        return {colours for _, colours in self.cells[row - 1][first - 1:last]}


def _apply_sgr(colours, parameters):
    foreground, background = colours
    for code in (parameters or "0").split(";"):
        number = int(code or 0)
        if number == 0:
            foreground, background = DEFAULT
        elif 30 <= number <= 37 or 90 <= number <= 97:
            foreground = code
        elif number == 39:
            foreground = None
        elif 40 <= number <= 47 or 100 <= number <= 107:
            background = code
        elif number == 49:
            background = None
    return foreground, background


class Pane:
    """A shell in a pane of its own tmux server, with drives made in a
    temporary directory for the program to sweep."""

    def __init__(self, test):
        self.directory = tempfile.mkdtemp(prefix="voskarin-terminal-")
        test.addCleanup(shutil.rmtree, self.directory, True)
        self.socket = os.path.join(self.directory, "tmux")
        self.drives = {}
        self.started = False
        test.addCleanup(self.stop)

    def drive(self, letter, files=()):
        """Makes a drive of a fresh directory holding these files."""
        root = os.path.join(self.directory, "drive_" + letter)
        os.mkdir(root)
        for name in files:
            with open(os.path.join(root, name), "w"):
                pass
        self.drives[letter] = root
        return root

    def environment(self):
        """The shell's and the program's environment, with this pane's
        drives."""
        return clean_environment(self.drives, HOME=self.directory, TERM="xterm", LANG="C", VOSKARIN=BINARY)

    def path(self, name):
        return os.path.join(self.directory, name)

    def tmux(self, *arguments):
        return subprocess.run([TMUX, "-S", self.socket, *arguments], env=self.environment(),
                              check=True, capture_output=True, text=True).stdout

    def start(self, command):
        """Starts the shell command in the pane, from its first cell."""
        configuration = self.path("tmux.conf")
        with open(configuration, "w") as settings:
            settings.write("set -g status off\nset -g default-terminal screen\n")
        subprocess.run([TMUX, "-S", self.socket, "-f", configuration, "new-session", "-d",
                        "-x", str(COLUMNS), "-y", str(ROWS), command],
                       env=self.environment(), check=True, cwd=self.directory)
        self.started = True

    def run(self, arguments, before="", redirect=""):
        """Starts the program in the pane; the shell then writes its exit
        status to a file and waits, leaving the screen as it is."""
        quoted = " ".join(shlex.quote(a) for a in arguments)
        status = shlex.quote(self.path("status"))
        self.start(f"{before} \"$VOSKARIN\" {quoted} {redirect}; echo $? > {status}; exec sleep 600")

    def status(self):
        """The program's exit status once it has ended."""
        def written():
            try:
                with open(self.path("status")) as status:
                    text = status.read()
                return text if text.endswith("\n") else None
            except FileNotFoundError:
                return None
        return int(wait_until(written, "the program to end"))

    def type(self, *keys):
        self.tmux("send-keys", "-t", "=0:", *keys)

    def capture(self):
        return Screen(self.tmux("capture-pane", "-p", "-e", "-N", "-t", "=0:"))

    def wait_for_screen(self, condition, what):
        """Polls the screen until condition(screen) holds; returns it."""
        def shown():
            screen = self.capture()
            return screen if condition(screen) else None
        return wait_until(shown, what)

    def wait_for_text(self, text):
        return self.wait_for_screen(lambda screen: any(text in row for row in screen.rows()), repr(text))

    def wait_for_row(self, pattern):
        """Polls the screen until a whole row matches the pattern; returns
        that screen and the row's number."""
        def shown():
            screen = self.capture()
            for row, text in enumerate(screen.rows(), 1):
                if re.fullmatch(pattern, text):
                    return screen, row
            return None
        return wait_until(shown, f"a row matching {pattern!r}")

    def cursor(self):
        """Row, column (both from 1) and whether the cursor is visible."""
        x, y, flag = self.tmux("display", "-p", "-t", "=0:", "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(y) + 1, int(x) + 1, flag == "1"

    def stop(self):
        if self.started:
            subprocess.run([TMUX, "-S", self.socket, "kill-server"], env=self.environment(),
                           capture_output=True)
            self.started = False
