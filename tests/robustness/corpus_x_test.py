"""The real program runs a folder of hostile files (make-corpus.py) in its own
X server, driven only through X: clicks, keys, window events.

From X the test cannot read texts or enabled states, so it proves what it can
prove honestly:
  * the program never dies (its process is alive after every step and exits
    with 0 when closed at the end);
  * its window thread is never kept from its events for longer than the open
    bound (every half second a _NET_WM_PING to the main window must come back;
    the longest round trip is reported and must stay under 12 s);
  * which entry the run is on, from the files the program opens (inotify on
    the folder): a "play" entry of the manifest is never followed by a halt on
    it, a "fail" entry always is, and the decoy that every disguised playlist
    points at is never opened;
  * after each message box: a click on the folder run's next glyph brings up
    the not-open error exactly when the run is halted (documented); a halted
    run is stopped with Button4, the entries done so far are moved out of the
    folder, the folder is opened again (through its parent, two double
    clicks) and the run started again;
  * an entry that plays for hours is skipped with next; any other play ends
    by itself;
  * a listed entry replaced by a FIFO, then by a directory, is refused with
    a message each time it is started, and the refusals leave no descriptor
    open: the program's count (/proc/PID/fd) at the end is at most a few
    above the count after the first round (libraries may open one or two
    more on first use);
  * afterwards a folder of good files plays to "終了" without a halt.

Usage: scripts/with-driver.sh tests/robustness/corpus_x_test.py [--full] SORVANTA_BINARY
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from driver import FileWatch, Player

HERE = os.path.dirname(os.path.abspath(__file__))

BINARY = None
FULL = False
VERBOSE = bool(os.environ.get("SORVANTA_VERBOSE"))
MASK = (".mp3", ".wav", ".mid", ".avi", ".mpg", ".mpeg", ".dat")
END_BOUND = 16.0    # any play but the hours-long ones ends by itself within this
LONG_SKIP = 1.0     # hours-long plays are skipped after this
STALL_BOUND = 12.0  # the open bound (10 s) with room for a loaded machine
SPECIAL_STARTS = 10  # starts of an entry that became a FIFO, and as many for a directory
FD_SLACK = 3        # descriptors libraries may still open after the first round


def listable(directory):
    """The names the file list shows: visible regular files under the mask."""
    names = []
    for name in os.listdir(os.fsencode(directory)):
        if name.startswith(b"."):
            continue
        try:
            st = os.stat(os.path.join(os.fsencode(directory), name))
        except OSError:
            continue
        if (st.st_mode & 0o170000) == 0o100000 and os.fsdecode(name).lower().endswith(MASK):
            names.append(name)
    return names


class CorpusFolderRun(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="sorvanta-xcorpus-", dir="/tmp")
        args = [sys.executable, os.path.join(HERE, "make-corpus.py"), self.base]
        if not FULL:
            args.insert(2, "--small")
        subprocess.run(args, check=True)
        with open(os.path.join(self.base, "manifest.json")) as f:
            manifest = json.load(f)
        self.corpus = manifest["corpus"]
        self.expect = {bytes.fromhex(r["name_hex"]): r["expect"] for r in manifest["files"]}
        self.done = os.path.join(self.base, "done")
        os.mkdir(self.done)
        self.decoy_watch = FileWatch(os.path.dirname(manifest["decoy"]))
        self.good = manifest["good"]
        # Rows of the directory list: the root, each ancestor, the folder.
        self.depth = len([p for p in os.path.realpath(self.corpus).split("/") if p])
        # Links in the folder to files in the folder: the target is what opens.
        self.links = {}
        for name in os.listdir(os.fsencode(self.corpus)):
            path = os.path.join(os.fsencode(self.corpus), name)
            if os.path.islink(path) and b"/" not in os.readlink(path):
                self.links[os.readlink(path)] = name

    def tearDown(self):
        self.decoy_watch.close()
        for root, dirs, _ in os.walk(self.base):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.base, ignore_errors=True)

    def reopen_folder(self, p):
        # Opening the current folder again does nothing: go through its parent.
        p.open_directory_row(self.depth - 1)
        p.wait(0.2)
        p.open_directory_row(self.depth)
        p.wait(0.2)

    def entry_of(self, name):
        """The listed name a file opened in the folder belongs to (links open their target)."""
        return self.links.get(name, name)

    def follow(self, p, watch, opened):
        """Follows a started run until a message box is up."""
        current, since, last_ping, skipped = None, time.monotonic(), 0.0, set()
        while True:
            for name in map(self.entry_of, watch.poll()):
                if name not in opened:
                    opened.append(name)
                if name != current:
                    current, since = name, time.monotonic()
            if p.box_up():
                return
            self.assertTrue(p.alive(), "the program died")
            now = time.monotonic()
            if now - last_ping > 0.5:
                latency = p.ping(STALL_BOUND)
                self.assertIsNotNone(latency, "the main window stopped answering")
                last_ping = time.monotonic()
            played = time.monotonic() - since
            if current is not None and current not in skipped:
                is_long = self.expect.get(current) == "long"
                if played > (LONG_SKIP if is_long else END_BOUND):
                    self.assertTrue(is_long, f"{current!r} still playing after {played:.1f} s")
                    skipped.add(current)
                    p.clear_video_window()
                    p.click("BitBtn3")
            p.watch.pump(0.05)

    def halted(self, p):
        """After a message box: True when the folder run is halted on an entry."""
        p.clear_video_window()
        if VERBOSE:
            print("   before probe:", p.watch.mapped(), flush=True)
        p.click("BitBtn3")
        if p.wait_box(1.5):
            if VERBOSE:
                box = p.message_boxes()[0]
                print(f"  probe box {box.width}x{box.height}", flush=True)
            p.dismiss()  # the not-open error: documented for a halted run
            return True
        return False

    def refuse_special_entry(self, p):
        """Lists an entry, then replaces it by a FIFO and later by a
        directory: every start of the run is refused at that entry with a
        message box, and nothing is played."""
        path = os.path.join(self.corpus, "swapped.wav")
        shutil.copy(os.path.join(self.good, "tone.wav"), path)
        self.reopen_folder(p)
        os.remove(path)
        for make in (os.mkfifo, os.mkdir):
            make(path)
            for _ in range(SPECIAL_STARTS):
                p.click("Button4")
                self.assertTrue(p.wait_box(STALL_BOUND), f"no message for a {make.__name__[2:]} entry")
                p.dismiss()
                self.assertTrue(p.alive())
            if make is os.mkfifo:
                os.remove(path)
            else:
                os.rmdir(path)

    def test_folder_run_over_the_hostile_corpus(self):
        watch = FileWatch(self.corpus)
        outcomes = {}
        with Player(BINARY, self.corpus) as p:
            boxes = 0
            for round_ in range(1000):
                remaining = listable(self.corpus)
                if not remaining:
                    break
                if round_ > 0:
                    self.reopen_folder(p)
                watch.poll()
                opened = []
                p.click("Button4")
                self.follow(p, watch, opened)
                box = p.message_boxes()[0]
                if VERBOSE:
                    print(f"  box {box.width}x{box.height}", flush=True)
                p.dismiss()
                boxes += 1
                halted = self.halted(p)
                if VERBOSE:
                    print(f"round {round_}: {len(remaining)} listed, opened {opened}, halted {halted}", flush=True)
                    print("   windows:", p.watch.mapped(), flush=True)
                self.assertTrue(opened, "a box came before any file was opened")
                if halted:
                    p.click("Button4")  # stop
                    if VERBOSE:
                        p.wait(0.3)
                        print("   after stop, halted again?", self.halted(p), flush=True)
                    for name in opened[:-1]:
                        outcomes[name] = "played"
                    outcomes[opened[-1]] = "refused"
                elif len(opened) == 1 and len(remaining) > 1:
                    outcomes[opened[0]] = "refused"  # at entry 0: the run never started
                else:
                    # "終了" (or a one-entry list: played, or refused at the start).
                    for name in opened:
                        outcomes[name] = "played" if len(remaining) > 1 else "played or refused"
                for name in opened:
                    os.rename(os.path.join(os.fsencode(self.corpus), name), os.path.join(os.fsencode(self.done), name))
                self.assertTrue(p.alive())
                if round_ == 0:
                    warm_fds = p.proc_stats()["fds"]

            played = sum(1 for o in outcomes.values() if o == "played")
            refused = sum(1 for o in outcomes.values() if o == "refused")
            print(f"\n{len(outcomes)} entries: {played} played, {refused} refused; {boxes} message boxes; "
                  f"longest ping {p.longest_ping * 1000:.0f} ms")
            for name, expect in self.expect.items():
                if expect == "unlisted":
                    self.assertNotIn(name, outcomes)
                    continue
                self.assertIn(name, outcomes, f"{name!r} was never opened")
                if expect in ("play", "long"):
                    self.assertNotEqual(outcomes[name], "refused", name)
                elif expect == "fail":
                    self.assertNotEqual(outcomes[name], "played", name)
            self.assertEqual(self.decoy_watch.poll(), [], "a disguised playlist reached the decoy")
            self.assertLess(p.longest_ping, STALL_BOUND)

            # Refused special files give back their descriptors.
            self.refuse_special_entry(p)
            end_fds = p.proc_stats()["fds"]
            print(f"open descriptors: {warm_fds} after the first round, {end_fds} after "
                  f"{2 * SPECIAL_STARTS} refused starts of a FIFO and a directory")
            self.assertLessEqual(end_fds, warm_fds + FD_SLACK, "refused entries left descriptors open")

            # Good files still play to the end.
            for source, name in (("tone.wav", "a.wav"), ("clip.avi", "b.avi"), ("song.mid", "c.mid")):
                shutil.copy(os.path.join(self.good, source), os.path.join(self.corpus, name))
            self.reopen_folder(p)
            p.click("Button4")
            self.assertTrue(p.wait_box(30), "the good folder never ended")
            p.dismiss()
            self.assertFalse(self.halted(p), "a good file was refused")
            self.assertEqual(p.close(), 0)
        watch.close()


if __name__ == "__main__":
    if "--full" in sys.argv:
        FULL = True
        sys.argv.remove("--full")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
