#!/usr/bin/env bash
# Builds Pelidor and runs every test: unit, end-to-end, the fuzz targets
# for a short while, the real terminal and the real mailer; then the Windows
# programs under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
CXX=clang++ cmake -S . -B build-fuzz -DPELIDOR_FUZZ=ON -DPELIDOR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j2 --target fuzz_message_file fuzz_config fuzz_dump fuzz_incoming fuzz_cursor
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELIDOR_TESTS=ON \
  -DPELIDOR_FUZZ_DIR="$(pwd)/build-fuzz/fuzz" >/dev/null
cmake --build build -j2
status=0
(cd build && ctest --output-on-failure -j2 "$@") || status=$?
# The Windows programs, cross-built and run under wine: their unit tests,
# the end-to-end tests that can run there, the Windows rows, the demo
# comparison and the README's Windows examples.
bash scripts/windows_tests.sh || status=1
exit "$status"
