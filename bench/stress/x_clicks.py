"""Random clicks on every control of the REAL program in its own X server,
at up to 50 a second, while runs play.

From X the enabled states and captions cannot be read, so what is checked:
  * the program stays alive through every click;
  * its window thread keeps answering (a _NET_WM_PING every 50 clicks must
    come back within the open bound, 12 s with a margin);
  * message boxes come and can be dismissed (counted);
  * at the end the program is brought to a known state as a user would (wait
    until nothing moves, stop a halted run: next on a halted run gives the
    not-open error, documented), the one bad file is made good, and a clean
    folder run plays every entry (seen through the files it opens) to its
    message box without a halt; closing ends the program with status 0.
The same clicks with every control state checked after every step run in
the offscreen window test RandomClicks (tests/robustness).

Usage: scripts/with-driver.sh bench/stress/x_clicks.py SORVANTA_BINARY [--clicks N] [--seed N]
"""

import argparse
import os
import random
import shutil
import subprocess
import tempfile
import time

from driver import DIR_LIST, FILE_LIST, PLAYLIST, FileWatch, Player, layout

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..")

# Every button and the zoom selector; the browsing lists get clicks of their own.
CONTROLS = sorted(name for name in layout.GEOMETRY if name.startswith(("Button", "BitBtn", "ComboBox")))
STALL_BOUND = 12.0
LAST_DIR_ROW = [-1, 0.0]  # the directory row clicked last, and when


def make_folder(base):
    media = os.path.join(base, "media")
    subprocess.run(["sh", os.path.join(TOP, "tests", "fixtures", "make-media.sh"), media], check=True)
    folder = os.path.join(base, "A")
    os.mkdir(folder)
    for source, name in (("tone.wav", "1.wav"), ("clip.avi", "2.avi"), ("song.mid", "3.mid"),
                         ("clip.mpeg", "5.mpeg"), ("vcd.dat", "6.dat"), ("tone.mp3", "7.mp3")):
        shutil.copy(os.path.join(media, source), os.path.join(folder, name))
    with open(os.path.join(folder, "4-bad.mp3"), "wb") as f:
        f.write(os.urandom(2048))
    return media, folder


def random_click(p, rng):
    """One click somewhere a user could click; returns what it was."""
    r = rng.random()
    if r < 0.55:
        name = rng.choice(CONTROLS)
        if name == "ComboBox1" and rng.random() < 0.7:
            p.click(name, button=rng.choice((4, 5)))  # the wheel picks "1" or "2" without a popup
            return "ComboBox1 wheel"
        p.click(name)
        if name == "ComboBox1":
            p.key_combo("Escape")  # its popup closes again
        return name
    if r < 0.70:
        p.click_row(FILE_LIST, rng.randrange(7))
        return "file row"
    if r < 0.82:
        p.click_row(PLAYLIST, rng.randrange(15))
        return "playlist row"
    if r < 0.88:
        # A single click only selects a row; two on the same row in quick
        # succession would open that directory and leave the test folder.
        row = rng.randrange(6)
        if row == LAST_DIR_ROW[0] and time.monotonic() - LAST_DIR_ROW[1] < 0.8:
            row = (row + 1) % 6
        LAST_DIR_ROW[:] = [row, time.monotonic()]
        p.click_row(DIR_LIST, row)
        return "directory row"
    if r < 0.91:
        p.click("DriveComboBox1")          # the drive box opens its list...
        p.key_combo("Escape")              # ...and closes it unchanged
        return "drive box"
    video = p.video_window()
    if video is not None and video.mapped:
        p.click_at(video, rng.randrange(max(1, video.width)), rng.randrange(max(1, video.height)))
        return "picture"
    return "nothing"


def settle(p, watch, quiet=4.0, limit=180.0):
    """Dismisses boxes until no box and no opened file for `quiet` seconds."""
    boxes = 0
    deadline = time.monotonic() + limit
    last = time.monotonic()
    while time.monotonic() - last < quiet:
        if time.monotonic() > deadline:
            raise AssertionError("the program never came to rest")
        if watch.poll():
            last = time.monotonic()
        if p.box_up():
            p.dismiss()
            boxes += 1
            last = time.monotonic()
        p.watch.pump(0.05)
    return boxes


def halted_probe(p, glyph):
    p.clear_video_window()
    p.click(glyph)
    if p.wait_box(1.5):
        p.dismiss()
        return True
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--clicks", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=20261215)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    base = tempfile.mkdtemp(prefix="sorvanta-xclicks-", dir="/tmp")
    try:
        media, folder = make_folder(base)
        watch = FileWatch(folder)
        with Player(os.path.abspath(args.binary), folder) as p:
            start = p.proc_stats()
            boxes, kinds = 0, {}
            began = time.monotonic()
            for i in range(args.clicks):
                if p.box_up() and rng.random() < 0.5:
                    p.dismiss()
                    boxes += 1
                else:
                    what = random_click(p, rng)
                    kinds[what] = kinds.get(what, 0) + 1
                # At most 50 clicks a second.
                p.wait(0.02 + rng.random() * 0.03)
                watch.poll()
                assert p.alive(), f"the program died at click {i}"
                if i % 50 == 49:
                    latency = p.ping(STALL_BOUND)
                    assert latency is not None, f"the window stopped answering at click {i}"
            clicking = time.monotonic() - began
            boxes += settle(p, watch)
            stopped = []
            for glyph, own in (("BitBtn3", "Button4"), ("BitBtn1", "Button3")):
                if halted_probe(p, glyph):
                    p.click(own)
                    stopped.append(own)
            boxes += settle(p, watch, quiet=2.0)
            middle = p.proc_stats()

            # A clean run: every entry good now.
            shutil.copy(os.path.join(media, "tone.mp3"), os.path.join(folder, "4-bad.mp3"))
            watch.poll()
            watch.opened.clear()
            p.click("Button4")
            assert p.wait_box(120), "the clean run never ended"
            p.dismiss()
            assert not halted_probe(p, "BitBtn3"), "the clean run halted"
            watch.poll()
            entries = sorted(n for n in os.listdir(os.fsencode(folder)))
            missing = [n for n in entries if n not in watch.opened]
            assert not missing, f"the clean run skipped {missing}"
            end = p.proc_stats()
            print(f"{args.clicks} clicks in {clicking:.1f} s (seed {args.seed}): {kinds}")
            print(f"{boxes} message boxes dismissed; halted runs stopped at the end: {stopped or 'none'}")
            print(f"longest ping {p.longest_ping * 1000:.0f} ms; clean run played all {len(entries)} entries")
            print(f"memory {start['rss_kb'] // 1024} -> {middle['rss_kb'] // 1024} -> {end['rss_kb'] // 1024} MB, "
                  f"threads {start['threads']} -> {end['threads']}, fds {start['fds']} -> {end['fds']}")
            code = p.close()
            assert code == 0, f"exit status {code}"
        watch.close()
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
