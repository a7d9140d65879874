#!/usr/bin/env bash
# Builds Pelidor, lays out the demo board in ./demo and runs Pelidor there.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target pelidor msgform make-demo-board
build/make-demo-board demo "$(pwd)/build/msgform"
cd demo
../build/pelidor
echo "--- demo/PELIDOR.LOG"
cat PELIDOR.LOG | tr -d '\r'
