#!/usr/bin/env bash
# Builds Pelidor, lays out the demo board in ./demo, runs Pelidor there and
# shows what the run wrote, read back with pelidor-dump; then a reply comes
# in: make-demo-board puts a packet from the board's uplink into the board's
# inbound, pelidor --import posts it, and pelidor-dump --text shows it as
# the caller reads it.
#
# PELIDOR_BUILD names a build tree whose programs are taken as they are
# (nothing is built), PELIDOR_DEMO the board's directory (./demo): the
# tests run the demo so.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PELIDOR_BUILD:-}
if [ -z "$build" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j2 --target pelidor msgform make-demo-board pelidor-dump
  build=build
fi
build=$(cd "$build" && pwd)
demo=${PELIDOR_DEMO:-demo}
"$build/make-demo-board" "$demo" "$build/msgform"
cd "$demo"
# 2 (a message was reported and left unexported) is part of the show.
status=0
"$build/pelidor" || status=$?
echo "--- pelidor ended with exit status $status"
echo "--- demo/PELIDOR.LOG"
tr -d '\r' <PELIDOR.LOG

# The message file, then the stored messages and the packets with their
# busy flags left out. Names are found in any letter case: what the run
# creates may be upper or lower case.
echo "--- what the run wrote, read back by pelidor-dump"
mapfile -t files < <(
  find . -maxdepth 1 -type f -iname 'netmailm.def'
  find . -mindepth 2 -type f \( -ipath './netmail/*.msg' -o -ipath './outbound*' \) \
    ! -iname '*.bsy' ! -name '.pelidor-*' | sort -V
)
"$build/pelidor-dump" "${files[@]}" || echo "--- pelidor-dump found a damaged file (exit status $?)"

# The reply: posted into the message file by the import, read back as the
# caller sees it. Its number is the one the import logs ("(#7, ...)").
echo "--- a reply comes in"
"$build/make-demo-board" --reply .
status=0
"$build/pelidor" --import || status=$?
echo "--- pelidor --import ended with exit status $status"
number=$(tr -d '\r' <PELIDOR.LOG | sed -n 's/^  From:  .* (#\([0-9]*\), [^)]*)$/\1/p' | tail -1)
if [ -z "$number" ]; then
  echo "--- the import posted nothing (see demo/PELIDOR.LOG)"
  exit 1
fi
echo "--- message $number as the caller reads it: pelidor-dump --text $number NETMAILM.DEF"
"$build/pelidor-dump" --text "$number" NETMAILM.DEF
