#!/usr/bin/env python3
"""Checks the bundle's Info.plist template as far as a machine without macOS can.

    packaging/macos/check-info-plist.py TEMPLATE DEPLOYMENT_TARGET

The values CMake puts in (${MACOSX_BUNDLE_...}, from the target's properties) are filled with
stand-ins as CMake fills them; the result must be a property list that Apple's parser would
read, whose oldest macOS is the one the build compiles for (CMAKE_OSX_DEPLOYMENT_TARGET), and
that has a display name.
"""

import plistlib
import re
import sys


def main() -> int:
    template, deployment_target = sys.argv[1], sys.argv[2]
    with open(template, encoding="utf-8") as file:
        text = file.read()
    unknown = sorted(set(re.findall(r"\$\{(\w+)\}", text)) - {
        "MACOSX_BUNDLE_BUNDLE_NAME", "MACOSX_BUNDLE_BUNDLE_VERSION",
        "MACOSX_BUNDLE_EXECUTABLE_NAME", "MACOSX_BUNDLE_GUI_IDENTIFIER",
        "MACOSX_BUNDLE_ICON_FILE", "MACOSX_BUNDLE_SHORT_VERSION_STRING"})
    if unknown:
        print(f"{template}: CMake fills in no {', '.join(unknown)}")
        return 1
    filled = re.sub(r"\$\{(\w+)\}", lambda m: m.group(1).lower(), text)
    try:
        info = plistlib.loads(filled.encode("utf-8"))
    except Exception as error:  # the parser's own errors differ between versions
        print(f"{template}: not a property list: {error}")
        return 1
    problems = []
    if info.get("LSMinimumSystemVersion") != deployment_target:
        problems.append(f"LSMinimumSystemVersion {info.get('LSMinimumSystemVersion')!r} is not "
                        f"the build's {deployment_target!r}")
    if not info.get("CFBundleDisplayName"):
        problems.append("no CFBundleDisplayName")
    for problem in problems:
        print(f"{template}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
