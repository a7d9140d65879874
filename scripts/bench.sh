#!/usr/bin/env bash
# Builds the benchmarks in build-bench (optimised, no tests) and runs them:
# all seven, or those named as arguments (run_nothing run_terminal scan
# export_msg export_packets export_groups import_packets). Benchmarks are not tests; they report ratios against a
# floor measured in the same run and pass no judgement.
set -euo pipefail
cd "$(dirname "$0")/.."

all=(run_nothing run_terminal scan export_msg export_packets export_groups import_packets)
if [ $# -gt 0 ]; then chosen=("$@"); else chosen=("${all[@]}"); fi
for name in "${chosen[@]}"; do
  case " ${all[*]} " in
    *" $name "*) ;;
    *) echo "bench: no benchmark called $name (have: ${all[*]})" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh
cmake -S . -B build-bench -DPELIDOR_BENCH=ON -DPELIDOR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j2 --target pelidor $(printf 'bench_%s ' "${chosen[@]}")

for name in "${chosen[@]}"; do
  echo
  echo "=== $name"
  build-bench/bench/"$name"
done
