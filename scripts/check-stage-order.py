#!/usr/bin/env python3
"""The Core's stages in one order: a file includes the Core's headers of its own stage and of
the stages before it, never of a later one.

    platform <- vocabulary <- content <- record <- scan <- copy <- facade

- platform:   core/platform/   every operating-system call, behind neutral headers
- vocabulary: core/*           the records and rules every stage shares (options, the diff
                               and plan records, names, paths, text, time, the ordered runner)
- content:    core/content/    what a file holds: content hashes and the cache that keeps them
- record:     core/record/     what a run leaves to be read back: manifest, run record, CSV
- scan:       core/scan/       the difference computation, its explanation and the review
- copy:       core/copy/       the plan, the staged copy, the commit and its take-back
- facade:     core/incremental_core.*   the Core's operations under their one name

Prints every include against the order and exits 1 when there is one.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
STAGES = ["platform", "vocabulary", "content", "record", "scan", "copy", "facade"]
FOLDER_STAGES = {"platform", "content", "record", "scan", "copy"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"core/([^"]+)"', re.MULTILINE)


def stage_of(rel: str) -> str:
    """The stage of a path relative to core/."""
    parts = rel.split("/")
    if len(parts) > 1:
        if parts[0] not in FOLDER_STAGES:
            raise ValueError(f"core/{rel}: a folder that belongs to no stage")
        return parts[0]
    if parts[0].startswith("incremental_core."):
        return "facade"
    return "vocabulary"


def main() -> int:
    core = ROOT / "core"
    faults = []
    for source in sorted(core.rglob("*")):
        if source.suffix not in (".hpp", ".cpp"):
            continue
        rel = source.relative_to(core).as_posix()
        try:
            own = STAGES.index(stage_of(rel))
        except ValueError as error:
            faults.append(str(error))
            continue
        for included in INCLUDE.findall(source.read_text(encoding="utf-8")):
            try:
                theirs = STAGES.index(stage_of(included))
            except ValueError as error:
                faults.append(f"core/{rel}: {error}")
                continue
            if theirs > own:
                faults.append(
                    f"core/{rel} ({STAGES[own]}) includes core/{included} "
                    f"({STAGES[theirs]}), a later stage"
                )
    for fault in faults:
        print(fault)
    if faults:
        print(f"\nStage order: {' <- '.join(STAGES)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
