#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 and packs them into a ZIP
# with the sample configuration and the manual pages as text:
#   build-win-zip/pelidor-<version>-win64.zip
# Needs g++-mingw-w64-x86-64-posix and groff (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

# A Release tree of its own, or (the Windows tests) a tree given and
# configured already, whose programs are then packed as it builds them.
tree=${1:-build-win-zip}
if [ ! -f "$tree/CMakeCache.txt" ]; then
  cmake -S . -B "$tree" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DPELIDOR_TESTS=OFF >/dev/null
fi
rm -f "$tree"/pelidor-*-win64.zip
cmake --build "$tree" -j2 --target pelidor msgform pelidor-dump make-demo-board text_docs
(cd "$tree" && cpack -G ZIP --config CPackConfig.cmake >/dev/null)
zip=$(ls "$tree"/pelidor-*-win64.zip)
echo "$zip"
