#!/usr/bin/env bash
# Builds the program and the fault library, then runs every fault point and
# every kill of tests/faults (not only the sample the test run takes), each
# kill that leaves a write-ahead record followed by a run killed at each of
# its own file changes, and prints the counts: fault points, kills, messages
# lost, duplicated, corrupted files; then every kill of an import
# (tests/faults/import_faults.py, nested, and with an export settling the
# record, from packets and from a tosser's stored messages); then every
# modelled power-loss crash state of tests/faults/crashes.py, of an export
# and of an import.
#
# Options go to tests/faults/faults.py: --flavour MSG|OUT, --only TEXT,
# --keep DIR (keeps the boards of failing points), --list, -v.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELIDOR_TESTS=ON >/dev/null
cmake --build build -j2 --target pelidor pelidor_fault_shim
python3 tests/faults/checker_test.py
bash tests/faults/fault_test.sh build/pelidor build/tests/faults/fault_shim.so --nested "$@"
python3 tests/faults/import_faults.py --pelidor build/pelidor --shim build/tests/faults/fault_shim.so --nested
python3 tests/faults/import_faults.py --pelidor build/pelidor --shim build/tests/faults/fault_shim.so --export-first
python3 tests/faults/import_faults.py --pelidor build/pelidor --shim build/tests/faults/fault_shim.so --msgin --nested
python3 tests/faults/crashes.py --pelidor build/pelidor
python3 tests/faults/crashes.py --pelidor build/pelidor --import
