"""The Windows build under Wine, end to end: sorvanta.exe from the gathered
folder, in the X server and with the PulseAudio server that wine-test.sh
started (DISPLAY, and the client environment in PULSE_ENV_FILE).

  * the main window maps as "sorvanta" (a screenshot is kept);
  * a folder run of WAV, MP3, MIDI, AVI, MPEG-1 and a Video-CD .dat plays
    entry by entry, each heard at its own pitch in the sink's recording, and
    ends with "終了";
  * the video window takes the clips' natural sizes, and twice those with "2";
  * a damaged file brings the fixed message;
  * closing the main window ends the program with exit code 0;
  * sorvanta.exe and sorvanta_devices.dll carry their version information,
    the program its icon in every size and its manifest, read through the
    Windows calls (tests/wine/shell_probe.c); the program runs with the UTF-8
    code page and as Windows 10;
  * the installer, silent (/S): the files, the Start-menu shortcut and the
    uninstall entry in place; the installed program plays a folder, heard,
    and takes the media keys sent by another process (play/pause, next,
    previous, stop) while that process's window has the focus, and the
    taskbar's buttons (previous, pause/resume, next), whose state follows
    the window's run buttons; a key a third program holds is left to it
    without a message; after "終了" and after a stop another program can
    take the keys; the silent uninstaller leaves no file, shortcut or key,
    and a user's file alone.

Usage: wine_e2e.py STAGE WORK [SETUP PROBE]  (WINE names the wine64 loader,
WINEPREFIX the prefix)
"""

import getpass
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))

from driver import Player  # noqa: E402
import writers  # noqa: E402

PULSE = os.path.join(HERE, "..", "harness", "pulse-harness.sh")
ROOT = os.path.join(HERE, "..", "..")
STAGE = WORK = MEDIA = SETUP = PROBE = None
WINE = os.environ.get("WINE", "wine64")
# Wine starts slowly, the more so while the machine builds: generous waits.
TIMEOUT = 90

# name in the folder, pitch heard (Hz), natural picture size
ENTRIES = [
    ("1.wav", 440, None),
    ("2.mp3", 550, None),
    ("3.mid", 1047, None),
    ("4.avi", 660, (320, 240)),
    ("5.mpg", 770, (352, 288)),
    ("6.DAT", 880, (352, 262)),
]


class Server:
    """The X server wine-test.sh runs, shared by every player."""
    display = os.environ.get("DISPLAY")

    def stop(self):
        pass


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def write_midi(path, key=84):
    """About 1.5 s of one held note on a flute (a near-sine timbre), C6 by default."""
    events = [writers.vlq(0) + bytes([0xC0, 73]),
              writers.vlq(0) + bytes([0x90, key, 100]),
              writers.vlq(1440) + bytes([0x80, key, 64])]
    with open(path, "wb") as f:
        f.write(writers.smf(0, [writers.track(events)], division=480))


def make_media(out):
    tone = "sine=frequency={}:sample_rate=44100:duration=1.5".format
    pic = "testsrc=size={}:rate={}:duration=1.5".format
    ffmpeg("-f", "lavfi", "-i", tone(440), "-ac", "2", "-c:a", "pcm_s16le", f"{out}/1.wav")
    ffmpeg("-f", "lavfi", "-i", tone(550), "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", f"{out}/2.mp3")
    write_midi(f"{out}/3.mid")
    ffmpeg("-f", "lavfi", "-i", pic("320x240", 25), "-f", "lavfi", "-i", tone(660),
           "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", "-ac", "2", "-shortest", f"{out}/4.avi")
    ffmpeg("-f", "lavfi", "-i", pic("352x288", 25), "-f", "lavfi", "-i", tone(770),
           "-c:v", "mpeg1video", "-b:v", "1M", "-c:a", "mp2", "-b:a", "192k", "-ac", "2", "-f", "mpeg",
           f"{out}/5.mpg")
    ffmpeg("-f", "lavfi", "-i", pic("352x240", "30000/1001"), "-f", "lavfi", "-i", tone(880),
           "-target", "ntsc-vcd", "-aspect", "4:3", f"{out}/vcd.mpg")
    writers.write_cdxa(f"{out}/vcd.mpg", f"{out}/6.DAT")
    os.remove(f"{out}/vcd.mpg")


def pitches(path, hop=2048, size=4096, min_rms=0.01):
    """The pitches heard in a recording, in order: each run of at least three
    windows whose strongest frequency stays within 5 % counts once."""
    with wave.open(path) as w:
        rate = w.getframerate()
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float) / 32768
        data = data.reshape(-1, w.getnchannels()).mean(axis=1)
    window = numpy.hanning(size)
    found, current, count = [], None, 0
    for start in range(0, len(data) - size, hop):
        block = data[start:start + size]
        if numpy.sqrt(numpy.mean(block ** 2)) < min_rms:
            current, count = None, 0
            continue
        spectrum = numpy.abs(numpy.fft.rfft(block * window))
        f = numpy.argmax(spectrum[1:]) * rate / size + rate / size
        if current is not None and abs(f - current) <= 0.05 * current:
            count += 1
        else:
            current, count = f, 1
        if count == 3:
            found.append(round(current))
    return found


def pitch_order(heard, expected):
    """The expected pitches in the order heard (each matched within 5 %)."""
    order = []
    for f in heard:
        for e in expected:
            if abs(f - e) <= 0.05 * e and (not order or order[-1] != e):
                order.append(e)
    return order


def dismiss(p, timeout=TIMEOUT):
    """Closes the message box with its OK button. Without a window manager
    Wine gives no window the X input focus, so a key would reach nothing: a
    mouse user's click it is (the button sits at the box's lower right)."""
    box = p.wait_message_box(timeout=timeout)
    p.click_at(box, box.width - 50, box.height - 23)
    p.watch.wait_for(lambda: not (p.watch.windows.get(box.xid) and p.watch.windows[box.xid].mapped), timeout,
                     "the message box to close")


def make_folder(names):
    folder = tempfile.mkdtemp(prefix="sorvanta-wine-")
    for name in names:
        shutil.copy(os.path.join(MEDIA, name), os.path.join(folder, name))
    return folder


def client_env():
    env = dict(os.environ)
    with open(os.environ["PULSE_ENV_FILE"]) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key:
                env[key] = value
    return env


def start(folder, program=None):
    """The program (by default the gathered folder's) in `folder`. Its log on
    stderr (the code page, the hot keys) is on through the prefix's
    environment (wine-test.sh)."""
    env = client_env()
    return Player([WINE, program or os.path.join(STAGE, "sorvanta.exe")], folder, env=env, timeout=TIMEOUT,
                  server=Server(), platform=None)


def windows_path(path):
    """A Linux path as Wine's drive Z: shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def probe_output(code, stdout, stderr):
    text = stdout.decode("utf-8", "replace")
    found = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
    if code != 0:
        found["stderr"] = stderr.decode("utf-8", "replace")[-2000:]
    return code, found


def probe(*args):
    """Runs tests/wine/shell_probe.c's commands; (exit code, {key: value})."""
    done = subprocess.run([WINE, PROBE, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=client_env(), timeout=TIMEOUT)
    return probe_output(done.returncode, done.stdout, done.stderr)


class ReadyProbe:
    """shell_probe.c started ahead, held at its "ready" command until go():
    a timed series of commands then starts when the player is where it
    expects, not a Wine start-up later."""

    def __init__(self, *args):
        self.process = subprocess.Popen([WINE, PROBE, "ready", *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=client_env())
        self.first = self.process.stdout.readline()

    def go(self):
        """Lets it go on; (exit code, {key: value}) as probe() gives them."""
        if self.first.strip() != b"ready=1":
            self.process.kill()
            stdout, stderr = self.process.communicate()
            return probe_output(self.process.returncode or 1, self.first + stdout, stderr)
        stdout, stderr = self.process.communicate(b"go\n", timeout=TIMEOUT)
        return probe_output(self.process.returncode, stdout, stderr)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


def read_stderr(p):
    return os.pread(p.stderr.fileno(), 1 << 20, 0).decode("utf-8", "replace")


def wait_for_log(p, pattern, count=1, timeout=TIMEOUT):
    """Waits until the program's stderr holds `count` lines matching `pattern`
    (the log is a file: it is read again as the X events come in)."""
    found = []

    def enough():
        found[:] = re.findall(pattern, read_stderr(p), re.M)
        return len(found) >= count
    p.watch.wait_for(enough, timeout, f"{count} log lines {pattern!r}")
    return found


def labels(path, expected, hop=441, size=2048, min_rms=0.01):
    """The expected pitch heard in each 10 ms step of a recording (within 3 %),
    None where the step is quiet or another sound plays. Whether a step
    sounds is read from its own 10 ms, its pitch from the block around it,
    so a tone's stretch is as long as the tone."""
    with wave.open(path) as w:
        rate = w.getframerate()
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float) / 32768
        data = data.reshape(-1, w.getnchannels()).mean(axis=1)
    window = numpy.hanning(size)
    out = []
    for start in range(0, len(data) - size, hop):
        block = data[start:start + size]
        middle = block[(size - hop) // 2:(size + hop) // 2]
        label = None
        if numpy.sqrt(numpy.mean(middle ** 2)) >= min_rms:
            spectrum = numpy.abs(numpy.fft.rfft(block * window))
            f = (numpy.argmax(spectrum[1:]) + 1) * rate / size
            label = next((e for e in expected if abs(f - e) <= 0.03 * e), None)
        out.append(label)
    return out, hop / rate


def stretches(steps, step, bridge=0.3):
    """(pitch, start s, length s) of each stretch of one pitch, quiet left
    out. A stretch goes on over a gap shorter than `bridge` (Wine's sound
    path drops out for a few ms when the machine is busy) and its length
    counts only the time it sounds."""
    out = []
    for i, label in enumerate(steps):
        if label is None:
            continue
        at = i * step
        if out and out[-1][0] == label and at - out[-1][3] <= bridge:
            out[-1][2] += step
            out[-1][3] = at + step
        else:
            out.append([label, at, step, at + step])
    return [(label, start, length) for label, start, length, _ in out]


def thumbnail_states(p):
    """What the program gave the taskbar's buttons, in order, repeats left
    out (the log of WindowsShell)."""
    states = []
    for state in re.findall(r"thumbnail buttons: (.*?)\s*$", read_stderr(p), re.M):
        if not states or states[-1] != state:
            states.append(state)
    return states


class UnderWine(unittest.TestCase):
    def test_a_folder_run_is_heard_entry_by_entry_and_shown_at_both_sizes(self):
        folder = make_folder([name for name, _, _ in ENTRIES])
        state = os.path.join(WORK, "pulse")
        recording = os.path.join(WORK, "folder-run.wav")
        try:
            for zoom in (1, 2):
                subprocess.run(["sh", PULSE, "record", state, recording], check=True)
                with start(folder) as p:
                    if zoom == 2:
                        p.click("ComboBox1", button=5)
                        p.watch.pump(0.5)
                    p.click("Button4")
                    dismiss(p, timeout=120)  # "終了"
                    if zoom == 1:  # the window as the run left it, painted by now
                        subprocess.run(["import", "-display", Server.display, "-window", "root",
                                        os.path.join(WORK, "wine-main-window.png")], check=False)
                    states = {(w, h) for what, _, w, h in p.video_log() if what != "unmap"}
                    for name, _, size in ENTRIES:
                        if size is not None:
                            self.assertIn((size[0] * zoom, size[1] * zoom), states, (name, zoom))
                    self.assertEqual(p.close(), 0)
                subprocess.run(["sh", PULSE, "stop-record", state], check=True)
                expected = [hz for _, hz, _ in ENTRIES]
                heard = pitches(recording)
                self.assertEqual(pitch_order(heard, expected), expected, heard)
        finally:
            subprocess.run(["sh", PULSE, "stop-record", state], check=False)
            shutil.rmtree(folder, ignore_errors=True)

    def test_a_damaged_file_gets_the_message(self):
        folder = make_folder([])
        with open(os.path.join(folder, "1.mp3"), "wb") as f:
            f.write(os.urandom(4096))
        try:
            with start(folder) as p:
                p.click("Button4")
                dismiss(p)
                self.assertIsNone(p.video_window())
                self.assertEqual(p.close(), 0)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def tone_wav(path, parts):
    """A WAV of (Hz, seconds) parts one after the other."""
    filters = ";".join(f"sine=frequency={hz}:sample_rate=44100:duration={sec}[t{i}]"
                       for i, (hz, sec) in enumerate(parts))
    inputs = "".join(f"[t{i}]" for i in range(len(parts)))
    ffmpeg("-filter_complex", f"{filters};{inputs}concat=n={len(parts)}:v=0:a=1", "-ac", "2",
           "-c:a", "pcm_s16le", path)


def registry_values(key):
    """The values of an HKCU key as `reg query` lists them; None without it."""
    done = subprocess.run([WINE, "reg", "query", key], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          env=client_env(), timeout=TIMEOUT)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        m = re.match(r"\s+(\S+)\s+(REG_\w+)\s+(.*?)\s*$", line)
        if m:
            values[m.group(1)] = m.group(3)
    return values


UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\sorvanta"
MEDIA_KEYS = ("playpause", "next", "previous", "stop")


class Installed(unittest.TestCase):
    """The program as the installer leaves it, in the test's Wine prefix."""

    def setUp(self):
        if not SETUP:
            self.skipTest("no installer given")
        user = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", getpass.getuser())
        self.install_dir = os.path.join(user, "AppData", "Local", "Programs", "sorvanta")
        self.windows_install_dir = rf"C:\users\{getpass.getuser()}\AppData\Local\Programs\sorvanta"
        self.shortcut = os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                     "Programs", "sorvanta.lnk")
        # What an interrupted earlier run may have left.
        shutil.rmtree(self.install_dir, ignore_errors=True)
        if os.path.exists(self.shortcut):
            os.remove(self.shortcut)
        subprocess.run([WINE, "reg", "delete", UNINSTALL_KEY, "/f"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=client_env(), timeout=TIMEOUT)

    def test_the_program_and_its_plugin_carry_icon_version_and_manifest(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            version = re.search(r"project\(sorvanta VERSION ([0-9.]+)", f.read())[1]
        with open(os.path.join(STAGE, "licenses", "sorvanta", "copyright")) as f:
            holder = re.search(r"^Copyright: (.*)$", f.read(), re.M)[1]
        for name, description in (("sorvanta.exe", "sorvanta media player"),
                                  ("sorvanta_devices.dll", "sorvanta media devices")):
            with self.subTest(name):
                code, info = probe("resources", windows_path(os.path.join(STAGE, name)))
                self.assertEqual(code, 0, info)
                self.assertEqual(info["ProductName"], "sorvanta")
                self.assertEqual(info["FileDescription"], description)
                self.assertEqual(info["OriginalFilename"], name)
                self.assertEqual(info["FileVersion"], version)
                self.assertEqual(info["ProductVersion"], version)
                self.assertEqual(info["FixedVersion"], version + ".0")
                self.assertIn(holder, info["LegalCopyright"])
                if name == "sorvanta.exe":
                    self.assertEqual(info["icons"], "1")
                    self.assertEqual(info["icon_sizes"], "16,20,24,32,40,48,64,128,256")
                    manifest = info["manifest"]
                    for part in ('<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>',
                                 ">UTF-8</activeCodePage>", ">true</longPathAware>", 'level="asInvoker"'):
                        self.assertIn(part, manifest)
                    # Left to Qt, which sets it itself.
                    self.assertNotIn("dpiAware", manifest)
                else:
                    self.assertEqual(info["icons"], "0")
                    self.assertEqual(info["manifest"], "")

    def installed_files(self):
        return sorted(os.path.relpath(os.path.join(root, name), self.install_dir)
                      for root, _, names in os.walk(self.install_dir) for name in names)

    def install_older_version(self):
        """Installs a version 0.0.1 made by the same script from a small folder
        with a file the present version lacks."""
        older = os.path.join(WORK, "older")
        shutil.rmtree(older, ignore_errors=True)
        os.makedirs(os.path.join(older, "stage", "platforms"))
        shutil.copy(os.path.join(STAGE, "sorvanta.exe"), os.path.join(older, "stage"))
        with open(os.path.join(older, "stage", "platforms", "dropped.dll"), "wb") as f:
            f.write(b"an older version's plugin")
        with open(os.path.join(older, "defines.nsh"), "w") as f:
            f.write('!define VERSION "0.0.1"\n!define PUBLISHER "sorvanta developers"\n!define COPYRIGHT "old"\n')
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "windows", "installer-files.py"),
                        os.path.join(older, "stage"), os.path.join(older, "files.nsh")], check=True)
        setup = os.path.join(older, "sorvanta-0.0.1-setup.exe")
        subprocess.run(["makensis", "-V1", "-INPUTCHARSET", "UTF8", f"-DDEFINES={older}/defines.nsh",
                        f"-DFILES={older}/files.nsh", f"-DLICENSE={STAGE}/licenses/sorvanta/copyright",
                        f"-DICON={ROOT}/resources/sorvanta-windows.ico", f"-DOUTFILE={setup}",
                        os.path.join(ROOT, "packaging", "windows", "sorvanta.nsi")], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([WINE, setup, "/S"], env=client_env(), timeout=TIMEOUT, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(registry_values(UNINSTALL_KEY)["DisplayVersion"], "0.0.1")
        self.assertIn(os.path.join("platforms", "dropped.dll"), self.installed_files())

    def test_the_installer_installs_plays_and_uninstalls_silently(self):
        self.assertIsNone(registry_values(UNINSTALL_KEY))
        # Installed over an older version, which it replaces whole.
        self.install_older_version()
        started = time.monotonic()
        done = subprocess.run([WINE, SETUP, "/S"], env=client_env(), timeout=300,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print(f"\ninstalled with /S in {time.monotonic() - started:.1f} s "
              f"({os.path.getsize(SETUP) / 2**20:.1f} MiB installer)", file=sys.stderr)
        self.assertEqual(done.returncode, 0)

        staged = sorted(os.path.relpath(os.path.join(root, name), STAGE)
                        for root, _, names in os.walk(STAGE) for name in names)
        self.assertEqual(self.installed_files(), sorted(staged + ["uninstall.exe"]))
        for name in ("sorvanta.exe", "licenses/sorvanta/copyright", "default-GM.sf2"):
            with open(os.path.join(STAGE, name), "rb") as a, open(os.path.join(self.install_dir, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

        code, link = probe("link", windows_path(self.shortcut))
        self.assertEqual(code, 0, link)
        self.assertEqual(link["target"].lower(), (self.windows_install_dir + r"\sorvanta.exe").lower())

        values = registry_values(UNINSTALL_KEY)
        version = os.path.basename(SETUP).split("-")[1]
        exe = self.windows_install_dir + r"\sorvanta.exe"
        uninstaller = self.windows_install_dir + r"\uninstall.exe"
        size_kb = sum(os.path.getsize(os.path.join(STAGE, n)) for n in staged)
        expected = {
            "DisplayName": "sorvanta",
            "DisplayIcon": f'"{exe}",0',
            "DisplayVersion": version,
            "Publisher": "sorvanta developers",
            "InstallLocation": self.windows_install_dir,
            "UninstallString": f'"{uninstaller}"',
            "QuietUninstallString": f'"{uninstaller}" /S',
            "EstimatedSize": hex((size_kb + 1023) // 1024),
            "NoModify": "0x1",
            "NoRepair": "0x1",
        }
        self.assertEqual({k: values.get(k) for k in expected}, expected)

        self.media_keys_and_taskbar(os.path.join(self.install_dir, "sorvanta.exe"))

        # A file of the user's in the program's folder stays; everything the
        # installer put there goes. The uninstaller copies itself away and
        # returns at once: its work is over when the key is gone.
        mine = os.path.join(self.install_dir, "my notes.txt")
        with open(mine, "w") as f:
            f.write("mine")
        uninstaller, arguments = re.fullmatch(r'"([^"]+)" (.*)', values["QuietUninstallString"]).groups()
        self.assertEqual(subprocess.run([WINE, uninstaller, *arguments.split()], env=client_env(), timeout=TIMEOUT,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode, 0)
        deadline = time.monotonic() + TIMEOUT
        while registry_values(UNINSTALL_KEY) is not None or self.installed_files() != ["my notes.txt"]:
            self.assertLess(time.monotonic(), deadline, self.installed_files()[:5])
            time.sleep(0.1)
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertEqual(os.listdir(self.install_dir), ["my notes.txt"])
        shutil.rmtree(self.install_dir)

    def media_keys_and_taskbar(self, program):
        """Two folder runs. 1.wav is 440 Hz for 2.5 s, then 495 Hz for 1.5 s;
        2.wav 660 Hz for 2 s; 3.wav 880 Hz for 1.5 s. Another process, its own
        window in front, sends the media keys; the taskbar's buttons are
        posted (Wine has no taskbar to click).

        The first run: a third program holds the stop key, so the run takes
        the other three. The play/pause key pauses 1.wav in its first tone
        and resumes it; the next key skips its second tone; the taskbar's
        pause/resume button pauses 2.wav and resumes it, and its next button
        skips to 3.wav; the previous key goes back to 2.wav, heard whole
        from its start; 3.wav whole, then "終了". The second run takes all
        four keys: the taskbar's next button skips to 2.wav, its previous
        button goes back to 1.wav, and the stop key stops the run there,
        without "終了". The taskbar's buttons follow the window's run buttons
        throughout (the program logs what it gives the taskbar)."""
        folder = tempfile.mkdtemp(prefix="sorvanta-keys-")
        tone_wav(os.path.join(folder, "1.wav"), [(440, 2.5), (495, 1.5)])
        tone_wav(os.path.join(folder, "2.wav"), [(660, 2.0)])
        tone_wav(os.path.join(folder, "3.wav"), [(880, 1.5)])
        state = os.path.join(WORK, "pulse")
        recording = os.path.join(WORK, "media-keys.wav")
        held = r"^.*media key \S+ held"
        given_back = r"^.*media key \S+ given back"
        try:
            subprocess.run(["sh", PULSE, "record", state, recording], check=True)
            with start(folder, program=program) as p:
                self.assertRegex(wait_for_log(p, r"ANSI code page \d+, Windows [\d.]+")[0],
                                 r"ANSI code page 65001, Windows 10\.0")
                # Idle: the keys are another program's to take.
                self.assertEqual(probe("free")[0], 0)
                # Started now, let go once the run holds its keys.
                keys = ReadyProbe("wait", "800", "press", "playpause", "wait", "800", "press", "playpause",
                                  "wait", "2000", "press", "next", "wait", "500", "thumb", "2", "wait", "700",
                                  "thumb", "2", "wait", "500", "thumb", "3", "wait", "400", "press", "previous")
                try:
                    # Another program holds stop: the run takes the other
                    # three, and says nothing of it.
                    holder = subprocess.Popen([WINE, PROBE, "hold", "stop", "wait", str(TIMEOUT * 1000)],
                                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=client_env())
                    try:
                        self.assertEqual(holder.stdout.readline().strip(), b"holding=stop")
                        p.click("Button4")
                        taken = wait_for_log(p, r"^.*media key \S+ (?:held|left to another program).*$", count=4)
                        self.assertEqual(sorted(re.search(r"media key (\S+) (\w+)", t).groups() for t in taken),
                                         [("next", "held"), ("play/pause", "held"), ("previous", "held"),
                                          ("stop", "left")], taken)
                        self.assertEqual(p.message_boxes(), [])
                    finally:
                        holder.kill()
                        holder.wait()
                        holder.stdout.close()
                    code, out = keys.go()
                finally:
                    keys.close()
                self.assertEqual(code, 0, out)
                self.assertEqual(out["foreground"], "probe")
                dismiss(p, timeout=120)  # "終了"
                wait_for_log(p, given_back, count=3)
                self.assertEqual(thumbnail_states(p), [
                    "previous on, pause on, next on",       # 2.wav plays
                    "previous on, resume on, next on",      # paused by the taskbar
                    "previous on, pause on, next on",       # resumed; 3.wav, 2.wav, 3.wav
                    "previous on, pause off, next on",      # under "終了": nothing plays
                    "previous off, pause off, next off",    # idle
                ])
                code, out = probe("free")
                self.assertEqual(code, 0, out)

                p.click("Button4")
                wait_for_log(p, held, count=3 + 4)
                code, out = probe("wait", "300", "thumb", "3", "wait", "500", "thumb", "1", "wait", "500",
                                  "press", "stop")
                self.assertEqual(code, 0, out)
                self.assertEqual(out["foreground"], "probe")
                wait_for_log(p, given_back, count=3 + 4)
                self.assertEqual(thumbnail_states(p)[5:], [
                    "previous on, pause on, next on",
                    "previous off, pause off, next off",    # stopped
                ])
                self.assertEqual(p.message_boxes(), [])
                self.assertEqual(p.close(), 0)
            subprocess.run(["sh", PULSE, "stop-record", state], check=True)
        finally:
            subprocess.run(["sh", PULSE, "stop-record", state], check=False)
            shutil.rmtree(folder, ignore_errors=True)
        steps, step = labels(recording, [440, 495, 660, 880])
        heard = [s for s in stretches(steps, step) if s[2] >= 0.1]
        summary = [(hz, round(at, 2), round(length, 2)) for hz, at, length in heard]
        self.assertEqual([hz for hz, _, _ in heard], [440, 440, 495, 660, 660, 880, 660, 880, 440, 660, 440], summary)
        ((_, a0, l0), (_, a1, l1), (_, _, l495), (_, b0, m0), (_, b1, m1), (_, _, l880a), (_, _, l660),
         (_, _, l880), (_, _, r440), (_, _, r660), (_, _, r440b)) = heard
        # The pause is silent for most of its 0.8 s, and the resume goes on
        # from where it held: the two halves of the 440 Hz tone make 2.5 s.
        self.assertGreater(a1 - (a0 + l0), 0.5, summary)
        self.assertAlmostEqual(l0 + l1, 2.5, delta=0.15, msg=summary)
        # The next key cut the 495 Hz tone short.
        self.assertLess(l495, 1.3, summary)
        # The taskbar's pause held 2.wav for most of its 0.7 s, and its next
        # cut it short; the previous key cut 3.wav short and 2.wav was heard
        # again whole, then 3.wav.
        self.assertGreater(b1 - (b0 + m0), 0.4, summary)
        self.assertLess(m0 + m1, 1.6, summary)
        self.assertLess(l880a, 1.1, summary)
        self.assertAlmostEqual(l660, 2.0, delta=0.15, msg=summary)
        self.assertAlmostEqual(l880, 1.5, delta=0.15, msg=summary)
        # The second run: the taskbar's next, then its previous back to 1.wav
        # from its start, which the stop key ended (2.5 s of 440 Hz untold).
        self.assertLess(r440, 2.0, summary)
        self.assertLess(r660, 1.5, summary)
        self.assertLess(r440b, 1.5, summary)

if __name__ == "__main__":
    STAGE, WORK = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 4:
        SETUP, PROBE = sys.argv[3], sys.argv[4]
    MEDIA = os.path.join(WORK, "program-media")
    os.makedirs(MEDIA, exist_ok=True)
    make_media(MEDIA)
    unittest.main(argv=sys.argv[:1], verbosity=2)
