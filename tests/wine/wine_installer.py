"""The setup program, its uninstaller and the portable zip under Wine, seen from outside: files,
the Start-menu shortcut (read from the .lnk file), the Apps & features entry (through Wine's
reg.exe), the settings folder byte for byte, and a running TRAXELON ended on the way.

Run by run.sh after smoke.py, in the same prefix; the "installer" target has been built beside
traxelon.exe. Wine's programs get a UTF-8 locale so that folder names with non-ASCII letters
reach them intact.
"""
import functools
import hashlib
import os
import re
import shutil
import subprocess
import time
import unittest
import urllib.request
import zipfile

from smoke import EXE, FAKE_WINDIR, WINE, WORK, wait_until

BUILD = os.path.dirname(EXE)
HOLD = os.path.join(BUILD, "tests", "wine", "hold_file.exe")
CHECK = os.path.join(BUILD, "tests", "wine", "platform_check.exe")
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TRAXELON"
ENV = dict(os.environ, LC_ALL="C.UTF-8")


def project_version():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:\w+=(\S+)$", f.read(), re.M).group(1)


VERSION = project_version()
SETUP = os.path.join(BUILD, "TRAXELON-Setup-%s.exe" % VERSION)
ZIP = os.path.join(BUILD, "TRAXELON-%s-portable.zip" % VERSION)


def wine(*args, timeout=120, **kw):
    return subprocess.run([WINE, *args], env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=timeout, **kw)


def win_var(name):
    return wine("cmd", "/c", "echo %" + name + "%").stdout.decode("utf-8").strip()


@functools.lru_cache(maxsize=None)
def to_unix(path):
    return wine("winepath", "-u", path).stdout.decode("utf-8").strip()


@functools.lru_cache(maxsize=None)
def to_windows(path):
    return wine("winepath", "-w", path).stdout.decode("utf-8").strip()


def last_argument(option, folder):
    """/D=<folder> (or _?=) as NSIS wants it: last and unquoted, spaces and all."""
    return (option + folder).split(" ")


def registry_values():
    """The uninstall entry's values ({name: str or int}), or None when the key is missing."""
    out = os.path.join(WORK, "entry.reg")
    if wine("reg", "export", KEY, to_windows(out), "/y").returncode != 0:
        return None
    with open(out, "rb") as f:
        text = f.read().decode("utf-16")
    unescape = lambda s: re.sub(r"\\(.)", r"\1", s)
    values = {}
    for line in text.splitlines():
        m = re.fullmatch(r'"((?:[^"\\]|\\.)*)"=(?:"((?:[^"\\]|\\.)*)"|dword:([0-9a-f]{8}))', line)
        if m:
            values[unescape(m[1])] = unescape(m[2]) if m[2] is not None else int(m[3], 16)
    return values


def read_lnk(data):
    """(target path, icon location, icon index) of a shell link file."""
    flags = int.from_bytes(data[0x14:0x18], "little")
    icon_index = int.from_bytes(data[0x38:0x3C], "little", signed=True)
    pos = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + int.from_bytes(data[pos:pos + 2], "little")
    target = None
    if flags & 0x2:  # HasLinkInfo
        info = data[pos:]
        size, header = (int.from_bytes(info[i:i + 4], "little") for i in (0, 4))
        field = lambda at: int.from_bytes(info[at:at + 4], "little")
        if header >= 0x24 and field(0x1C):  # the Unicode forms
            wide = lambda at: info[at:].decode("utf-16-le").split("\0", 1)[0]
            target = wide(field(0x1C)) + wide(field(0x20))
        else:
            narrow = lambda at: info[at:].split(b"\0", 1)[0].decode("cp1252")
            target = narrow(field(0x10)) + narrow(field(0x18))
        pos += size
    strings = []
    for bit in (0x4, 0x8, 0x10, 0x20, 0x40):  # name, relative path, working dir, arguments, icon
        if flags & bit:
            count = int.from_bytes(data[pos:pos + 2], "little")
            strings.append((bit, data[pos + 2:pos + 2 + 2 * count].decode("utf-16-le").rstrip("\0")))
            pos += 2 + 2 * count
    icon = dict(strings).get(0x40)
    return target, icon, icon_index


def tree(folder):
    """{relative path: bytes} of everything under a folder."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def version_string(exe, key):
    """A value of the exe's version resource, where each entry is the key's name in UTF-16, its
    terminator, padding to four bytes, then the value."""
    at = exe.find((key + "\0").encode("utf-16-le"))
    if at < 0:
        return None
    at += 2 * (len(key) + 1)
    at += -at % 4
    return exe[at:].decode("utf-16-le", "replace").split("\0", 1)[0]


def sha(data):
    return hashlib.sha256(data).hexdigest()


@unittest.skipUnless(os.path.exists(SETUP) and os.path.exists(ZIP),
                     "no setup and zip in the build (the installer target needs makensis)")
class InstallerRoundTrip(unittest.TestCase):
    started = []

    @classmethod
    def setUpClass(cls):
        cls.default = win_var("LOCALAPPDATA") + r"\Programs\TRAXELON"
        cls.elsewhere = r"C:\TX Spiele Ördner\Träxelon ß"
        cls.shortcut = to_unix(win_var("APPDATA") + r"\Microsoft\Windows\Start Menu\Programs\TRAXELON.lnk")
        cls.settings = to_unix(win_var("APPDATA") + r"\GlintMeter")
        os.makedirs(cls.settings, exist_ok=True)
        with open(os.path.join(cls.settings, "planted.json"), "wb") as f:
            f.write(b'{\n  "kept": "\xc3\xa4 byte for byte"\n}\n')
        with zipfile.ZipFile(ZIP) as z:
            cls.zip_names = sorted(z.namelist())
            cls.zip_exe = z.read("traxelon.exe")
            cls.zip_readme = z.read("README.txt").decode("ascii")

    @classmethod
    def tearDownClass(cls):
        for proc in cls.started:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def state(self, folder):
        """What a user would find: the install folder, the shortcut and the uninstall entry."""
        unix = to_unix(folder)
        files = sorted(os.listdir(unix)) if os.path.isdir(unix) else None
        exe = None
        if files and "traxelon.exe" in files:
            with open(os.path.join(unix, "traxelon.exe"), "rb") as f:
                exe = sha(f.read())
        shortcut = None
        if os.path.exists(self.shortcut):
            with open(self.shortcut, "rb") as f:
                shortcut = read_lnk(f.read())
        return {"files": files, "exe": exe, "shortcut": shortcut, "entry": registry_values()}

    def installed(self, folder, shortcut=True):
        unix = to_unix(folder)
        names = [os.path.join(unix, n) for n in ("traxelon.exe", "uninstall.exe")]
        size = sum(os.path.getsize(n) for n in names) if all(map(os.path.exists, names)) else None
        exe, uninstaller = folder + r"\traxelon.exe", folder + r"\uninstall.exe"
        return {
            "files": ["traxelon.exe", "uninstall.exe"],
            "exe": sha(self.zip_exe),
            "shortcut": (exe, exe, 0) if shortcut else None,
            "entry": {
                "DisplayName": "TRAXELON", "DisplayVersion": VERSION, "Publisher": "TRAXELON",
                "DisplayIcon": exe, "InstallLocation": folder, "UninstallString": '"%s"' % uninstaller,
                "QuietUninstallString": '"%s" /S' % uninstaller, "EstimatedSize": size and -(-size // 1024),
                "NoModify": 1, "NoRepair": 1,
            },
        }

    removed = {"files": None, "exe": None, "shortcut": None, "entry": None}

    def start(self, *args):
        proc = subprocess.Popen([WINE, *args], env=dict(ENV, WINEPATH=FAKE_WINDIR, TX_FAKE_LOG=to_windows(
            os.path.join(WORK, "installed-opener.log"))), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.started.append(proc)
        return proc

    def start_installed_program(self, folder):
        """Starts the installed traxelon.exe and checks that it serves its page."""
        url_file = to_unix(win_var("LOCALAPPDATA") + r"\TRAXELON\dashboard-url.txt")
        if os.path.exists(url_file):
            os.remove(url_file)
        proc = self.start(folder + r"\traxelon.exe")

        def address():
            self.assertIsNone(proc.poll(), "the installed traxelon.exe ended early")
            if os.path.exists(url_file):
                with open(url_file, encoding="utf-8") as f:
                    text = f.read()
                return text.endswith("\n") and text[:-1]
        url = wait_until(address, 120, "the installed program's address")
        with urllib.request.urlopen(url + "/", timeout=30) as r:
            page = r.read().decode("utf-8")
        self.assertIn("<title>TRAXELON Dashboard</title>", page)
        # The page's tag names the same version as the exe, the setup and the zip.
        self.assertIn('<span class="tag">v%s.%s' % tuple(VERSION.split(".")[:2]), page)
        return proc

    def start_older_copy(self, folder):
        """Plays an earlier version that is running: another program as the installed exe."""
        unix = os.path.join(to_unix(folder), "traxelon.exe")
        shutil.copy(CHECK, unix)
        self.assertEqual(wine("reg", "add", KEY, "/v", "DisplayVersion", "/d", "0.3.0", "/f").returncode, 0)
        proc = subprocess.Popen([WINE, folder + r"\traxelon.exe", "--sleep", "120000"], env=ENV,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.started.append(proc)
        proc.stdout.readline()  # its pid: it runs
        return proc

    def hold_program_file(self, folder):
        holder = subprocess.Popen([WINE, HOLD, folder + r"\traxelon.exe"], env=ENV, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.started.append(holder)
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        return holder

    def setup(self, *args):
        return wine(SETUP, "/S", *args, timeout=180).returncode

    def quiet_uninstall(self):
        """Runs the entry's QuietUninstallString; its uninstall.exe returns once it has started
        its copy in TEMP, which does the work."""
        program, args = re.fullmatch(r'"([^"]+)" (.*)', registry_values()["QuietUninstallString"]).groups()
        return wine(program, *args.split(" ")).returncode

    def copy_uninstaller(self, folder):
        self.uninstaller = os.path.join(WORK, "uninstaller-copy", "uninstall.exe")
        os.makedirs(os.path.dirname(self.uninstaller), exist_ok=True)
        shutil.copy(os.path.join(to_unix(folder), "uninstall.exe"), self.uninstaller)

    def uninstall_copy(self, folder):
        """The uninstaller run from a copy with _?=, which waits for it and gives its exit code."""
        return wine(self.uninstaller, "/S", *last_argument("_?=", folder), timeout=180).returncode

    def test_round_trip(self):
        default, elsewhere = self.default, self.elsewhere

        def held_with_uninstaller_copy():
            self.copy_uninstaller(elsewhere)
            return self.hold_program_file(elsewhere)

        def deleted_by_hand():
            self.copy_uninstaller(elsewhere)
            shutil.rmtree(to_unix(elsewhere))

        # Each case: the folder looked at, what is there before, the command and its exit code,
        # what is there after, and whether a program that ran before has ended. Cases build on
        # the one before.
        cases = [
            ("silent install into the default folder", default,
             None, lambda: self.setup(), 0, "installed", False),
            ("an upgrade over an earlier version that runs", default,
             lambda: self.start_older_copy(default), lambda: self.setup(), 0, "installed", True),
            ("silent uninstall while the program runs, as Apps & features starts it", default,
             lambda: self.start_installed_program(default),
             self.quiet_uninstall, 0, "removed", True),
            ("/D= with spaces and non-ASCII letters", elsewhere,
             None, lambda: self.setup(*last_argument("/D=", elsewhere)), 0, "installed", False),
            ("installing again goes into the same folder", elsewhere,
             None, lambda: self.setup(), 0, "installed", False),
            ("a setup while the program cannot be ended changes nothing", elsewhere,
             lambda: self.hold_program_file(elsewhere), lambda: self.setup(), 2, "installed", False),
            ("an uninstall while the program cannot be ended keeps the program and its whole entry", elsewhere,
             held_with_uninstaller_copy, lambda: self.uninstall_copy(elsewhere), 2, "kept", False),
            ("an uninstall after the folder was deleted by hand", elsewhere,
             deleted_by_hand, lambda: self.uninstall_copy(elsewhere), 0, "removed", False),
        ]
        self.assertEqual(self.state(default), self.removed)
        for name, folder, arrange, act, code, after, ends in cases:
            with self.subTest(name):
                before = arrange() if arrange else None
                settings = tree(self.settings)
                self.assertEqual(act(), code)
                want = lambda: self.removed if after == "removed" else self.installed(folder, after == "installed")
                # The quiet uninstall finishes after its command has returned.
                deadline = time.time() + 60
                while (found := self.state(folder)) != want() and time.time() < deadline:
                    time.sleep(0.5)
                self.assertEqual(found, want())
                if ends:
                    before.wait(timeout=60)
                elif isinstance(before, subprocess.Popen):
                    self.assertIsNone(before.poll())
                    before.stdin.close()
                    before.wait(timeout=30)
                self.assertEqual(tree(self.settings), settings)

    def test_one_version_everywhere(self):
        four = VERSION + ".0"
        with open(EXE, "rb") as f:
            exe = f.read()
        with open(SETUP, "rb") as f:
            setup = f.read()
        manifest = re.search(rb'<assemblyIdentity [^>]*version="([^"]+)"', exe)
        self.assertEqual(manifest.group(1).decode(), four)
        for name, data in (("traxelon.exe", exe), ("the setup", setup)):
            for key in ("ProductVersion", "FileVersion"):
                self.assertEqual(version_string(data, key), four, (name, key))

    def test_portable_zip(self):
        self.assertEqual(self.zip_names, ["README.txt", "traxelon.exe"])
        with open(EXE, "rb") as f:
            self.assertEqual(sha(self.zip_exe), sha(f.read()))
        self.assertIn("traxelon.exe", self.zip_readme)
        self.assertIn(r"%APPDATA%\GlintMeter", self.zip_readme)
        self.assertIn("\r\n", self.zip_readme)


if __name__ == "__main__":
    unittest.main(verbosity=2)
