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
command -v strace >/dev/null || need+=(strace)
command -v tmux >/dev/null || need+=(tmux)
command -v binkd >/dev/null || need+=(binkd)
command -v crashmail >/dev/null || need+=(crashmail)
# ifmail's gateway (ifgate) is run from its package, unpacked by the test;
# its programs need the gdbm compatibility library.
case "$(PATH="$PATH:/usr/sbin:/sbin" ldconfig -p 2>/dev/null)" in
  *'libgdbm_compat.so.4 '*) ;;
  *) need+=(libgdbm-compat4) ;;
esac
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
  || need+=(libclang-rt-dev)
# The install test: manual pages rendered and linted, a .deb built, read and
# reviewed by lintian (dpkg-shlibdeps gives the package its dependencies).
command -v groff >/dev/null || need+=(groff-base)
command -v man >/dev/null || need+=(man-db)
command -v mandoc >/dev/null || need+=(mandoc)
command -v dpkg-deb >/dev/null || need+=(dpkg)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v lintian >/dev/null || need+=(lintian)
# The docs test: the documented logrotate file and systemd units are tried.
command -v logrotate >/dev/null || need+=(logrotate)
command -v systemd-analyze >/dev/null || need+=(systemd)
# The Windows programs: cross-built with mingw-w64 and tested under wine.
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || need+=(wine64)
[ -d /usr/src/googletest/googletest ] || need+=(googletest)
command -v unzip >/dev/null || need+=(unzip)
command -v chattr >/dev/null || need+=(e2fsprogs)

if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  # apt-get needs root; a developer's own account goes through sudo.
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: run as root or install sudo to install ${need[*]}" >&2; exit 1; }
    as_root=(sudo)
  fi
  for attempt in 1 2 3; do
    if ${as_root[@]+"${as_root[@]}"} apt-get update -qq &&
       ${as_root[@]+"${as_root[@]}"} env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null; then
      break
    fi
    [ "$attempt" -lt 3 ] || { echo "setup: could not install ${need[*]}" >&2; exit 1; }
    sleep 5
  done
fi

# The ifmail test's peer: ifgate's package, fetched (not installed) into
# build/peers, where the test looks for it; the test is skipped without it.
peers="$(cd "$(dirname "$0")/.." && pwd)/build/peers"
if ! ls "$peers"/ifgate_*.deb >/dev/null 2>&1; then
  mkdir -p "$peers"
  if ! (cd "$peers" && apt-get download -qq ifgate >/dev/null 2>&1); then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    ${as_root[@]+"${as_root[@]}"} apt-get update -qq >/dev/null 2>&1 || true
    (cd "$peers" && apt-get download -qq ifgate >/dev/null 2>&1) ||
      echo "setup: could not download ifgate; integration.ifmail_test will be skipped" >&2
  fi
fi
