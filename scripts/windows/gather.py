#!/usr/bin/env python3
"""Gathers a Windows program and everything it loads into one folder.

    gather.py --out DIR --search DIR [--search DIR...] [--plugin SUBDIR=FILE...] FILE...

Each FILE is copied into DIR, each plugin into DIR/SUBDIR. Then every DLL that
any of them imports, read from their PE import tables with objdump and
followed recursively, is looked for in the --search folders, in order, and
copied beside the program. A DLL that none of them holds belongs to Windows
itself (kernel32, user32, the api-ms-win-* sets); those are listed, not
copied. Prints what was copied and what was left to the system.
"""
import argparse
import os
import shutil
import subprocess
import sys

OBJDUMP = os.environ.get("OBJDUMP", "x86_64-w64-mingw32-objdump")


def imports(path):
    out = subprocess.run([OBJDUMP, "-p", path], check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("DLL Name:"):
            names.append(line.split(":", 1)[1].strip())
    return names


def find(name, search):
    lower = name.lower()
    for folder in search:
        try:
            entries = os.listdir(folder)
        except OSError:
            continue
        for entry in entries:
            if entry.lower() == lower:
                return os.path.join(folder, entry)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--search", action="append", default=[])
    parser.add_argument("--plugin", action="append", default=[], help="SUBDIR=FILE")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    todo = []
    for f in args.files:
        dest = os.path.join(args.out, os.path.basename(f))
        shutil.copy2(f, dest)
        todo.append(dest)
    for plugin in args.plugin:
        sub, _, f = plugin.partition("=")
        os.makedirs(os.path.join(args.out, sub), exist_ok=True)
        dest = os.path.join(args.out, sub, os.path.basename(f))
        shutil.copy2(f, dest)
        todo.append(dest)

    seen = {os.path.basename(t).lower() for t in todo}
    copied, system = [], set()
    while todo:
        current = todo.pop()
        for name in imports(current):
            key = name.lower()
            if key in seen:
                continue
            seen.add(key)
            found = find(name, args.search)
            if found is None:
                system.add(name)
                continue
            dest = os.path.join(args.out, name)
            shutil.copy2(found, dest)
            copied.append((name, found))
            todo.append(dest)

    for name, found in sorted(copied, key=lambda c: c[0].lower()):
        print(f"copied  {name:32} from {found}")
    print("system  " + " ".join(sorted(system, key=str.lower)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
