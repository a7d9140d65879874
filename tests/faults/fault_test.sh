#!/usr/bin/env bash
# Faults and kills at the file calls of an export, each followed by a clean
# run; the board is checked after every pair (see faults.py).
#
# Usage: fault_test.sh <pelidor binary> <fault_shim.so> [faults.py options]
#   e.g. --sample (a spread of the points), --flavour OUT, --only pkt,
#   --keep DIR (boards of failing points), --list
set -u
[ $# -ge 2 ] || { echo "usage: $0 <pelidor> <fault_shim.so> [options]"; exit 2; }
HERE=$(cd "$(dirname "$0")" && pwd)
PELIDOR=$1
SHIM=$2
shift 2
command -v python3 >/dev/null || { echo "fault_test: python3 is needed"; exit 1; }
[ -x "$PELIDOR" ] || { echo "fault_test: no program at $PELIDOR"; exit 1; }
[ -f "$SHIM" ] || { echo "fault_test: no fault library at $SHIM"; exit 1; }
exec python3 "$HERE/faults.py" --pelidor "$PELIDOR" --shim "$SHIM" "$@"
