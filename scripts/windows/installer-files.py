#!/usr/bin/env python3
"""Writes the installer's file list (an NSIS include) for a gathered folder:
the macro InstallFiles puts every file of the folder into $INSTDIR, the
macro UninstallFiles deletes exactly those files and then the folders they
were in, deepest first, each only when it is left empty; so the uninstaller
removes what the installer put there and nothing a user added. Also defines
SIZE_KB, the folder's size for the uninstall entry.

  scripts/windows/installer-files.py STAGE OUT.nsh
"""

import os
import sys


def nsis_path(relative):
    return relative.replace("/", "\\")


def main():
    stage, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    files, folders, size = [], set(), 0
    for root, dirs, names in os.walk(stage):
        dirs.sort()
        rel_root = os.path.relpath(root, stage)
        rel_root = "" if rel_root == "." else rel_root
        if rel_root:
            folders.add(rel_root)
        for name in sorted(names):
            path = os.path.join(root, name)
            size += os.path.getsize(path)
            files.append((rel_root, name, path))
    lines = [f"; Written by installer-files.py from {os.path.basename(stage)}; do not edit.",
             f"!define SIZE_KB {(size + 1023) // 1024}", "", "!macro InstallFiles"]
    current = None
    for rel_root, name, path in files:
        if rel_root != current:
            target = "$INSTDIR" + ("\\" + nsis_path(rel_root) if rel_root else "")
            lines.append(f'  SetOutPath "{target}"')
            current = rel_root
        lines.append(f'  File "{path}"')
    lines += ['  SetOutPath "$INSTDIR"', "!macroend", "", "!macro UninstallFiles"]
    for rel_root, name, _ in files:
        rel = nsis_path(os.path.join(rel_root, name))
        lines.append(f'  Delete "$INSTDIR\\{rel}"')
    for folder in sorted(folders, key=lambda f: (-f.count("/"), f)):
        lines.append(f'  RMDir "$INSTDIR\\{nsis_path(folder)}"')
    lines += ["!macroend", ""]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
