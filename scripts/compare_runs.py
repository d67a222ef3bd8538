#!/usr/bin/env python3
"""What scripts/windows-smoke-test.sh compares between a run of the Linux build and a run of
the Windows build on the same tree:

  compare_runs.py normalise FILE PARENT OUTPUT
      FILE (a manifest or a log) with the folders PARENT and OUTPUT written as <parent> and
      <output>, Windows' separators as /, line ends as LF; times of day, run ids and
      durations left out, and so are the copy-progress lines (how many depends on timing).
  compare_runs.py copied FOLDER
      relative path, size, modification second and MD5 of each file a run copied into
      FOLDER (its run record and manifest aside), sorted. Paths are in lower case: Windows
      puts "D01/a.png" into the folder "d01" when that is there already, and the generated
      trees have such pairs of folders, which only Linux can hold side by side.
"""
import hashlib
import os
import re
import sys


def normalise(path: str, parent: str, output: str) -> None:
    with open(path, encoding="utf-8", newline="") as file:
        text = file.read()
    text = text.replace(parent, "<parent>").replace(output, "<output>")
    for line in text.split("\n"):
        line = line.rstrip("\r").replace("\\", "/")
        line = re.sub(r"^\[\d\d:\d\d:\d\d\] ", "", line)
        line = re.sub(r"\d{8}_\d{6}", "<run>", line)
        line = re.sub(r"[0-9]+(\.[0-9]+)?s）", "<s>）", line)
        if not line.startswith("拷贝进度："):
            print(line)


def copied(folder: str) -> None:
    lines = []
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(top, name)
            rel = os.path.relpath(path, folder).replace(os.sep, "/")
            if rel.startswith(".inc_state/") or rel.startswith("增量清单_"):
                continue
            with open(path, "rb") as file:
                digest = hashlib.md5(file.read()).hexdigest()
            status = os.stat(path)
            lines.append(f"{rel.lower()} {status.st_size} {int(status.st_mtime)} {digest}")
    print("\n".join(sorted(lines)))


COMMANDS = {"normalise": (normalise, 3), "copied": (copied, 1)}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS \
            or len(sys.argv) - 2 != COMMANDS[sys.argv[1]][1]:
        sys.exit(__doc__)
    COMMANDS[sys.argv[1]][0](*sys.argv[2:])
