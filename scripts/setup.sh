#!/usr/bin/env bash
# Installs what the build and the tests need beyond a fresh machine of this
# kind, and nothing when it is all there already.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v faketime >/dev/null || need+=(faketime)
command -v tmux >/dev/null || need+=(tmux)
command -v binkd >/dev/null || need+=(binkd)
command -v crashmail >/dev/null || need+=(crashmail)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
  || need+=(libclang-rt-dev)

if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  for attempt in 1 2 3; do
    if apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null; then break; fi
    [ "$attempt" -lt 3 ] || { echo "setup: could not install ${need[*]}" >&2; exit 1; }
    sleep 5
  done
fi
