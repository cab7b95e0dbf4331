"""Native journal entries: where the journal takes standard output, or
with --log=journal, a run sends one entry per event in the journal's own
protocol and writes no report. A listener in a mount namespace of its
own stands in the journal's socket's place (journal_listener.py)."""

import base64
import json
import os
import shutil
import subprocess
import sys
import unittest

from harness import DriveTestCase
from voskarin import BINARY

LISTENER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "journal_listener.py")
IDS = {"file_deleted": "4cb03c7ffd74409fad4ce2f44f675faf", "file_left": "399ecc3596394fe9af86014a0949a854",
       "directory_left": "aad2f2f6175b474fb0cf8a93e1063240", "scope_counted": "a5de49d930214878a1571e16f1a57b9b",
       "run_summary": "1db615e5ebf24bb2b5a307384b94ace3", "directory_listed": "1c89438e79c94f8d8b099d3e347d58d3"}


def can_stand_in():
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "mount", "-t", "tmpfs", "probe", "/run"],
                           capture_output=True)
    return probe.returncode == 0


@unittest.skipUnless(can_stand_in(), "needs root and a mount namespace of its own")
class JournalEntries(DriveTestCase):
    def setUp(self):
        super().setUp()
        self.c = self.drive("C")

    def sent(self, *arguments, env=None, stdout_journal=False, binary=BINARY, prefix=()):
        """The program's status, output and the entries it sent, each a
        dict of field names to bytes."""
        command = [*prefix, binary, *arguments]
        if stdout_journal:
            # JOURNAL_STREAM names standard output: the pipe the listener
            # reads it from, as systemd names the stream it connects.
            command = ["sh", "-c", 'JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) exec "$@"', "sh", *command]
        result = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, LISTENER, *command],
                                env=self.environment(env), cwd=self.top, capture_output=True, check=True)
        report = json.loads(result.stdout)
        entries = [{name: base64.b64decode(value) for name, value in entry.items()} for entry in report["entries"]]
        return report["status"], base64.b64decode(report["stdout"]), base64.b64decode(report["stderr"]), entries

    def of_kind(self, entries, kind):
        return [entry for entry in entries if entry["MESSAGE_ID"] == IDS[kind].encode()]

    def test_a_run_sends_an_entry_per_event_and_writes_no_report(self):
        self.make(os.path.join(self.c, "a", "old.TMP"), b"12345")
        odd = os.fsencode(os.path.join(self.c, "a")) + b"/bad\xff.tmp"
        with open(odd, "wb") as file:
            file.write(b"x")
        status, output, errors, entries = self.sent("--log=journal", "-dp", "C:")
        self.assertEqual((status, output, errors), (0, b"", b""))
        deleted = sorted(self.of_kind(entries, "file_deleted"), key=lambda entry: entry["VOSKARIN_PATH"])
        self.assertEqual([entry["VOSKARIN_PATH"] for entry in deleted], [odd, os.fsencode(self.c) + b"/a/old.TMP"])
        old = deleted[1]
        self.assertEqual(old["MESSAGE"], os.fsencode(self.c) + b"/a/old.TMP was deleted")
        self.assertEqual((old["PRIORITY"], old["VOSKARIN_DOS_PATH"], old["VOSKARIN_BYTES"]),
                         (b"6", b"C:\\a\\old.TMP", b"5"))
        self.assertEqual(old["VOSKARIN_SLACK"], str(self.cluster("C") - 5).encode())
        self.assertEqual(old["SYSLOG_IDENTIFIER"], b"voskarin")
        self.assertNotIn("CODE_FILE", old)
        self.assertEqual(len(self.of_kind(entries, "directory_listed")), 2)
        [drive] = self.of_kind(entries, "scope_counted")
        self.assertEqual((drive["VOSKARIN_DRIVE"], drive["VOSKARIN_FILES_DELETED"]), (b"C", b"2"))
        [summary] = self.of_kind(entries, "run_summary")
        self.assertEqual((summary["PRIORITY"], summary["VOSKARIN_EXIT_STATUS"]), (b"6", b"0"))
        self.assertFalse(os.listdir(os.path.join(self.c, "a")))

    def test_the_journal_is_used_where_it_takes_standard_output(self):
        self.make(os.path.join(self.c, "old.TMP"))
        status, output, _, entries = self.sent("C:", stdout_journal=True)
        self.assertEqual((status, output), (0, b""))
        self.assertEqual(len(self.of_kind(entries, "file_deleted")), 1)
        self.make(os.path.join(self.c, "old.TMP"))
        status, output, _, entries = self.sent("--log=text", "C:", stdout_journal=True)
        self.assertIn(b"C:\\old.TMP was deleted...\n", output)
        self.assertEqual(entries, [])

    def test_a_file_left_is_a_warning_and_a_failed_run_an_error(self):
        locked = os.path.join(self.c, "locked")
        self.make(os.path.join(locked, "x.tmp"))
        os.chmod(locked, 0o555)
        os.chmod(self.top, 0o755)
        status, _, _, entries = self.sent("--log=journal", "--strict", "C:", binary=self.binary_for_nobody(),
                                          prefix=["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"])
        self.assertEqual(status, 3)
        [left] = self.of_kind(entries, "file_left")
        self.assertEqual((left["PRIORITY"], left["VOSKARIN_ERRNO"]), (b"4", b"13"))
        self.assertEqual(left["MESSAGE"], os.fsencode(locked) + b"/x.tmp could not be deleted: Permission denied")
        [summary] = self.of_kind(entries, "run_summary")
        self.assertEqual((summary["PRIORITY"], summary["VOSKARIN_EXIT_STATUS"]), (b"3", b"3"))

    def test_a_rules_run_names_the_rule_of_each_entry(self):
        tree = os.path.join(self.top, "tree")
        self.make(os.path.join(tree, "old.tmp"))
        rules = self.make(os.path.join(self.top, "a.rules"), f"{tree}  match=*.tmp\n")
        status, output, errors, entries = self.sent(f"--rules={rules}", "--log=journal")
        self.assertEqual((status, output, errors), (0, b"", b""))
        [deleted] = self.of_kind(entries, "file_deleted")
        self.assertEqual((deleted["VOSKARIN_PATH"], deleted["VOSKARIN_RULE"]),
                         (os.fsencode(tree) + b"/old.tmp", os.fsencode(rules) + b":1"))
        [counted] = self.of_kind(entries, "scope_counted")
        self.assertEqual(counted["VOSKARIN_FILES_DELETED"], b"1")


if __name__ == "__main__":
    unittest.main()
