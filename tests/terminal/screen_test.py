"""The title, the drive verification line and the help pages as a real
terminal shows them, with standard output in between."""

import os
import unittest

from pane import BRIGHT_WHITE, DEFAULT, LIGHT_GREY, LIGHT_RED, ROWS, Pane
from voskarin import (ALL_VERIFIED, CHECK_DRIVE, LOOKING_FOR_TMP, SWEEP_HEADING, TITLE, drive_counts, drive_hint,
                      elapsed_line, not_accessible, seconds_as_n)

NOT_ACCESSIBLE = not_accessible("X")
BOTTOM_ROW = r"printf '\033[25;1H';"


def expected_rows(shown):
    """The whole screen: the given rows, every other row blank."""
    return [shown.get(row, "") for row in range(1, ROWS + 1)]


class VerificationLineTest(unittest.TestCase):
    def test_completion_text_covers_the_line_and_wraps_past_the_last_column(self):
        # drives, cells the completion text and its spaces cover, row where
        # standard output goes on with the heading
        cases = [
            (["C:"], 44 + 32, 6),
            (["C:", "D:"], 44 + 35, 6),
            (["C:", "D:", "E:"], 44 + 38, 7),
        ]
        for drives, covered, heading_row in cases:
            with self.subTest(drives=drives):
                pane = Pane(self)
                for argument in drives:
                    pane.drive(argument[0])
                pane.run(drives)
                self.assertEqual(pane.status(), 0)
                screen = pane.capture()
                self.assertEqual(screen.rows()[:heading_row],
                                 ["", "", TITLE, ALL_VERIFIED] + [""] * (heading_row - 5) + [LOOKING_FOR_TMP])
                self.assertEqual(screen.colours(3, 1, len(TITLE)), {BRIGHT_WHITE})
                self.assertEqual(screen.colours(3, len(TITLE) + 1, 80), {DEFAULT})
                # Spaces show only by their black background.
                self.assertEqual(screen.colours(4, 1, min(covered, 80)), {LIGHT_GREY})
                if covered < 80:
                    self.assertEqual(screen.colours(4, covered + 1, 80), {DEFAULT})
                else:
                    self.assertEqual(screen.colours(5, 1, covered - 80), {LIGHT_GREY})
                    self.assertEqual(screen.colours(5, covered - 80 + 1, 80), {DEFAULT})
                # Standard output keeps the terminal's own colours.
                self.assertEqual(screen.colours(heading_row, 1, len(LOOKING_FOR_TMP)), {DEFAULT})
                self.assertTrue(pane.cursor()[2], "cursor hidden after the run")

    def test_inaccessible_drive_between_two_good_ones_and_the_hint_below_it_all(self):
        hint = drive_hint("X", "VOSKARIN_DRIVE_X is not set").rstrip("\n")
        # started from, rows expected, cursor at the end
        cases = [
            # The standard output that the check line's last drive was
            # written above stays; the hint and the prompt come below it.
            ("", {3: TITLE, 4: "Verifying disk drive(s) ==> C: X: D:", 5: NOT_ACCESSIBLE, 6: CHECK_DRIVE,
                  7: hint[:80], 8: hint[80:]}, (9, 1)),
            # The error lines scroll the line up; D: gets a label of its
            # own. The hint scrolls all of it up by its two rows.
            (BOTTOM_ROW, {16: TITLE, 17: "Verifying disk drive(s) ==> C: X:", 18: NOT_ACCESSIBLE,
                          19: CHECK_DRIVE, 22: "Verifying disk drive(s) ==>       D:", 23: hint[:80], 24: hint[80:]},
             (25, 1)),
        ]
        for before, shown, cursor in cases:
            with self.subTest(before=before):
                pane = Pane(self)
                kept = os.path.join(pane.drive("C", ["KEEP.TMP"]), "KEEP.TMP")
                pane.drive("D")
                pane.run(["C:", "X:", "D:"], before=before)
                self.assertEqual(pane.status(), 5)
                self.assertEqual(pane.capture().rows(), expected_rows(shown))
                self.assertEqual(pane.cursor(), (*cursor, True))
                self.assertTrue(os.path.exists(kept))


class RedirectedOutputTest(unittest.TestCase):
    def test_screen_stays_on_the_terminal_and_the_file_gets_only_standard_output(self):
        pane = Pane(self)
        pane.drive("C", ["A.TMP"])
        pane.drive("D")
        output = pane.path("out.txt")
        pane.run(["C:", "D:"], redirect="> " + output)
        self.assertEqual(pane.status(), 0)
        self.assertEqual(pane.capture().rows(), expected_rows({3: TITLE, 4: ALL_VERIFIED}))
        # Standard output does not move the cursor of this terminal; at the
        # end it is put at the start of a fresh line, for the prompt.
        self.assertEqual(pane.cursor(), (5, 1, True))
        with open(output, "rb") as written:
            text = written.read()
        self.assertEqual(
            seconds_as_n(text),
            (SWEEP_HEADING + "C:\\A.TMP was deleted...\n" + drive_counts("C", 1, 1) + drive_counts("D", 1, 0)
             + elapsed_line(0, "N")).encode())

    def test_a_hint_on_the_terminal_comes_below_the_check_line(self):
        hint = drive_hint("X", "VOSKARIN_DRIVE_X is not set").rstrip("\n")
        pane = Pane(self)
        pane.drive("C")
        pane.run(["C:", "X:"], redirect="> " + pane.path("out.txt"))
        self.assertEqual(pane.status(), 5)
        self.assertEqual(pane.capture().rows(),
                         expected_rows({3: TITLE, 4: "Verifying disk drive(s) ==> C: X:", 5: hint[:80], 6: hint[80:]}))
        self.assertEqual(pane.cursor(), (7, 1, True))


class HelpPagesTest(unittest.TestCase):
    PROMPT = "<Hit ENTER to continue>"
    PAGE_1_PROMPT_ROW = 9
    PAGE_2_PROMPT_ROW = 22
    PAGE_3_FIRST = "VOSKARIN will *not* run if Windows is found to be running."

    def start_help(self):
        pane = Pane(self)
        pane.run([])
        screen = pane.wait_for_text(self.PROMPT)
        self.assertEqual(screen.row(1), "VOSKARIN V1.5 Searches all drives and subdirectories for")
        self.assertEqual(screen.row(self.PAGE_1_PROMPT_ROW), self.PROMPT)
        self.assertEqual(pane.cursor(), (self.PAGE_1_PROMPT_ROW + 1, 1, True))
        return pane

    def test_each_typed_character_and_line_break_ends_one_wait(self):
        # typed at page 1, first row of the page that then waits (None: the
        # program has ended)
        cases = [
            ("", "Usage: VOSKARIN [-dp] [-envdel] [-onceaday] [drive:] [drive:] [drive:] etc.."),
            ("x", self.PAGE_3_FIRST),
            ("abc", None),
        ]
        for typed, waiting in cases:
            with self.subTest(typed=typed):
                pane = self.start_help()
                pane.type(*([typed] if typed else []), "Enter")
                if waiting is None:
                    self.assertEqual(pane.status(), 0)
                    self.assertEqual(pane.capture().rows(), expected_rows({}))
                    self.assertEqual(pane.cursor(), (1, 1, True))
                else:
                    self.assertEqual(pane.wait_for_text(waiting).row(1), waiting)

    def test_page_two_warning_in_light_red_and_the_colour_back_after_it(self):
        pane = self.start_help()
        pane.type("Enter")
        # Page 2 is the longest page; it must not scroll.
        screen = pane.wait_for_screen(lambda screen: screen.row(self.PAGE_2_PROMPT_ROW) == self.PROMPT,
                                      "the prompt of page 2")
        self.assertEqual(screen.row(1), "Usage: VOSKARIN [-dp] [-envdel] [-onceaday] [drive:] [drive:] [drive:] etc..")
        self.assertEqual(pane.cursor(), (self.PAGE_2_PROMPT_ROW + 1, 1, True))
        warning = "            *BE CAREFUL WITH THE -ENVDEL SWITCH...READ DOC FILE FIRST*"
        self.assertEqual(screen.row(9), warning)
        self.assertEqual(screen.colours(9, 1, len(warning)), {LIGHT_RED})
        for row in (8, 11):
            self.assertEqual(screen.colours(row, 1, len(screen.row(row))), {LIGHT_GREY})
        pane.type("Enter")
        pane.wait_for_text(self.PAGE_3_FIRST)
        pane.type("Enter")
        self.assertEqual(pane.status(), 0)


class InterruptTest(unittest.TestCase):
    def test_interrupt_mid_sweep_leaves_the_terminal_as_it_was(self):
        pane = Pane(self)
        # Enough deletion lines to fill a pipe that is never read, so the
        # sweep cannot finish before the interrupt. The shell outlives the
        # interrupt to report how the program ended.
        root = pane.drive("C", [f"{'NAME_' * 12}{number:04}.TMP" for number in range(3000)])
        pane.start("""bash -c 'trap : INT; "$VOSKARIN" C: | sleep 60; status=${PIPESTATUS[0]}; """
                   """printf "\\nstatus=%s\\n" $status; exec sleep 600'""")
        pane.wait_for_text(ALL_VERIFIED)
        pane.type("C-c")
        screen, row = pane.wait_for_row(r"status=\d+")
        self.assertEqual(screen.row(row), "status=130")
        self.assertEqual(screen.colours(row, 1, len("status=130")), {DEFAULT})
        self.assertTrue(pane.cursor()[2], "cursor hidden after the interrupt")
        self.assertTrue(os.listdir(root), "the sweep ended before the interrupt")

if __name__ == "__main__":
    unittest.main()
