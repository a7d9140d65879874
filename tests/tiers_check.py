#!/usr/bin/env python3
"""Each test of a build tree is in exactly one tier: one of the labels
unit, e2e, integration and faults, by which `ctest -L <tier>` runs it.
A test without one runs in no tier; one with two runs twice.

  tiers_check.py CTEST BUILD_DIR

Reads the tests as ctest lists them (ctest --show-only=json-v1), the
tests GoogleTest discovers included, and prints every test that is not in
exactly one tier; exits 1 when there is one.
"""
import json
import subprocess
import sys

TIERS = {"unit", "e2e", "integration", "faults"}


def labels_of(test):
    for prop in test.get("properties", []):
        if prop.get("name") == "LABELS":
            return set(prop.get("value", []))
    return set()


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    ctest, build = argv
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                             stdout=subprocess.PIPE).stdout
    tests = json.loads(listing)["tests"]
    if not tests:
        print("ctest lists no test in %s" % build)
        return 1
    wrong = []
    for test in tests:
        tiers = labels_of(test) & TIERS
        if len(tiers) != 1:
            wrong.append("%s: %s" % (test["name"], ", ".join(sorted(tiers)) or "no tier"))
    for line in wrong:
        print("not in exactly one tier: " + line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
