"""The Debian package, the examples it carries and the bash completion:
the package built from the build tree as a user builds it, its contents
listed, lintian's verdict, the systemd units verified and the cron line
run on a temporary drive map."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shared"))

from voskarin import BINARY, clean_environment  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("VOSKARIN_BUILD_DIR", os.path.join(SOURCE, "build"))
EXAMPLES = os.path.join(SOURCE, "examples")
COMPLETION = os.path.join(SOURCE, "packaging", "voskarin.bash")

PACKAGED = {
    "./usr/bin/voskarin",
    "./usr/share/man/man1/voskarin.1.gz",
    "./usr/share/doc/voskarin/VOSKARIN.DOC",
    "./usr/share/doc/voskarin/copyright",
    "./usr/share/doc/voskarin/changelog.gz",
    "./usr/share/doc/voskarin/examples/voskarin.service",
    "./usr/share/doc/voskarin/examples/voskarin.timer",
    "./usr/share/doc/voskarin/examples/voskarin.cron",
    "./usr/share/doc/voskarin/examples/voskarin.env",
    "./usr/share/bash-completion/completions/voskarin",
}


def temporary_directory(test):
    path = tempfile.mkdtemp(prefix="voskarin-package-")
    test.addCleanup(shutil.rmtree, path, True)
    return path


def installed_here(text, directory, binary=BINARY):
    """An example with the program and the environment file where this
    test has them."""
    return text.replace("/usr/bin/voskarin", binary).replace("/etc/default/voskarin",
                                                             os.path.join(directory, "voskarin.env"))


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="voskarin-deb-")
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.directory, "--config",
                        os.path.join(BUILD, "CPackConfig.cmake")], check=True, capture_output=True)
        cls.package = os.path.join(cls.directory, "voskarin_1.5_amd64.deb")
        if not os.path.exists(cls.package):
            cls.package = next(os.path.join(cls.directory, name) for name in os.listdir(cls.directory)
                               if name.endswith(".deb"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, True)

    def test_it_holds_the_program_stripped_its_manuals_examples_and_completion(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.package], check=True, capture_output=True,
                                 text=True).stdout
        files = {line.split()[-1] for line in listing.splitlines() if not line.startswith("d")}
        self.assertEqual(files, PACKAGED)
        unpacked = temporary_directory(self)
        subprocess.run(["dpkg-deb", "-x", self.package, unpacked], check=True)
        sections = subprocess.run(["readelf", "-S", os.path.join(unpacked, "usr/bin/voskarin")], check=True,
                                  capture_output=True, text=True).stdout
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".debug", sections)
        version = subprocess.run([os.path.join(unpacked, "usr/bin/voskarin"), "--version"], capture_output=True)
        self.assertTrue(version.stdout.startswith(b"voskarin 1.5"))

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--fail-on", "error", self.package], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class Examples(unittest.TestCase):
    def setUp(self):
        self.directory = temporary_directory(self)
        self.drive = os.path.join(self.directory, "drive_c")
        os.mkdir(self.drive)
        with open(os.path.join(EXAMPLES, "voskarin.env")) as example:
            text = example.read().replace("/var/tmp/voskarin-c", self.drive)
        with open(os.path.join(self.directory, "voskarin.env"), "w") as env:
            env.write(text)

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd is not installed")
    def test_the_systemd_units_pass_verification(self):
        units = []
        for name in ("voskarin.service", "voskarin.timer"):
            with open(os.path.join(EXAMPLES, name)) as example:
                text = installed_here(example.read(), self.directory)
            units.append(os.path.join(self.directory, name))
            with open(units[-1], "w") as unit:
                unit.write(text)
        # The manual page is not installed here, so it is not looked up.
        result = subprocess.run(["systemd-analyze", "verify", "--man=no", *units], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_the_cron_line_sweeps_the_drive_map_sparing_young_files(self):
        with open(os.path.join(EXAMPLES, "voskarin.cron")) as example:
            line = next(line for line in example if line.strip() and not line.startswith("#"))
        command = installed_here(line.split(None, 6)[6], self.directory)
        old, young = os.path.join(self.drive, "OLD.TMP"), os.path.join(self.drive, "YOUNG.TMP")
        for path in (old, young):
            with open(path, "w"):
                pass
        # A status change cannot be set back: the program runs 30 days ahead.
        now = os.path.getmtime(young) + 30 * 86400
        os.utime(old, (now - 8 * 86400, now - 8 * 86400))
        os.utime(young, (now - 3600, now - 3600))
        result = subprocess.run(["faketime", "-f", "+30d", "sh", "-c", command], capture_output=True,
                                env=clean_environment(NO_FAKE_STAT="1"))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(os.listdir(self.drive), ["YOUNG.TMP"])


class BashCompletion(unittest.TestCase):
    def complete(self, *words, **variables):
        script = (f"source {COMPLETION}; COMP_WORDS=(voskarin {' '.join(words)}); "
                  f"COMP_CWORD={len(words)}; _voskarin; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
        result = subprocess.run(["bash", "-c", script], capture_output=True, text=True, check=True,
                                env=clean_environment(**variables))
        return result.stdout.split()

    def test_switches_long_options_and_the_drives_that_are_set(self):
        drives = {"VOSKARIN_DRIVE_C": "/srv/c", "VOSKARIN_DRIVE_Q": "/srv/q", "VOSKARIN_DRIVE_E": "",
                  "VOSKARIN_DRIVE_AB": "/srv/ab"}
        self.assertEqual(sorted(self.complete("''", **drives)),
                         sorted(["-dp", "-envdel", "-onceaday", "--help", "--version", "--dry-run", "--older-than=",
                                 "C:", "Q:"]))
        self.assertEqual(self.complete("--d"), ["--dry-run"])
        self.assertEqual(self.complete("-dp", "Q", **drives), ["Q:"])
        self.assertIn("--older-than=7d", self.complete("--older-than="))


if __name__ == "__main__":
    unittest.main()
