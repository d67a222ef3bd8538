#!/usr/bin/env python3
"""Lists every Windows call that takes a path in the Core's Windows files and the window's
shell, with the arguments it is handed, and fails unless each path went through the one
conversion to the extended form.

    scripts/check-win32-paths.py [--quiet]

A path argument counts as converted when its text names the conversion (extended_path,
extended_entry, shell_path) or a value that holds its result: such values are named
`extended...` (extended, extended_folder). A wide call (a name ending in W) that is in
neither table below fails too, until it is sorted into one. So do the C runtime's path
calls and std::filesystem's operations, which hand the system the path as given.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FILES = sorted(ROOT.glob("core/platform/win32_*.cpp")) + sorted(
    ROOT.glob("core/platform/win32_*.hpp")) + [ROOT / "ui/desktop.cpp"]

# Wide calls that take paths: which arguments (from 0) are paths.
PATH_ARGUMENTS = {
    "CopyFileExW": [0, 1],
    "CopyFileW": [0, 1],
    "CreateDirectoryW": [0],
    "CreateFileW": [0],
    "CreateHardLinkW": [0, 1],
    "CreateSymbolicLinkW": [0],  # the target is text the link keeps, not a path opened
    "DeleteFileW": [0],
    "FindFirstFileExW": [0],
    "FindFirstFileW": [0],
    "GetDiskFreeSpaceExW": [0],
    "GetFileAttributesExW": [0],
    "GetFileAttributesW": [0],
    "GetShortPathNameW": [0],
    "MoveFileExW": [0, 1],
    "MoveFileW": [0, 1],
    "RemoveDirectoryW": [0],
    "ReplaceFileW": [0, 1, 2],
    "SetCurrentDirectoryW": [0],
    "SetFileAttributesW": [0],
    "ShellExecuteW": [2],
}
# Wide calls that take no path, and where the one that does is allowed.
NO_PATH = {"CreateEventW", "FindNextFileW", "GetCurrentDirectoryW", "MultiByteToWideChar"}
CONVERSION_ITSELF = {("core/platform/win32_extended_path.cpp", "GetFullPathNameW")}
CONVERTED = re.compile(r"\b(extended_path|extended_entry|shell_path)\(|\bextended\w*\b")
# Calls that hand the system a path as given.
AS_GIVEN = re.compile(
    r"\b(_w(open|sopen|sopen_s|fopen|fopen_s|stat\w*|mkdir|rmdir|remove|rename|unlink|chmod"
    r"|access|findfirst\w*|fullpath|utime\w*)"
    r"|fs::(exists|status|symlink_status|is_directory|is_regular_file|is_symlink"
    r"|create_directory|create_directories|remove|remove_all|rename|copy|copy_file|absolute"
    r"|canonical|weakly_canonical|file_size|last_write_time|space|directory_iterator"
    r"|recursive_directory_iterator|read_symlink|permissions|equivalent)"
    r"|std::[io]?fstream)\b\s*[({]")
WIDE_CALL = re.compile(r"(?<![\w.>])(?:::)?([A-Z]\w*W)\s*\(")


def arguments(text, start):
    """The top-level arguments of the call whose "(" is at `start`, and where it ends."""
    depth, current, args = 0, [], []
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
            if depth == 1:
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(current).strip())
                return args, i
        elif c == "," and depth == 1:
            args.append("".join(current).strip())
            current = []
            continue
        current.append(c)
    return args, len(text)


def code_of(text):
    """`text` without comments and with string literals kept (they matter to no check)."""
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group()), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def main():
    quiet = "--quiet" in sys.argv[1:]
    faults = []
    calls = 0
    for path in FILES:
        rel = path.relative_to(ROOT).as_posix()
        text = code_of(path.read_text(encoding="utf-8"))
        line_of = lambda offset: text.count("\n", 0, offset) + 1
        for match in WIDE_CALL.finditer(text):
            name = match.group(1)
            args, end = arguments(text, match.end() - 1)
            shown = f"{rel}:{line_of(match.start())}: {name}({', '.join(args)})"
            shown = re.sub(r"\s+", " ", shown)
            if name in NO_PATH or (rel, name) in CONVERSION_ITSELF:
                verdict = "no path"
            elif name in PATH_ARGUMENTS:
                bad = [i for i in PATH_ARGUMENTS[name] if i >= len(args) or not CONVERTED.search(args[i])]
                verdict = "converted" if not bad else f"NOT CONVERTED (argument {bad[0] + 1})"
            else:
                verdict = "UNKNOWN CALL: sort it into a table of this script"
            calls += 1
            if not verdict.startswith(("converted", "no path")):
                faults.append(f"{shown}  -> {verdict}")
            if not quiet:
                print(f"{shown}  -> {verdict}")
        for match in AS_GIVEN.finditer(text):
            faults.append(f"{rel}:{line_of(match.start())}: {match.group(1)}  -> the path as given")
    for fault in faults:
        print(f"FAULT {fault}", file=sys.stderr)
    print(f"{calls} wide calls in {len(FILES)} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
