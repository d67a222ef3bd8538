#!/usr/bin/env python3
"""Builds a parent folder for the benchmarks and the README's example: FOLDERS subfolders
"dump_00", "dump_01", ... of nested files, a part of whose relative paths recur in other
subfolders (some in another letter case), as dated photo dumps and backup snapshots do.

  python3 bench/make_tree.py OUT [--folders 20] [--files 25000] [--fanout 20]
                                 [--shared 0.6] [--size 0] [--seed 1]
                                 [--exts .jpg,.png,.mp4,.txt]

--files files go into each subfolder, --fanout entries per directory level; a fraction
--shared of each subfolder's paths is drawn from a pool common to all subfolders, the rest is
its own. Subfolder times rise with their number, so the last one is the newest. The same
arguments always give the same tree. OUT must be missing or empty. Prints one summary line.
"""
import argparse
import os
import random
import sys


def nested_path(number: int, prefix: str, fanout: int, extensions: list[str]) -> str:
    """The relative path of file `number`: directories named after its digits in base
    `fanout` (most significant first), then the file name."""
    folders = []
    rest = number // fanout
    while rest:
        rest, digit = divmod(rest, fanout)
        folders.append(f"d{digit:02d}")
    name = f"{prefix}_{number:07d}{extensions[number % len(extensions)]}"
    return "/".join([*reversed(folders), name])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--folders", type=int, default=20)
    parser.add_argument("--files", type=int, default=25000, help="files per subfolder")
    parser.add_argument("--fanout", type=int, default=20, help="entries per directory level")
    parser.add_argument("--shared", type=float, default=0.6,
                        help="fraction of each subfolder's paths drawn from the common pool")
    parser.add_argument("--size", type=int, default=0, help="bytes per file")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--exts", default=".jpg,.png,.mp4,.txt")
    args = parser.parse_args()

    if os.path.isdir(args.out) and os.listdir(args.out):
        print(f"make_tree.py: {args.out} is not empty", file=sys.stderr)
        return 2
    extensions = [e for e in args.exts.split(",") if e]
    content = b"q" * args.size
    draw = random.Random(args.seed)
    shared = int(args.files * args.shared)
    pool = [nested_path(i, "IMG", args.fanout, extensions) for i in range(2 * shared)]
    epoch = 1_700_000_000
    day = 86_400
    files = 0
    for k in range(args.folders):
        folder = os.path.join(args.out, f"dump_{k:02d}")
        own = [nested_path(i, f"U{k:02d}", args.fanout, extensions)
               for i in range(args.files - shared)]
        made = set()
        for j, rel in enumerate(draw.sample(pool, shared) + own):
            if draw.random() < 0.05:
                rel = rel.upper()  # the same path in another letter case
            path = os.path.join(folder, rel)
            parent = os.path.dirname(path)
            if parent not in made:
                os.makedirs(parent, exist_ok=True)
                made.add(parent)
            with open(path, "wb") as out:
                out.write(content)
            os.utime(path, (epoch + k * day + j,) * 2)
            files += 1
        os.utime(folder, (epoch + 2 * (k + 1) * day,) * 2)
    print(f"folders={args.folders} files={files} bytes={files * args.size}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
