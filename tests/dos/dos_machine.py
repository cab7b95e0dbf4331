"""Runs VOSKARIN.COM in DOSBox, headless, on FAT disk images, or under
the FreeDOS kernel in qemu.

A DosSession is one run of the emulator in a temporary directory of its
own: drive C is a host directory there holding the programs and a batch
file, and further drives are FAT images made with dosfstools and filled
with mtools. The emulator is DOSBox 0.74 or, for what that one cannot
show, DOSBox-X (the WebAssembly build in the npm package "emulators",
run by Node). A FreeDosSession runs the same batch under a real DOS
kernel, FreeDOS in qemu: the kernel and its shell boot from a floppy,
and C: and the further drives are partitioned hard-disk images, read
back with mtools when the machine has powered itself off. The batch file
runs the program as often as a test asks, with standard input and output
redirected to files, records each exit status and can copy the text
screen out of video memory, at a point of the batch or at each read of
standard input. Afterwards the test reads the outputs, the statuses, the
screens and the images.
"""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import threading
import uuid
from dataclasses import dataclass

PROGRAM = os.environ.get("VOSKARIN_COM", "")
SNAPSHOT = os.environ.get("SNAPSHOT_COM", "")
PAGE_SNAPSHOT = os.environ.get("PAGESNAP_COM", "")
WINDOWS = os.environ.get("WINDOWS_COM", "")
READ_ONLY = os.environ.get("READONLY_COM", "")
POWER_OFF = os.environ.get("POWEROFF_COM", "")
LAUNCHER = os.environ.get("LAUNCH_COM", "")
HELPERS = {"SNAPSHOT.COM": SNAPSHOT, "PAGESNAP.COM": PAGE_SNAPSHOT, "WINDOWS.COM": WINDOWS,
           "READONLY.COM": READ_ONLY, "POWEROFF.COM": POWER_OFF, "LAUNCH.COM": LAUNCHER}
TOOLS = ["dosbox", "mkfs.vfat", "fsck.vfat", "mmd", "mcopy", "mattrib", "mdir", "faketime", "timeout"]

HERE = os.path.dirname(os.path.abspath(__file__))
DOSBOX_X_RUNNER = os.path.join(HERE, "dosbox_x_run.js")
EMULATORS_PACKAGE = os.path.join(HERE, "node_modules", "emulators", "package.json")
EMULATORS_VERSION = "8.4.2"
# Each DOSBox-X takes about 270 MB and traps more often beside others.
DOSBOX_X_AT_ONCE = threading.Semaphore(3)
# A trapped DOSBox-X run is run again from the same disks, this often at
# most; a trap is never taken for a pass.
DOSBOX_X_RETRIES = 3

# The FreeDOS kernel and shell, beside the project as ../shared/freedos.
FREEDOS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "freedos"))
FREEDOS_FILES = ["KERNEL.SYS", "COMMAND.COM"]
SYSLINUX_MODULES = "/usr/lib/syslinux/modules/bios"
SYSLINUX_FILES = ["chain.c32", "libcom32.c32", "libutil.c32"]
QEMU = "qemu-system-i386"
# A qemu session takes one processor for 4 to 5 seconds.
QEMU_AT_ONCE = threading.Semaphore(6)
# What qemu ends with when POWEROFF.COM writes 0 to its debug-exit port.
QEMU_POWERED_OFF = 1

SESSION_SECONDS = 60
MTOOLS_ENVIRONMENT = dict(os.environ, MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1")


def missing_requirements():
    """What this machine lacks to run the DOS tests, as a list of names."""
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    for name, path in (("VOSKARIN.COM", PROGRAM), *HELPERS.items()):
        if not os.path.isfile(path):
            missing.append(name)
    return missing


def dosbox_x_missing():
    """Why DOSBox-X cannot run here, or None when it can."""
    node = shutil.which("node")
    if node is None:
        return "Node is not installed"
    version = subprocess.run([node, "--version"], capture_output=True, text=True).stdout.strip()
    major = re.match(r"v(\d+)", version)
    if major is None or int(major.group(1)) < 20:
        return f"Node {version or '(unknown version)'} is older than 20"
    if not os.path.isfile(EMULATORS_PACKAGE):
        return f"the npm package emulators is not installed in {HERE} (scripts/test.sh installs it)"
    with open(EMULATORS_PACKAGE) as package:
        installed = re.search(r'"version":\s*"([^"]+)"', package.read())
    if installed is None or installed.group(1) != EMULATORS_VERSION:
        return f"the npm package emulators is not version {EMULATORS_VERSION}"
    return None


def freedos_missing():
    """Why FreeDOS cannot run here, or None when it can."""
    if shutil.which(QEMU) is None:
        return f"{QEMU} is not installed (Debian package qemu-system-x86)"
    if shutil.which("syslinux") is None:
        return "syslinux is not installed (Debian package syslinux)"
    for module in SYSLINUX_FILES:
        if not os.path.isfile(os.path.join(SYSLINUX_MODULES, module)):
            return f"{SYSLINUX_MODULES}/{module} is missing (Debian package syslinux-common)"
    for name in FREEDOS_FILES:
        if not os.path.isfile(os.path.join(FREEDOS, name)):
            return f"{name} of FreeDOS is missing from ../shared/freedos"
    return None


@dataclass
class Entry:
    """A file or a directory to put on an image. Attributes are letters
    of r (read-only), h (hidden) and s (system)."""

    name: str
    size: int = 0
    attributes: str = ""
    children: list = None

    @property
    def is_directory(self):
        return self.children is not None


def file(name, size=0, attributes=""):
    return Entry(name, size, attributes)


def directory(name, *children, attributes=""):
    return Entry(name, 0, attributes, list(children))


def run_tool(*command):
    subprocess.run(command, check=True, env=MTOOLS_ENVIRONMENT, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


class FatImage:
    """A FAT image for one drive. Entries are made in the order given, so
    DOS finds them in that order."""

    floppy_kilobytes = 2880
    disk_cylinders, disk_heads, disk_sectors = 33, 16, 63
    partition_start = 63  # sectors

    def __init__(self, path, letter, offset, mount_options):
        self.path = path
        self.letter = letter
        self.offset = offset
        self.mount_options = mount_options
        self.made = []

    @classmethod
    def floppy(cls, directory_path, letter):
        """A 2.88 MB floppy, FAT12, four sectors (2 KiB) per cluster."""
        path = os.path.join(directory_path, f"{letter}.IMG")
        run_tool("mkfs.vfat", "-C", "-F", "12", "-s", "4", path, str(cls.floppy_kilobytes))
        return cls(path, letter, 0, "-t floppy -fs fat")

    @classmethod
    def hard_disk(cls, directory_path, letter):
        """A 16 MB hard disk, one FAT16 partition, eight sectors (4 KiB) per
        cluster."""
        path = os.path.join(directory_path, f"{letter}.IMG")
        total = cls.disk_cylinders * cls.disk_heads * cls.disk_sectors
        with open(path, "wb") as image:
            image.truncate(total * 512)
            image.seek(446)
            image.write(struct.pack("<B3sB3sII", 0x80, b"\x01\x01\x00", 0x06, b"\xff\xff\xff",
                                    cls.partition_start, total - cls.partition_start))
            image.seek(510)
            image.write(b"\x55\xaa")
        run_tool("mkfs.vfat", "-F", "16", "-s", "8", f"--offset={cls.partition_start}",
                 "-h", str(cls.partition_start), path, str((total - cls.partition_start) // 2))
        geometry = f"512,{cls.disk_sectors},{cls.disk_heads},{cls.disk_cylinders}"
        return cls(path, letter, cls.partition_start * 512, f"-t hdd -fs fat -size {geometry}")

    @classmethod
    def partitioned(cls, directory_path, letter, fat_bits, kilobytes, sectors_per_cluster):
        """A hard disk as a BIOS sees it, for a real kernel: one primary FAT
        partition of type 01h (FAT12), 0Eh (FAT16) or 0Ch (FAT32), the last
        two reached by LBA, from sector 63, with 16 heads and 63 sectors a
        track. The image is sparse: only what mkfs writes takes room."""
        path = os.path.join(directory_path, f"{letter}.IMG")
        track = cls.disk_heads * cls.disk_sectors
        cylinders = -(-(kilobytes * 2 + cls.partition_start) // track)
        total = cylinders * track
        kind = {12: 0x01, 16: 0x0E, 32: 0x0C}[fat_bits]
        with open(path, "wb") as image:
            image.truncate(total * 512)
            image.seek(446)
            image.write(struct.pack("<B3sB3sII", 0x80, b"\x01\x01\x00", kind, b"\xfe\xff\xff",
                                    cls.partition_start, total - cls.partition_start))
            image.seek(510)
            image.write(b"\x55\xaa")
        run_tool("mkfs.vfat", "-F", str(fat_bits), "-s", str(sectors_per_cluster),
                 "-g", f"{cls.disk_heads}/{cls.disk_sectors}", f"--offset={cls.partition_start}",
                 "-h", str(cls.partition_start), path, str((total - cls.partition_start) // 2))
        return cls(path, letter, cls.partition_start * 512, "")

    def mtools_image(self):
        return f"{self.path}@@{self.offset}" if self.offset else self.path

    def add(self, *entries, under=""):
        for item in entries:
            target = f"::{under}/{item.name}"
            if item.is_directory:
                run_tool("mmd", "-i", self.mtools_image(), target)
            else:
                content = os.path.join(os.path.dirname(self.path), "content")
                with open(content, "wb") as data:
                    data.write(b"x" * item.size)
                run_tool("mcopy", "-i", self.mtools_image(), content, target)
            flags = [f"+{flag}" for flag in item.attributes]
            if flags:
                run_tool("mattrib", "-i", self.mtools_image(), *flags, target)
            self.made.append(f"{under}/{item.name}".lstrip("/") + ("/" if item.is_directory else ""))
            if item.is_directory:
                self.add(*item.children, under=f"{under}/{item.name}")
        return self

    def add_long_named(self, name, size):
        """A file at the root under a long name, which mtools gives an 8.3
        alias of its own (index.tmpl: INDEX~1.TMP)."""
        content = os.path.join(os.path.dirname(self.path), "content")
        with open(content, "wb") as data:
            data.write(b"x" * size)
        long_names = {key: value for key, value in MTOOLS_ENVIRONMENT.items() if key != "MTOOLS_NO_VFAT"}
        subprocess.run(["mcopy", "-i", self.mtools_image(), content, f"::/{name}"], check=True, env=long_names,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return self

    def disk_check(self):
        """What fsck.vfat finds on the image, changing nothing: its status
        and its report."""
        result = subprocess.run(["fsck.vfat", "-n", "-v", self.filesystem()], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr

    def listing(self):
        """Every file and directory on the image, as A/B.TMP and A/."""
        result = subprocess.run(["mdir", "-i", self.mtools_image(), "-/", "-a", "-b", "::"],
                                env=MTOOLS_ENVIRONMENT, capture_output=True, text=True)
        # mdir fails on an empty root, saying that it found nothing.
        if result.returncode != 0 and (result.stdout.strip() or "not found" not in result.stderr):
            raise RuntimeError(f"mdir failed on {self.path}: {result.stderr}")
        return {line[len("::/"):] for line in result.stdout.splitlines() if line.startswith("::/")}

    def attributes(self, path):
        """The r, h and s of a file on the image (A/B.TMP), in that order."""
        result = subprocess.run(["mattrib", "-i", self.mtools_image(), f"::/{path}"], check=True,
                                env=MTOOLS_ENVIRONMENT, capture_output=True, text=True)
        flags = result.stdout.split("::/")[0].upper()
        return "".join(letter for letter in "rhs" if letter.upper() in flags)

    def cluster_size(self):
        """Bytes per cluster, from the boot sector's parameter block."""
        with open(self.path, "rb") as image:
            image.seek(self.offset)
            boot = image.read(64)
        bytes_per_sector, sectors_per_cluster = struct.unpack_from("<HB", boot, 11)
        return bytes_per_sector * sectors_per_cluster

    def check_consistent(self):
        """Raises when fsck finds the filesystem damaged."""
        subprocess.run(["fsck.vfat", "-n", self.filesystem()], check=True, capture_output=True)

    def filesystem(self):
        """A file holding the image's filesystem alone, for fsck.vfat: the
        image itself, or a copy of its partition."""
        if not self.offset:
            return self.path
        checked = self.path + ".partition"
        with open(self.path, "rb") as image, open(checked, "wb") as partition:
            image.seek(self.offset)
            shutil.copyfileobj(image, partition)
        return checked

    def mount_line(self):
        """The mount command, with the image named from the emulator's own
        directory."""
        return f"imgmount {self.letter.lower()} {os.path.basename(self.path)} {self.mount_options}"


@dataclass
class TextScreen:
    """An 80x25 text screen as the snapshot helper saved it."""

    data: bytes
    rows: int = 25
    columns: int = 80

    def character(self, row, column):
        return chr(self.data[((row - 1) * self.columns + column - 1) * 2])

    def colour(self, row, column):
        return self.data[((row - 1) * self.columns + column - 1) * 2 + 1]

    def row_text(self, row):
        """The row's characters, trailing blanks removed."""
        return "".join(self.character(row, column) for column in range(1, self.columns + 1)).rstrip()

    def row_colours(self, row):
        return [self.colour(row, column) for column in range(1, self.columns + 1)]

    def cursor(self):
        """Row and column of the cursor, counted from 1."""
        column, row = self.data[4000], self.data[4001]
        return row + 1, column + 1

    def cursor_shape(self):
        return struct.unpack_from("<H", self.data, 4002)[0]


def status_batch():
    """A batch file that appends the exact exit status of the program run
    last: "if errorlevel N" holds for every N up to the status."""
    lines = ["@echo off", "set EL=0"]
    lines += [f"if errorlevel {n} set EL={n}" for n in range(1, 256)]
    lines += ["echo %EL% >> C:\\CODES.TXT"]
    return lines


def write_dos_text(path, lines):
    with open(path, "wb") as text:
        text.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


class DosSession:
    """One emulator run with its own C: directory, images and batch file,
    in DOSBox 0.74 or, with `dosbox_x`, in DOSBox-X."""

    def __init__(self, name, clock=None, dosbox_x=False):
        self.name = name
        self.dosbox_x = dosbox_x
        self.directory = tempfile.mkdtemp(prefix=f"voskarin-dos-{name}-")
        # What the emulator sees: drive C, the images and its configuration.
        self.disks = os.path.join(self.directory, "disks")
        self.drive_c = os.path.join(self.disks, "C")
        os.makedirs(self.drive_c)
        shutil.copy(PROGRAM, os.path.join(self.drive_c, "VOSKARIN.COM"))
        for helper, path in HELPERS.items():
            shutil.copy(path, os.path.join(self.drive_c, helper))
        self.clock = clock
        self.images = {}
        self.lines = ["@echo off"]
        self.runs = 0
        self.snapshots = 0
        self.process = None
        self.codes = []
        self.log = ""
        # How long the emulator ran, which bounds how far its clock went.
        self.seconds = 0.0
        self.started = None

    def floppy(self, letter, *entries):
        self.images[letter] = FatImage.floppy(self.disks, letter).add(*entries)
        return self.images[letter]

    def hard_disk(self, letter, *entries):
        self.images[letter] = FatImage.hard_disk(self.disks, letter).add(*entries)
        return self.images[letter]

    def put_on_c(self, name, content):
        with open(os.path.join(self.drive_c, name), "wb") as placed:
            placed.write(content)

    def read_from_c(self, name):
        with open(os.path.join(self.drive_c, name), "rb") as placed:
            return placed.read()

    def batch(self, *lines):
        """Commands of the emulator's shell, run in order with the runs."""
        self.lines += lines

    def run(self, arguments="", stdin=None, redirect=True):
        """Runs the program; returns the run's number for output() and
        status()."""
        number = self.runs
        self.runs += 1
        # Every file by its full path, so a run may start from any drive
        # and directory.
        line = "C:\\VOSKARIN.COM" + (f" {arguments}" if arguments else "")
        if stdin is not None:
            self.put_on_c(f"IN{number}.TXT", stdin)
            line += f" < C:\\IN{number}.TXT"
        if redirect:
            line += f" > C:\\OUT{number}.TXT"
        self.lines += [line, "call C:\\STATUS.BAT"]
        return number

    def run_with_environment(self, variables, arguments=""):
        """Runs the program with these variables (pairs of a name and a
        value, an empty value for unset) set by the shell first. Returns the
        run's number."""
        self.lines += [f"set {name}={value}" for name, value in variables]
        return self.run(arguments)

    def snapshot(self):
        """Copies the screen as it is at this point; returns its number."""
        number = self.snapshots
        self.snapshots += 1
        self.lines.append(f"SNAPSHOT.COM SCREEN{number}.BIN")
        return number

    def snapshot_at_each_read(self):
        """From here on, the screen is saved whenever a program reads
        standard input, numbered from 1 through the rest of the session."""
        self.lines.append("PAGESNAP.COM")

    def pretend_windows_runs(self):
        """From here on, the multiplex interrupt answers as Windows does."""
        self.lines.append("WINDOWS.COM")

    def refuse_deleting_read_only_files(self):
        """From here on, Delete File refuses a read-only file, as MS-DOS
        does."""
        self.lines.append("READONLY.COM")

    def start(self):
        """Starts DOSBox 0.74; a DOSBox-X session runs in finish()."""
        # DOSBox-X's shell does not end at EXIT: the batch ends by echoing
        # a marker that its runner waits for.
        self.marker = f"END-OF-SESSION-{uuid.uuid4().hex}"
        write_dos_text(os.path.join(self.drive_c, "STATUS.BAT"), status_batch())
        write_dos_text(os.path.join(self.drive_c, "RUN.BAT"),
                       self.lines + [f"echo {self.marker}" if self.dosbox_x else "exit"])
        autoexec = ["@echo off", "mount c C"]
        autoexec += [image.mount_line() for image in self.images.values()]
        autoexec += ["c:", "RUN.BAT"]
        with open(os.path.join(self.disks, "dosbox.conf"), "w") as conf:
            conf.write("[sdl]\noutput=surface\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n")
            conf.write("[autoexec]\n" + "\n".join(autoexec) + "\n")
        if self.dosbox_x:
            return
        command = ["timeout", "-k", "3", str(SESSION_SECONDS)]
        if self.clock is not None:
            command += ["faketime", self.clock]
        command += ["dosbox", "-conf", "dosbox.conf", "-noconsole"]
        # DOSBox writes its own settings under HOME: keep them in the
        # session's directory.
        environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", TZ="UTC",
                           HOME=self.directory)
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, cwd=self.disks, env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def run_dosbox_x(self):
        """Runs the session in DOSBox-X, a few sessions at a time, again
        after a trap; on success the disks hold what the emulator left.
        Returns the status of the last try."""
        output = os.path.join(self.directory, "emulator-output")
        command = ["timeout", "-k", "3", str(SESSION_SECONDS), "node", DOSBOX_X_RUNNER, self.disks, output,
                   self.marker, str(SESSION_SECONDS - 10)]
        for _ in range(1 + DOSBOX_X_RETRIES):
            with DOSBOX_X_AT_ONCE:
                started = time.monotonic()
                finished = subprocess.run(command, cwd=HERE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.seconds = time.monotonic() - started
            self.log += finished.stdout.decode(errors="replace")
            if finished.returncode == 0:
                shutil.rmtree(self.disks)
                shutil.move(output, self.disks)
                return 0
        return finished.returncode

    def finish(self):
        """Waits for the emulator; raises when it did not end by itself or
        did not record every run's status."""
        if self.dosbox_x:
            status = self.run_dosbox_x()
        else:
            self.log = self.process.communicate()[0].decode(errors="replace")
            status = self.process.returncode
            self.seconds = time.monotonic() - self.started
        codes_path = os.path.join(self.drive_c, "CODES.TXT")
        if os.path.exists(codes_path):
            self.codes = [int(line) for line in self.read_from_c("CODES.TXT").decode().split()]
        if status != 0 or len(self.codes) != self.runs:
            emulator = "DOSBox-X" if self.dosbox_x else "DOSBox"
            raise RuntimeError(f"{emulator} session {self.name} ended with {status} after "
                               f"{len(self.codes)} of {self.runs} runs:\n{self.log[-2000:]}")

    def status(self, run):
        return self.codes[run]

    def output(self, run):
        """Standard output of a run with CR LF read as "\\n". A line feed
        without its carriage return is an error of the program."""
        raw = self.read_from_c(f"OUT{run}.TXT").decode("ascii")
        if raw.replace("\r\n", "").count("\n") or raw.replace("\r\n", "").count("\r"):
            raise AssertionError(f"run {run} wrote a line break other than CR LF: {raw!r}")
        return raw.replace("\r\n", "\n")

    def screen(self, number):
        return TextScreen(self.read_from_c(f"SCREEN{number}.BIN"))

    def page(self, number):
        """The screen saved at the number-th read of standard input."""
        return TextScreen(self.read_from_c(f"PAGE{number}.BIN"))

    def has_page(self, number):
        return os.path.exists(os.path.join(self.drive_c, f"PAGE{number}.BIN"))

    def remove(self):
        shutil.rmtree(self.directory, ignore_errors=True)


class FreeDosSession(DosSession):
    """The same session under the FreeDOS kernel and FreeCOM, in qemu with
    no display. C: is the first hard disk and holds the programs, the batch
    files and every output; the drives a test makes are the next disks,
    D: onwards, in order. A floppy asks for a FAT12 disk of the same size
    and clusters, a hard disk for FAT16: a real kernel reads FAT only from
    a partition on a hard disk. The machine ends by POWEROFF.COM; its disks
    are then read with mtools, C: copied back into drive_c."""

    protected_floppy = None
    drive_letters = "DEF"  # qemu has four IDE disks, C: the first

    def floppy(self, letter, *entries):
        return self.disk(letter, 12, FatImage.floppy_kilobytes, 4, entries)

    def hard_disk(self, letter, *entries):
        return self.disk(letter, 16, 16 * 1024, 8, entries)

    def disk(self, letter, fat_bits, kilobytes, sectors_per_cluster, entries):
        expected = self.drive_letters[len(self.images)]
        if letter != expected:
            raise ValueError(f"FreeDOS makes drive {expected}: next, not {letter}:")
        image = FatImage.partitioned(self.disks, letter, fat_bits, kilobytes, sectors_per_cluster)
        self.images[letter] = image.add(*entries)
        return image

    def write_protected_floppy(self, *entries):
        """B:, a 1.44 MB floppy in a drive that reports it write-protected.
        The shell fails the kernel's critical errors by itself (/F), as no
        one is there to answer them."""
        path = os.path.join(self.disks, "B.IMG")
        run_tool("mkfs.vfat", "-C", path, "1440")
        self.protected_floppy = FatImage(path, "B", 0, "").add(*entries)
        return self.protected_floppy

    def run_with_environment(self, variables, arguments=""):
        """Runs the program with only these variables (pairs of a name and a
        value, an empty value for unset) in its environment, through
        LAUNCH.COM, for values longer than a batch line may be. Returns the
        run's number."""
        number = self.runs
        self.runs += 1
        text = "".join(f"{name}={value}\r\n" for name, value in variables if value)
        self.put_on_c(f"ENV{number}.TXT", text.encode())
        self.lines += [f"C:\\LAUNCH.COM C:\\ENV{number}.TXT C:\\VOSKARIN.COM {arguments} > C:\\OUT{number}.TXT",
                       "call C:\\STATUS.BAT"]
        return number

    def start(self):
        """Makes the boot floppy and C:; the machine runs in finish()."""
        write_dos_text(os.path.join(self.drive_c, "STATUS.BAT"), status_batch())
        write_dos_text(os.path.join(self.drive_c, "RUN.BAT"), self.lines + ["C:\\POWEROFF.COM"])
        self.boot_floppy = os.path.join(self.directory, "BOOT.IMG")
        make_boot_floppy(self.boot_floppy)
        self.drive_c_image = FatImage.partitioned(self.directory, "C", 16, 32 * 1024, 4)
        names = [os.path.join(self.drive_c, name) for name in sorted(os.listdir(self.drive_c))]
        run_tool("mcopy", "-i", self.drive_c_image.mtools_image(), *names, "::/")

    def qemu_command(self):
        command = ["timeout", "-k", "3", str(SESSION_SECONDS), QEMU, "-m", "16",
                   "-drive", f"file={self.boot_floppy},format=raw,if=floppy,index=0",
                   "-drive", f"file={self.drive_c_image.path},format=raw,if=ide,index=0"]
        if self.protected_floppy is not None:
            command += ["-drive", f"file={self.protected_floppy.path},format=raw,if=floppy,index=1,readonly=on"]
        for index, image in enumerate(self.images.values(), start=1):
            command += ["-drive", f"file={image.path},format=raw,if=ide,index={index}"]
        command += ["-boot", "a", "-display", "none", "-monitor", "none", "-serial", "none", "-nic", "none",
                    "-no-reboot", "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"]
        if self.clock is not None:
            command += ["-rtc", "base=" + self.clock.replace(" ", "T")]
        return command

    def finish(self):
        """Runs the machine, a few at a time, and reads C: back; raises when
        it did not power itself off or did not record every run's
        status."""
        with QEMU_AT_ONCE:
            started = time.monotonic()
            finished = subprocess.run(self.qemu_command(), cwd=self.directory, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT)
            self.seconds = time.monotonic() - started
        self.log = finished.stdout.decode(errors="replace")
        shutil.rmtree(self.drive_c)
        os.makedirs(self.drive_c)
        run_tool("mcopy", "-n", "-i", self.drive_c_image.mtools_image(), "::/*", self.drive_c + "/")
        codes_path = os.path.join(self.drive_c, "CODES.TXT")
        if os.path.exists(codes_path):
            self.codes = [int(line) for line in self.read_from_c("CODES.TXT").decode().split()]
        if finished.returncode != QEMU_POWERED_OFF or len(self.codes) != self.runs:
            raise RuntimeError(f"FreeDOS session {self.name} ended with {finished.returncode} after "
                               f"{len(self.codes)} of {self.runs} runs:\n{self.log[-2000:]}")


def make_boot_floppy(path):
    """A 1.44 MB floppy that boots the FreeDOS kernel through syslinux's
    chain loader, with a shell whose environment has room for long
    values, and an AUTOEXEC.BAT that runs C:\\RUN.BAT."""
    run_tool("mkfs.vfat", "-C", path, "1440")
    run_tool("syslinux", "--install", path)
    config = os.path.join(os.path.dirname(path), "boot-files")
    os.makedirs(config)
    with open(os.path.join(config, "syslinux.cfg"), "w") as syslinux:
        syslinux.write("DEFAULT fd\nPROMPT 0\nTIMEOUT 0\nLABEL fd\nCOM32 chain.c32\nAPPEND freedos=KERNEL.SYS\n")
    write_dos_text(os.path.join(config, "CONFIG.SYS"), ["SHELL=A:\\COMMAND.COM A:\\ /E:4096 /F /P=A:\\AUTOEXEC.BAT"])
    write_dos_text(os.path.join(config, "AUTOEXEC.BAT"), ["@echo off", "C:", "C:\\RUN.BAT"])
    files = [os.path.join(FREEDOS, name) for name in FREEDOS_FILES]
    files += [os.path.join(SYSLINUX_MODULES, name) for name in SYSLINUX_FILES]
    files += [os.path.join(config, name) for name in sorted(os.listdir(config))]
    run_tool("mcopy", "-i", path, *files, "::/")
