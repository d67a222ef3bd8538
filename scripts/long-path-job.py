#!/usr/bin/env python3
"""A real job of quelvar-cli on a tree whose paths run past 400 characters, through folders
and files whose names only the extended form reaches on Windows ("2024.", "trip ",
"aux.jpg"), checked file by file: every new file copied with its bytes, the manifest in the
plain form of its paths, the sources untouched.

    scripts/long-path-job.py [--wine] CLI

CLI    the quelvar-cli program to run.
--wine CLI is the Windows program of the cross build, run from Linux through
       scripts/wine-run.sh; its paths are given through Wine's drive Z:.

Exits non-zero with a message on the first failure; the tree goes with it either way.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
# Folder names of the deep branch, each well past 60 characters, the Windows ones among them.
DEEP = ["照片" + "d" * 64, "2024.", "旅行 " + "t" * 64 + " ", "相册" + "a" * 64 + "..",
        "x" * 80, "y" * 80]
# The new files at the bottom of the branch: the names Explorer cannot open among them.
FILES = {"photo.jpg": b"jpg", "clip ": b"space", "aux.jpg": b"device name", "note.": b"dot"}
MANIFEST_PREFIX = "增量清单_"


def fail(message):
    print(f"long-path-job: FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def reachable(path):
    """`path` in a form the host's own calls take whatever its length and names."""
    if os.name == "nt":
        return "\\\\?\\" + os.path.abspath(path)
    return path


def write(path, content, seconds):
    os.makedirs(reachable(os.path.dirname(path)), exist_ok=True)
    with open(reachable(path), "wb") as out:
        out.write(content)
    os.utime(reachable(path), (seconds, seconds))


def files_below(folder):
    """Relative path (with "/") and bytes of every file below `folder`."""
    found = {}
    top = reachable(folder)
    for at, _, names in os.walk(top):
        for name in names:
            with open(os.path.join(at, name), "rb") as read:
                rel = os.path.relpath(os.path.join(at, name), top).replace(os.sep, "/")
                found[rel] = read.read()
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="quelvar-long-")
    try:
        tree = os.path.join(work, "tree")
        out = os.path.join(work, "out")
        deep = "/".join(DEEP)
        # The history: one file the new folder has as well, so not everything is new.
        write(os.path.join(tree, "old", "shared.jpg"), b"old", 1_700_000_000)
        write(os.path.join(tree, "new", "shared.jpg"), b"new", 1_700_100_000)
        for name, content in FILES.items():
            write(os.path.join(tree, "new", *DEEP, name), content, 1_700_100_000)
        os.utime(reachable(os.path.join(tree, "old")), (1_700_000_000, 1_700_000_000))
        os.utime(reachable(os.path.join(tree, "new")), (1_700_100_000, 1_700_100_000))
        longest = len(os.path.abspath(os.path.join(tree, "new", *DEEP, "photo.jpg")))
        if longest <= 400:
            fail(f"the deepest path has only {longest} characters")
        before = files_below(tree)

        if args.wine:
            to_cli = lambda path: "Z:" + os.path.abspath(path).replace("/", "\\")
            command = ["bash", str(ROOT / "scripts/wine-run.sh"), args.cli]
        else:
            to_cli = os.path.abspath
            command = [args.cli]
        command += ["--parent", to_cli(tree), "--output", to_cli(out),
                    "--mode", "latest_vs_history"]
        done = subprocess.run(command, capture_output=True, text=True, encoding="utf-8",
                              errors="replace", check=False)
        if done.returncode != 0:
            fail(f"quelvar-cli exited {done.returncode}:\n{done.stdout}{done.stderr}")

        if files_below(tree) != before:
            fail("the sources changed")
        copied = files_below(out)
        manifests = [rel for rel in copied if rel.startswith(MANIFEST_PREFIX)]
        if len(manifests) != 1:
            fail(f"want one manifest in the output folder, found {manifests}")
        manifest = copied[manifests[0]].decode("utf-8-sig")
        for name, content in FILES.items():
            rel = f"{deep}/{name}"
            held = [path for path, bytes_ in copied.items() if path.endswith(rel)]
            if len(held) != 1 or copied[held[0]] != content:
                fail(f"{name}: copies found at {held}")
            plain = rel.replace("/", "\\") if args.wine or os.name == "nt" else rel
            if plain not in manifest:
                fail(f"the manifest does not name {rel} in its plain form")
        if "\\\\?\\" in manifest or "\\\\?\\" in done.stdout:
            fail("a text shown to the user holds the extended form")
        if any(path.endswith("shared.jpg") for path in copied):
            fail("shared.jpg was in the history and is copied all the same")
        print(f"long-path-job: passed: {len(FILES)} files at {longest} characters copied, "
              "the manifest in the plain form")
    finally:
        shutil.rmtree(reachable(work), ignore_errors=True)


if __name__ == "__main__":
    main()
