"""Signals at the edges of a run: one sent to a single thread, SIGXFSZ
past the file-size limit, a second one, and a run stalled on its output.
Every ending signal stops every thread; the run ends within a few
seconds, and always by the first signal."""

import ctypes
import os
import resource
import shutil
import signal
import subprocess
import time
import unittest

from harness import HoldsTracedRuns, blocked_writing_standard_output, in_call, signal_pending, wait_for
from endings_test import BINARY, EndingsTestCase, clean_environment, deleted_in, files_below, reported, without_core_files


def thread_ids(pid):
    return [int(task) for task in os.listdir(f"/proc/{pid}/task")]


def send_to_thread(pid, tid, number):
    libc = ctypes.CDLL(None, use_errno=True)
    tgkill = 234  # x86-64
    libc.syscall(tgkill, pid, tid, number)


def send_to_a_running_worker(pid, number):
    """Sends to a worker on a processor: neither the writer nor the thread
    that waits for signals, the first one started."""
    try:
        others = sorted(tid for tid in thread_ids(pid) if tid != pid)
    except OSError:
        return False
    for tid in others[1:]:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as stat:
                state = stat.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state == "R":
            send_to_thread(pid, tid, number)
            return True
    return False


class SignalsTest(EndingsTestCase):
    """Every ending signal stops every thread, wherever it lands; a run
    stalled on its output still ends within a few seconds, at once on a
    second signal, and always by the first."""

    def stalled_run(self, jobs):
        before = self.tree(400, 50)[1]
        run = self.start(f"--jobs={jobs}", "C:", stdout=subprocess.PIPE)
        # Far more lines than a pipe holds: the run is soon stalled.
        wait_for(self, lambda: blocked_writing_standard_output(run.pid), "the run stalls on its output")
        return before, run

    def finish_stalled(self, run, started):
        run.wait(timeout=30)
        ended = time.monotonic() - started
        output = run.stdout.read()
        run.stdout.close()
        run.stderr.close()
        return ended, output

    def test_a_run_stalled_on_output_ends_soon_after_sigterm(self):
        for jobs in (1, 8):
            with self.subTest(jobs=jobs):
                subprocess.run(["rm", "-rf", os.path.join(self.top, "drive_c")], check=True)
                before, run = self.stalled_run(jobs)
                started = time.monotonic()
                run.send_signal(signal.SIGTERM)
                ended, output = self.finish_stalled(run, started)
                self.assertEqual(run.returncode, -signal.SIGTERM)
                self.assertLess(ended, 4.0)
                self.assert_lines_name_files_gone(before, output)

    def test_a_second_signal_ends_at_once_by_the_first(self):
        for jobs in (1, 8):
            with self.subTest(jobs=jobs):
                subprocess.run(["rm", "-rf", os.path.join(self.top, "drive_c")], check=True)
                _, run = self.stalled_run(jobs)
                started = time.monotonic()
                run.send_signal(signal.SIGTERM)
                wait_for(self, lambda: not signal_pending(run.pid, signal.SIGTERM), "SIGTERM is taken")
                run.send_signal(signal.SIGINT)
                ended, _ = self.finish_stalled(run, started)
                self.assertEqual(run.returncode, -signal.SIGTERM)
                self.assertLess(ended, 1.5)

    def test_sigxfsz_past_the_file_size_limit_stops_every_worker(self):
        written = os.path.join(self.top, "written")

        def small_files():
            without_core_files()
            resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))

        for jobs in (1, 8):
            with self.subTest(jobs=jobs):
                subprocess.run(["rm", "-rf", os.path.join(self.top, "drive_c")], check=True)
                before = self.tree(600, 20, 100)[1]
                with open(written, "wb") as stdout:
                    run = self.start(f"--jobs={jobs}", "C:", stdout=stdout, preexec_fn=small_files)
                run.wait(timeout=60)
                run.stderr.close()
                self.assertEqual(run.returncode, -signal.SIGXFSZ)
                with open(written, "rb") as file:
                    self.assert_lines_name_files_gone(before, file.read())
                self.assertGreater(len(files_below(self.drives["C"])), len(before) // 10)

    @unittest.skipUnless(os.uname().machine == "x86_64", "sends with the x86-64 number of tgkill")
    def test_a_fault_signal_sent_to_one_worker_ends_the_run_with_every_line(self):
        # Sent by another process, not the kernel's fault of the thread:
        # the worker goes on to its next file, as every other does.
        for number in (signal.SIGSEGV, signal.SIGBUS):
            with self.subTest(signal=number.name):
                subprocess.run(["rm", "-rf", os.path.join(self.top, "drive_c")], check=True)
                before, run = self.stalled_run(8)
                others = [tid for tid in thread_ids(run.pid) if tid != run.pid]
                self.assertGreater(len(others), 1)
                send_to_thread(run.pid, others[-1], number)
                output, _ = run.communicate(timeout=30)
                self.assertEqual(run.returncode, -number)
                self.assert_lines_name_files_gone(before, output, every_deletion_reported=True)

    @unittest.skipUnless(os.uname().machine == "x86_64", "sends with the x86-64 number of tgkill")
    def test_a_fault_signal_sent_to_a_worker_sweeping_loses_no_line(self):
        # Sent to a worker on the processor, most often in the middle of a
        # directory: it ends that directory at its next file, and the
        # writer writes it with the others.
        written = os.path.join(self.top, "written")
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                subprocess.run(["rm", "-rf", os.path.join(self.top, "drive_c")], check=True)
                before = self.tree(400, 50)[1]
                with open(written, "wb") as stdout:
                    run = self.start("--jobs=8", "C:", stdout=stdout)
                    # Once lines are written, the thread that waits for
                    # signals is surely waiting.
                    while run.poll() is None and os.path.getsize(written) == 0:
                        time.sleep(0.001)
                    while run.poll() is None and not send_to_a_running_worker(run.pid, signal.SIGSEGV):
                        pass
                    run.wait(timeout=30)
                run.stderr.close()
                if run.returncode == 0:
                    continue  # the run ended before a worker was seen running
                self.assertEqual(run.returncode, -signal.SIGSEGV)
                with open(written, "rb") as file:
                    output = file.read()
                self.assert_lines_name_files_gone(before, output, every_deletion_reported=True)

    @unittest.skipUnless(os.uname().machine == "x86_64", "sends with the x86-64 number of tgkill")
    def test_a_fault_in_the_first_thread_started_ends_the_run(self):
        """The first thread a sweep starts is the one that waits for the
        signals: a fault sent to it the moment it is there, before it
        waits, still ends the run by that fault, never in a hang."""
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                subprocess.run(["rm", "-rf", os.path.join(self.top, "drive_c")], check=True)
                before = self.tree(300, 30)[1]
                run = self.start("--jobs=8", "C:", stdout=subprocess.PIPE)
                deadline = time.monotonic() + 5
                others = []
                while not others and time.monotonic() < deadline and run.poll() is None:
                    others = [tid for tid in thread_ids(run.pid) if tid != run.pid]
                self.assertTrue(others, "no thread was started")
                send_to_thread(run.pid, min(others), signal.SIGSEGV)
                try:
                    output, _ = run.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    run.kill()
                    run.communicate()
                    self.fail("the run hangs after a fault in its first thread")
                self.assertEqual(run.returncode, -signal.SIGSEGV)
                self.assert_lines_name_files_gone(before, output)


# Signals that end a run, each sent with kill as another process sends
# them, the faults a thread makes for itself too.
ENDING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGALRM, signal.SIGXFSZ, signal.SIGSEGV,
                  signal.SIGBUS)
@unittest.skipUnless(shutil.which("strace") and os.uname().machine == "x86_64",
                     "needs strace, and reads x86-64 system call numbers")
class ExactlyOnceTest(HoldsTracedRuns, EndingsTestCase):
    """A signal ends the run between files, never between a deletion and
    its line, and never while a write of standard output is under way:
    every file gone has its line or record exactly once. Each run is held
    as it enters a deletion, or its first write of standard output, and
    the signal sent then, so it lands just after that call."""

    def run_held(self, arguments, call, when, number, output_path, delay="delay_enter=300000", held=None):
        """Holds the run at `call` by strace's `delay`, waits until it is
        held there (and until `held()` says so, when given), sends the
        signal and waits for the end."""
        with open(output_path, "wb") as stdout:
            tracer = subprocess.Popen(
                ["strace", "-f", "-o", "/dev/null", "-e", f"trace={call}",
                 "-e", f"inject={call}:{delay}:when={when}", BINARY, *arguments],
                env=clean_environment(self.drives, LC_ALL="C"), cwd=self.top, stdin=subprocess.DEVNULL,
                stdout=stdout, stderr=subprocess.PIPE, preexec_fn=without_core_files)
        self.wait_until_held(tracer, call)
        if held is not None:
            wait_for(self, lambda: held() and any(in_call(task, (call,)) for task in self.tasks_traced_by(tracer)),
                     f"the run is held in {call}")
        os.kill(self.program_traced_by(tracer), number)
        _, errors = tracer.communicate(timeout=60)
        with open(output_path, "rb") as file:
            return tracer.returncode, file.read(), errors

    def assert_told_exactly_once(self, before, output, errors, json=False):
        gone = before - files_below(self.drives["C"])
        told = deleted_in(output, json)
        self.assertEqual(len(told), len(set(told)), "a file told twice")
        self.assertEqual(set(told), gone, f"{len(told)} told of {len(gone)} gone; standard error: {errors!r}")
        self.assertNotIn(b"Elapsed runtime", output)

    def test_every_file_gone_is_told_exactly_once(self):
        output_path = os.path.join(self.top, "written")
        for jobs in (1, 2, 8):
            for number in ENDING_SIGNALS:
                for call, when, form in (("unlinkat", 40, []), ("write", 1, []), ("unlinkat", 40, ["--json"])):
                    with self.subTest(jobs=jobs, signal=number.name, held_at=call, form=form):
                        subprocess.run(["rm", "-rf", os.path.join(self.top, "drive_c")], check=True)
                        before = self.tree(40, 60, 40)[1]
                        status, output, errors = self.run_held([*form, f"--jobs={jobs}", "C:"], call, when, number,
                                                               output_path)
                        self.assertEqual(status, -number, errors)
                        self.assert_told_exactly_once(before, output, errors, bool(form))

    def test_a_signal_handed_over_as_the_walk_ends_still_ends_the_run(self):
        """A signal of a thread's own kind (here SIGXFSZ, sent with kill)
        lands in a thread that hands it to the one that waits for the
        signals; the walk, stopped, ends at once and wakes that thread.
        The thread is held before it waits, so both are waiting for it
        together, the wake first in the kernel's order: the signal handed
        over still ends the run, by itself."""
        output_path = os.path.join(self.top, "written")
        before = self.tree(40, 60, 40)[1]
        status, output, errors = self.run_held(["--jobs=2", "C:"], "rt_sigtimedwait", 1, signal.SIGXFSZ, output_path,
                                               delay="delay_enter=2000000")
        self.assertEqual(status, -signal.SIGXFSZ, errors)
        self.assert_told_exactly_once(before, output, errors)

    def test_a_deletion_that_outlasts_the_bound_of_the_end_is_still_told(self):
        """The bound on the end is for an output that takes nothing, not
        for a deletion under way: one that returns long after the signal
        (a huge file freed, a slow network filesystem) still has its line.
        Each run is held as its first deletion returns, the file gone."""
        output_path = os.path.join(self.top, "written")
        for jobs in (1, 8):
            with self.subTest(jobs=jobs):
                subprocess.run(["rm", "-rf", os.path.join(self.top, "drive_c")], check=True)
                before = self.tree(40, 60, 40)[1]
                status, output, errors = self.run_held(
                    [f"--jobs={jobs}", "C:"], "unlinkat", 1, signal.SIGTERM, output_path, delay="delay_exit=3000000",
                    held=lambda: len(files_below(self.drives["C"])) < len(before))
                self.assertEqual(status, -signal.SIGTERM, errors)
                self.assert_told_exactly_once(before, output, errors)


if __name__ == "__main__":
    unittest.main()
