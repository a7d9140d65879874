#!/usr/bin/env bash
# Builds Pelidor, lays out the demo board in ./demo, runs Pelidor there and
# ends by showing what the run wrote, read back with pelidor-dump.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target pelidor msgform make-demo-board pelidor-dump
build/make-demo-board demo "$(pwd)/build/msgform"
cd demo
# 2 (a message was reported and left unexported) is part of the show.
status=0
../build/pelidor || status=$?
echo "--- pelidor ended with exit status $status"
echo "--- demo/PELIDOR.LOG"
cat PELIDOR.LOG | tr -d '\r'

# The message file, then the stored messages and the packets with their
# busy flags left out. Names are found in any letter case: what the run
# creates may be upper or lower case.
echo "--- what the run wrote, read back by pelidor-dump"
mapfile -t files < <(
  find . -maxdepth 1 -type f -iname 'netmailm.def'
  find . -mindepth 2 -type f \( -ipath './netmail/*.msg' -o -ipath './outbound*' \) \
    ! -iname '*.bsy' ! -name '.pelidor-*' | sort -V
)
../build/pelidor-dump "${files[@]}" || echo "--- pelidor-dump found a damaged file (exit status $?)"
