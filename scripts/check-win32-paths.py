#!/usr/bin/env python3
"""Fails unless every path that the programs hand to Windows went through the one conversion
to the extended form ("\\\\?\\C:\\..."), which reaches past 259 characters without the
system's long-path setting and reaches names ending in a dot or a space.

    scripts/check-win32-paths.py [--list]

Two checks:
- Each wide Windows call (a name ending in W) in the Windows files (core/platform/win32_*,
  the window's and the command line's *_win32.cpp, the win32 helpers that make the tests'
  trees) is looked up in the table below, which says which of its arguments are paths. A
  path argument counts as converted when its text names the conversion (extended_path,
  extended_entry, shell_path, the tests' extended_form) or a value that holds its result:
  such values are named `extended...` (extended, extended_folder). A wide call in no table
  fails until it is sorted into one.
- Every other source file of the programs (core, runner, app, ui; POSIX-only files
  aside) calls none of the C runtime's path functions, std::filesystem's operations or the
  standard file streams: on Windows these hand the system the path as given, through a C
  runtime that takes neither long paths nor the extended form. They go through the
  platform layer (core/platform/entries.hpp, file.hpp, directory.hpp) instead.

--list prints every wide call with its arguments and verdict.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
WINDOWS_FILES = (sorted(ROOT.glob("core/platform/win32_*.[ch]pp")) +
                 sorted(ROOT.glob("ui/*_win32.cpp")) + sorted(ROOT.glob("app/*_win32.cpp")) +
                 sorted(ROOT.glob("tests/support/*_win32.cpp")))
PROGRAM_FILES = [
    path for folder in ("core", "runner", "app", "ui")
    for path in sorted((ROOT / folder).rglob("*.[ch]pp"))
    if not path.name.startswith("posix_") and "tools" not in path.parts
]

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
    "SetFileAttributesW": [0],
    "ShellExecuteW": [2],
}
# Wide calls that take no path.
NO_PATH = {"CreateEventW", "FindNextFileW", "GetCurrentDirectoryW", "GetModuleHandleW",
           "MultiByteToWideChar"}
# Where a wide call may take a path as given: the conversion itself asks the system for the
# current folder ("." or "C:" alone); the tests' child processes start programs of the build
# folder with their input from the device "NUL".
AS_GIVEN_ALLOWED = {
    ("core/platform/win32_extended_path.cpp", "GetFullPathNameW"),
    ("tests/support/child_process_win32.cpp", "CreateProcessW"),
    ("tests/support/child_process_win32.cpp", "CreateFileW"),
}
CONVERTED = re.compile(r"\b(extended_path|extended_entry|shell_path|extended_form)\(|\bextended\w*\b")
# Calls that hand the system a path as given.
AS_GIVEN = re.compile(
    r"(?<![\w:])(_w(open|sopen|sopen_s|fopen|fopen_s|stat\w*|mkdir|rmdir|remove|rename|unlink"
    r"|chmod|access|findfirst\w*|utime\w*)"
    r"|(fs|std::filesystem)::(exists|status|symlink_status|is_directory|is_regular_file"
    r"|is_symlink|is_empty|create_directory|create_directories|create_symlink"
    r"|create_directory_symlink|remove|remove_all|rename|copy|copy_file|canonical"
    r"|weakly_canonical|file_size|last_write_time|space|directory_iterator"
    r"|recursive_directory_iterator|read_symlink|permissions|equivalent|resize_file)"
    r"|std::[io]?fstream|std::fopen|fopen)\b\s*[({]")
WIDE_CALL = re.compile(r"(?<![\w.>])(?:::)?([A-Z]\w*W)\s*\(")


def arguments(text, start):
    """The top-level arguments of the call whose "(" is at `start`."""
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
                return args
        elif c == "," and depth == 1:
            args.append("".join(current).strip())
            current = []
            continue
        current.append(c)
    return args


def code_of(text):
    """`text` without comments and with string literals emptied, each line where it was."""
    def blank(match):
        kept = "" if match.group().startswith("/") else '""'
        return kept + "\n" * match.group().count("\n")
    return re.sub(r'//[^\n]*|/\*.*?\*/|R"\((.*?)\)"|"(\\.|[^"\\\n])*"', blank, text, flags=re.S)


def main():
    listing = "--list" in sys.argv[1:]
    faults = []
    calls = 0
    for path in WINDOWS_FILES:
        rel = path.relative_to(ROOT).as_posix()
        text = code_of(path.read_text(encoding="utf-8"))
        for match in WIDE_CALL.finditer(text):
            name = match.group(1)
            args = arguments(text, match.end() - 1)
            line = text.count("\n", 0, match.start()) + 1
            shown = re.sub(r"\s+", " ", f"{rel}:{line}: {name}({', '.join(args)})")
            if name in NO_PATH or (rel, name) in AS_GIVEN_ALLOWED:
                verdict = "no path to convert"
            elif name in PATH_ARGUMENTS:
                bad = [i for i in PATH_ARGUMENTS[name]
                       if i >= len(args) or not CONVERTED.search(args[i])]
                verdict = "converted" if not bad else f"NOT CONVERTED (argument {bad[0] + 1})"
            else:
                verdict = "UNKNOWN CALL: sort it into a table of this script"
            calls += 1
            if verdict.startswith(("NOT", "UNKNOWN")):
                faults.append(f"{shown}  -> {verdict}")
            if listing:
                print(f"{shown}  -> {verdict}")
    for path in sorted(set(PROGRAM_FILES + WINDOWS_FILES)):
        rel = path.relative_to(ROOT).as_posix()
        text = code_of(path.read_text(encoding="utf-8"))
        for match in AS_GIVEN.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            faults.append(f"{rel}:{line}: {match.group(1)}  -> hands the system the path as given")
    for fault in faults:
        print(f"FAULT {fault}", file=sys.stderr)
    files = len(set(PROGRAM_FILES + WINDOWS_FILES))
    print(f"{calls} wide calls checked, {files} files searched, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
