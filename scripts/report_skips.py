#!/usr/bin/env python3
"""Prints one line for each test that was skipped, with its reason.

usage: report_skips.py JUNIT_XML [LABEL]

Reads the JUnit file that `ctest --output-junit` wrote. A test that CTest
skipped is named with the last line its output gave; a test that passed but
skipped parts of itself (pytest's "SKIPPED [n] file:line: reason" summary lines,
GoogleTest's skipped cases) is named with each part's reason. CTest shows none
of this for a test that did not fail, so the test command prints it after each
run.
"""
import re
import sys
import xml.etree.ElementTree as ET


def reason(output: str) -> str:
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    # GoogleTest writes "FILE:LINE: Skipped" and then the test's own words.
    for here, line in enumerate(lines[:-1]):
        if line.endswith(": Skipped"):
            return lines[here + 1]
    for line in reversed(lines):
        if "SKIP" in line.upper():
            return line
    return lines[-1] if lines else "(it gave no reason)"


def main() -> int:
    path = sys.argv[1]
    label = sys.argv[2] if len(sys.argv) > 2 else ""
    prefix = f"skipped ({label})" if label else "skipped"
    count = 0
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name", "?")
        out = case.findtext("system-out") or ""
        if case.find("skipped") is not None:
            print(f"{prefix}: {name}: {reason(out)}")
            count += 1
            continue
        for line in out.splitlines():
            if m := re.match(r"SKIPPED \[\d+\] (.*)$", line.strip()):
                print(f"{prefix}: {name}: part of it: {m.group(1)}")
                count += 1
        for m in re.finditer(r"^\[  SKIPPED \] (\S+)", out, flags=re.M):
            print(f"{prefix}: {name}: case {m.group(1)}")
            count += 1
    if count == 0:
        print(f"{prefix}: none")
    return 0


if __name__ == "__main__":
    sys.exit(main())
