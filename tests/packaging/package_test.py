"""The Debian package and what `cmake --install` puts in place, the units
and the cron line they carry, and the bash completion: the package built
from the build tree as a user builds it, its contents listed, lintian's
verdict, the paths --help names, the systemd units verified and rated,
the system calls of a sweep held against the service's filter, the cron
line run on a temporary drive map, and the completion in a real bash."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shared"))

from voskarin import BINARY, clean_environment  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("VOSKARIN_BUILD_DIR", os.path.join(SOURCE, "build"))
COMPLETION = os.path.join(SOURCE, "packaging", "voskarin.bash")
# The highest overall exposure `systemd-analyze security` may rate the
# service at.
MOST_EXPOSURE = 2.5

PACKAGED = {
    "./usr/bin/voskarin",
    "./usr/share/man/man1/voskarin.1.gz",
    "./usr/share/man/man5/voskarin.rules.5.gz",
    "./usr/share/doc/voskarin/VOSKARIN.DOC",
    "./usr/share/doc/voskarin/copyright",
    "./usr/share/doc/voskarin/changelog.gz",
    "./usr/share/doc/voskarin/examples/voskarin.cron",
    "./usr/share/bash-completion/completions/voskarin",
    "./usr/lib/systemd/system/voskarin.service",
    "./usr/lib/systemd/system/voskarin.timer",
    "./etc/default/voskarin",
    "./etc/voskarin.d/example.rules",
}


def temporary_directory(test):
    path = tempfile.mkdtemp(prefix="voskarin-package-")
    test.addCleanup(shutil.rmtree, path, True)
    return path


def installed_here(text, directory, binary=BINARY):
    """A unit or the cron line of the package with the program and the
    drive map where this test has them."""
    return text.replace("/usr/bin/voskarin", binary).replace("/etc/default/voskarin",
                                                             os.path.join(directory, "voskarin.env"))


def build_setting(name):
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        return next(line.split("=", 1)[1].strip() for line in cache if line.startswith(name + ":"))


def usage_paths(program):
    """The drive map and the manual that --help names."""
    usage = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    return (re.search(r"set the drive map in (\S+), then", usage).group(1),
            re.search(r"Manual: man voskarin, and (\S+)", usage).group(1))


def system_call_groups():
    """Each group `systemd-analyze syscall-filter` knows, with its calls and
    the groups it takes in expanded."""
    listing = subprocess.run(["systemd-analyze", "syscall-filter"], capture_output=True, text=True,
                             check=True).stdout
    groups, name = {}, None
    for line in listing.splitlines():
        if line.startswith("@"):
            name = line.strip()
            groups[name] = set()
        elif line.strip() and not line.strip().startswith("#") and name:
            groups[name].add(line.strip())

    def expanded(group, seen=()):
        calls = set()
        for entry in groups.get(group, ()):
            calls |= expanded(entry, seen + (group,)) if entry.startswith("@") and entry not in seen else {entry}
        return calls
    return {group: expanded(group) for group in groups}


def allowed_system_calls(unit_text):
    """The calls the unit's SystemCallFilter= lines let through, in order:
    the first list allows, each "~" list takes away."""
    groups = system_call_groups()
    allowed = None
    for line in unit_text.splitlines():
        if not line.startswith("SystemCallFilter="):
            continue
        value = line.split("=", 1)[1]
        refused = value.startswith("~")
        calls = set()
        for entry in value.lstrip("~").split():
            calls |= groups[entry] if entry.startswith("@") else {entry}
        allowed = (allowed - calls) if refused else (calls if allowed is None else allowed | calls)
    return allowed


PACKAGE = {}


def setUpModule():
    """The package made once, and unpacked, for every test here."""
    directory = tempfile.mkdtemp(prefix="voskarin-deb-")
    subprocess.run(["cpack", "-G", "DEB", "-B", directory, "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                   check=True, capture_output=True)
    PACKAGE["directory"] = directory
    PACKAGE["file"] = next(os.path.join(directory, name) for name in os.listdir(directory) if name.endswith(".deb"))
    PACKAGE["root"] = os.path.join(directory, "unpacked")
    subprocess.run(["dpkg-deb", "-x", PACKAGE["file"], PACKAGE["root"]], check=True)
    subprocess.run(["dpkg-deb", "-e", PACKAGE["file"], os.path.join(directory, "control")], check=True)


def tearDownModule():
    shutil.rmtree(PACKAGE["directory"], True)


def packaged(path):
    return os.path.join(PACKAGE["root"], path.lstrip("/"))


def read(path):
    with open(path) as text:
        return text.read()


class DebianPackage(unittest.TestCase):
    def test_it_holds_the_program_stripped_its_manuals_units_drive_map_and_completion(self):
        listing = subprocess.run(["dpkg-deb", "-c", PACKAGE["file"]], check=True, capture_output=True,
                                 text=True).stdout
        files = {line.split()[-1] for line in listing.splitlines() if not line.startswith("d")}
        self.assertEqual(files, PACKAGED)
        sections = subprocess.run(["readelf", "-S", packaged("/usr/bin/voskarin")], check=True,
                                  capture_output=True, text=True).stdout
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".debug", sections)
        # The journal's entries are sent with libsystemd, loaded with the first.
        depends = subprocess.run(["dpkg-deb", "-f", PACKAGE["file"], "Depends"], check=True, capture_output=True,
                                 text=True).stdout
        self.assertIn("libsystemd0", depends)
        version = subprocess.run([packaged("/usr/bin/voskarin"), "--version"], capture_output=True)
        self.assertTrue(version.stdout.startswith(b"voskarin 1.5"))

    def test_the_drive_map_is_a_conffile_and_no_unit_is_enabled(self):
        control = os.path.join(PACKAGE["directory"], "control")
        self.assertEqual(read(os.path.join(control, "conffiles")),
                         "/etc/default/voskarin\n/etc/voskarin.d/example.rules\n")
        for script in ("postinst", "prerm", "postrm"):
            with self.subTest(script=script):
                commands = [line for line in read(os.path.join(control, script)).splitlines()
                            if not line.lstrip().startswith("#")]
                self.assertFalse([line for line in commands if re.search(r"\b(enable|start)\b", line)])
        self.assertNotIn("[Install]", read(packaged("/usr/lib/systemd/system/voskarin.service")))

    def test_help_names_where_the_package_puts_the_drive_map_and_the_manual(self):
        drive_map, manual = usage_paths(packaged("/usr/bin/voskarin"))
        self.assertEqual((drive_map, manual), ("/etc/default/voskarin", "/usr/share/doc/voskarin/VOSKARIN.DOC"))
        for path in (drive_map, manual):
            self.assertTrue(os.path.isfile(packaged(path)), path)

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_error_and_no_hardening_tag(self):
        result = subprocess.run(["lintian", "-I", "--pedantic", "--fail-on", "error", PACKAGE["file"]],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("hardening", result.stdout)

    @unittest.skipUnless(shutil.which("hardening-check"), "devscripts is not installed")
    def test_the_program_is_built_with_the_distributions_hardening(self):
        # Control-flow protection is compiled in (the branch targets are
        # marked), but the ELF note that tells it needs every object
        # linked to carry it, and this distribution's C start files do
        # not: hardening-check cannot see it in any program here.
        program = packaged("/usr/bin/voskarin")
        result = subprocess.run(["hardening-check", "--nocfprotection", program], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        code = subprocess.run(["objdump", "-d", program], check=True, capture_output=True, text=True).stdout
        self.assertIn("endbr64", code)


class PlainInstall(unittest.TestCase):
    """`cmake --install` into a staging directory: everything below the
    build's prefix, named so by what it installs."""

    def test_help_and_the_units_name_the_paths_below_the_prefix(self):
        staging = temporary_directory(self)
        subprocess.run(["cmake", "--install", BUILD], env={**os.environ, "DESTDIR": staging}, check=True,
                       capture_output=True)
        prefix = build_setting("CMAKE_INSTALL_PREFIX")
        program = os.path.join(prefix, "bin", "voskarin")
        drive_map, manual = usage_paths(staging + program)
        self.assertTrue(manual.startswith(prefix + "/"), manual)
        for path in (program, drive_map, manual):
            self.assertTrue(os.path.isfile(staging + path), path)
        service = read(staging + os.path.join(prefix, "lib/systemd/system/voskarin.service"))
        self.assertIn(f"\nEnvironmentFile={drive_map}\n", service)
        self.assertIn(f"\nExecStart={program} ", service)
        self.assertTrue(os.path.isfile(staging + os.path.join(prefix, "lib/systemd/system/voskarin.timer")))

    def test_an_existing_drive_map_is_kept(self):
        staging = temporary_directory(self)
        drive_map = staging + usage_paths(BINARY)[0]
        os.makedirs(os.path.dirname(drive_map))
        with open(drive_map, "w") as edited:
            edited.write("VOSKARIN_DRIVES=D:\n")
        subprocess.run(["cmake", "--install", BUILD], env={**os.environ, "DESTDIR": staging}, check=True,
                       capture_output=True)
        self.assertEqual(read(drive_map), "VOSKARIN_DRIVES=D:\n")


class Units(unittest.TestCase):
    def setUp(self):
        self.directory = temporary_directory(self)
        self.drive = os.path.join(self.directory, "drive_c")
        os.mkdir(self.drive)
        text = read(packaged("/etc/default/voskarin")).replace("/var/tmp/voskarin-c", self.drive)
        with open(os.path.join(self.directory, "voskarin.env"), "w") as env:
            env.write(text)

    def unit_here(self, name):
        text = installed_here(read(packaged(os.path.join("/usr/lib/systemd/system", name))), self.directory)
        path = os.path.join(self.directory, name)
        with open(path, "w") as unit:
            unit.write(text)
        return path

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd is not installed")
    def test_the_systemd_units_pass_verification(self):
        units = [self.unit_here(name) for name in ("voskarin.service", "voskarin.timer")]
        # The manual page is not installed here, so it is not looked up.
        result = subprocess.run(["systemd-analyze", "verify", "--man=no", *units], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd is not installed")
    def test_the_service_is_rated_at_most_the_exposure_it_promises(self):
        result = subprocess.run(["systemd-analyze", "security", "--offline=true", "--no-pager",
                                 self.unit_here("voskarin.service")], capture_output=True, text=True)
        exposure = re.search(r"Overall exposure level for voskarin\.service: ([0-9.]+)", result.stdout)
        self.assertIsNotNone(exposure, result.stdout + result.stderr)
        self.assertLessEqual(float(exposure.group(1)), MOST_EXPOSURE, result.stdout)

    @unittest.skipUnless(shutil.which("systemd-analyze") and shutil.which("strace"), "systemd or strace is missing")
    def test_every_system_call_of_a_sweep_passes_the_services_filter(self):
        allowed = allowed_system_calls(read(packaged("/usr/lib/systemd/system/voskarin.service")))
        os.makedirs(os.path.join(self.drive, "A", "B"))
        temp = os.path.join(self.drive, "TEMP")
        os.mkdir(temp)
        for path in ("OLD.TMP", "A/X.TMP", "A/B/Y.TMP", "A/KEEP.TXT", "TEMP/ANY.DAT"):
            with open(os.path.join(self.drive, path), "w") as file:
                file.write("x" * 100)
        trace = os.path.join(self.directory, "trace")
        # As the service runs it: no terminal, from the drive map, with
        # workers; -envdel, -dp and -onceaday as well, for their calls.
        # The journal's entries and the metrics file, for their calls too.
        # Directories moved elsewhere on the filesystem all along, each
        # opening held a moment so that some moves land while the sweep
        # watches: the kernel's reports of them are read and told apart.
        metrics = os.path.join(self.directory, "voskarin.prom")
        moved = os.path.join(self.directory, "moved")
        os.mkdir(moved)
        sweep = subprocess.Popen(
            ["strace", "-f", "-qq", "-o", trace, "-e", "inject=openat2:delay_enter=200000:when=2+", BINARY,
             "--older-than=0s", "--jobs=4", "-dp", "-envdel", "-onceaday", "--log=journal", f"--metrics={metrics}",
             "--strict", "C:"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
            start_new_session=True, env=clean_environment({"C": self.drive}, TMP=temp))
        while True:
            try:
                sweep.wait(timeout=0.005)  # a pace for the moves, not a wait
                break
            except subprocess.TimeoutExpired:
                os.rename(moved, moved + ".away")
                os.rename(moved + ".away", moved)
        self.assertEqual(sweep.returncode, 0)
        made = {match.group(1) for match in re.finditer(r"^\d+\s+(?:<\.\.\. )?(\w+)[( ]", read(trace), re.M)}
        if os.geteuid() == 0:
            self.assertIn("open_by_handle_at", made)
        self.assertFalse(made - allowed - {"exit", "exit_group", "execve", "+++", "---"}, sorted(made))
        self.assertFalse(os.path.exists(os.path.join(self.drive, "A/B/Y.TMP")))

    def test_the_cron_line_sweeps_the_drive_map_sparing_young_files(self):
        line = next(line for line in read(packaged("/usr/share/doc/voskarin/examples/voskarin.cron")).splitlines()
                    if line.strip() and not line.startswith("#"))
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


def processor_counts():
    """What the completion offers for --jobs: up to the processors this
    process may run on, as the program counts them."""
    processors = len(os.sched_getaffinity(0))
    counts = [1 << power for power in range(11) if 1 << power < processors]
    return [str(count) for count in counts + [processors]]


class BashCompletion(unittest.TestCase):
    def complete(self, *words, **variables):
        """COMPREPLY for made-up COMP_WORDS, each word as given."""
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
                                 "--age-by=", "--jobs=", "--strict", "--json", "--metrics=", "--log=", "--rules",
                                 "--rules=", "--cat-rules", "--explain", "C:", "Q:"]))
        self.assertEqual(self.complete("--d"), ["--dry-run"])
        self.assertEqual(self.complete("-dp", "Q", **drives), ["Q:"])
        self.assertEqual(self.complete("-dp", "q", **drives), ["q:"])
        self.assertEqual(self.complete("c", **drives), ["c:"])

    def test_values_after_the_option_however_the_words_are_split(self):
        ages = ["30m", "12h", "1d", "7d", "2w"]
        # words typed, what is offered
        cases = [
            (["--older-than="], [f"--older-than={age}" for age in ages]),  # '=' not a word break
            (["--older-than=1"], ["--older-than=12h", "--older-than=1d"]),
            (["--older-than", "="], ages),  # '=' a word break, as bash has it
            (["--older-than", "=", "7"], ["7d"]),
            (["--older-than", "''"], ages),
            (["--jobs", "=", "''"], processor_counts()),
            (["--jobs", "''"], processor_counts()),
            (["--jobs=4", "''"], self.complete("''")),
        ]
        for words, offered in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), offered)

    @unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
    def test_ages_and_processor_counts_in_an_interactive_bash(self):
        directory = temporary_directory(self)
        rc = os.path.join(directory, "bashrc")
        with open(rc, "w") as settings:
            settings.write(f"PS1='$ '\nsource {shlex.quote(COMPLETION)}\n")
        tmux = ["tmux", "-S", os.path.join(directory, "tmux")]
        subprocess.run(tmux + ["-f", "/dev/null", "new-session", "-d", "-x", "200", "-y", "20",
                               f"bash --noprofile --rcfile {shlex.quote(rc)} -i"],
                       check=True, env=clean_environment(TERM="xterm"))
        self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)

        def typed(keys, wanted):
            """The pane's last lines once `wanted` shows there."""
            subprocess.run(tmux + ["send-keys", "-t", "=0:", "C-u", *keys], check=True)
            deadline = time.monotonic() + 10
            while True:
                text = subprocess.run(tmux + ["capture-pane", "-p", "-t", "=0:"], check=True, capture_output=True,
                                      text=True).stdout.rstrip()
                if re.search(wanted, text) or time.monotonic() > deadline:
                    return text
                time.sleep(0.05)

        # typed, what the pane shows at its end
        jobs = r"\s+".join(processor_counts())
        cases = [
            (["voskarin --older-than=", "Tab", "Tab"], r"\n30m\s+12h\s+1d\s+7d\s+2w\s*\n\$ voskarin --older-than=$"),
            (["voskarin --older-than=3", "Tab"], r"\n\$ voskarin --older-than=30m$"),
            (["voskarin --older-than 7", "Tab"], r"\n\$ voskarin --older-than 7d$"),
            (["voskarin --jo", "Tab"], r"\n\$ voskarin --jobs=$"),
        ]
        if len(processor_counts()) > 1:
            cases.append((["voskarin --jobs=", "Tab", "Tab"], rf"\n{jobs}\s*\n\$ voskarin --jobs=$"))
        for keys, shown in cases:
            with self.subTest(keys=keys):
                self.assertRegex(typed(keys, shown), shown)


if __name__ == "__main__":
    unittest.main()
