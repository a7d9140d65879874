#!/bin/bash
# The platform floor: everything the operating system gives lives in
# src/platform/. Above it (the rest of src/ and tools/) no file includes an
# OS header, holds a raw descriptor, calls the OS directly or tests for
# Windows; and each folder of src/ includes only the folders it may use
# (the table below): no part below src/run/ includes the run's own headers
# (the parts hand their log lines back instead), the address rules need no
# file, and so on.
#
#   floor_check.sh <source dir>   checks the tree; exit 1 and the lines found
#   floor_check.sh --self-test    plants one breach of each kind in a scratch
#                                 tree and checks that every one is caught
set -u

# One rule per line: a name, then an extended regular expression.
RULES=(
  'an OS header|#[[:space:]]*include[[:space:]]*<(unistd|fcntl|dirent|signal|termios|poll|pthread|spawn|pwd|grp|dlfcn|syslog|windows|winbase|io|direct|process|winsock2?)\.h>'
  'an OS header|#[[:space:]]*include[[:space:]]*<(sys|arpa|netinet|linux)/'
  'an OS header|#[[:space:]]*include[[:space:]]*<csignal>'
  'the file system library|#[[:space:]]*include[[:space:]]*<filesystem>|std::filesystem'
  'a raw descriptor|\bint[[:space:]]+[A-Za-z_]*([fF]d|[fF]ds)\b'
  'a raw descriptor|(\.|->)fd\b'
  'a test for Windows|\b_WIN(32|64)\b'
  'a direct OS call|(^|[^.:>[:alnum:]_])(open|openat|close|read|write|pread|pwrite|lseek|fstat|lstat|stat|unlink|unlinkat|rename|renameat|fsync|fdatasync|ftruncate|flock|fcntl|getrlimit|setrlimit|signal|sigaction|kill|fork|execv|execvp|waitpid|opendir|readdir|closedir|mkdir|rmdir|link|linkat|symlink|isatty|getpid|access|dup|dup2|pipe|mmap|ioctl|inotify_init1|inotify_add_watch)[[:space:]]*\('
)

# Which folders of src/ each folder may include, besides its own. The run
# calls the parts; the parts never call the run, and a part uses only the
# parts below it.
MAY_USE=(
  'platform|text'
  'text|'
  'console|platform text'
  'config|platform text fido'
  'msgbase|platform text'
  'fido|platform text'
  'address|text'
  'commit|platform text msgbase fido config'
  'outbound|platform text fido address config msgbase commit'
  'inbound|platform text fido config msgbase commit'
  'notices|platform text console msgbase'
  'run|platform text console config msgbase fido address outbound inbound notices commit'
)

# Files above the floor: src/ and tools/ sources outside src/platform/.
above_floor() {
  find "$1/src" "$1/tools" -type f \( -name '*.cc' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) \
    -not -path "$1/src/platform/*" | LC_ALL=C sort
}

# Parts below the run, the platform among them: these never include run/
# headers.
below_run() {
  find "$1/src" -mindepth 2 -type f \( -name '*.cc' -o -name '*.h' \) \
    -not -path "$1/src/run/*" | LC_ALL=C sort
}

# Prints every breach in the tree at $1; returns 1 when there is one.
check() {
  local root=$1 found=0 rule name pattern hits
  local files
  mapfile -t files < <(above_floor "$root")
  if [ "${#files[@]}" -eq 0 ]; then
    echo "floor_check: no sources under $root/src or $root/tools" >&2
    return 2
  fi
  for rule in "${RULES[@]}"; do
    name=${rule%%|*}
    pattern=${rule#*|}
    # Comment lines say what the code does; they are not code.
    hits=$(grep -HnE "$pattern" "${files[@]}" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')
    if [ -n "$hits" ]; then
      found=1
      while IFS= read -r line; do echo "$name above src/platform/: ${line#"$root"/}"; done <<<"$hits"
    fi
  done
  mapfile -t files < <(below_run "$root")
  if [ "${#files[@]}" -gt 0 ]; then
    hits=$(grep -HnE '#[[:space:]]*include[[:space:]]*"run/' "${files[@]}")
    if [ -n "$hits" ]; then
      found=1
      while IFS= read -r line; do echo "an arrow back up to src/run/: ${line#"$root"/}"; done <<<"$hits"
    fi
  fi
  # Every include of another folder of src/ must be one the table allows.
  local entry folder allowed include other
  local -A known=()
  for entry in "${MAY_USE[@]}"; do known[${entry%%|*}]=1; done
  for entry in "${MAY_USE[@]}"; do
    folder=${entry%%|*}
    allowed=" ${entry#*|} $folder "
    [ -d "$root/src/$folder" ] || continue
    while IFS= read -r include; do
      [ -n "$include" ] || continue
      other=$(sed -E 's/^[^:]+:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_0-9]+)\/.*/\1/' <<<"$include")
      # "run/" has its own message above; a name that is no folder of
      # src/ (a header beside the file) is not a part.
      [ "$other" = run ] && [ "$folder" != run ] && continue
      [ -n "${known[$other]:-}" ] || continue
      if [[ "$allowed" != *" $other "* ]]; then
        found=1
        echo "src/$folder/ may not use src/$other/: ${include#"$root"/}"
      fi
    done < <(grep -rHnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_0-9]+/' "$root/src/$folder")
  done
  # A folder of src/ the table does not name has no rule yet: say so.
  local dir
  for dir in "$root"/src/*/; do
    [ -d "$dir" ] || continue
    dir=$(basename "$dir")
    if [ -z "${known[$dir]:-}" ]; then
      found=1
      echo "src/$dir/ is not in the table of what each folder may use (tests/platform/floor_check.sh):" \
        $(cd "$root" && find "src/$dir" -type f | LC_ALL=C sort)
    fi
  done
  return $found
}

self_test() {
  local failed=0
  SCRATCH=$(mktemp -d) || exit 2
  local scratch=$SCRATCH
  trap 'rm -rf "$SCRATCH"' EXIT
  mkdir -p "$scratch/src/platform" "$scratch/src/outbound" "$scratch/src/run" "$scratch/tools/t"
  # What the floor allows: OS calls inside platform, verbs and handles above it,
  # the run including its own headers, words in comments.
  cat >"$scratch/src/platform/files.cc" <<'EOF'
#include <unistd.h>
int Close(int fd) { return close(fd); }
EOF
  cat >"$scratch/src/run/run.cc" <<'EOF'
#include "run/run_log.h"
#include "platform/files.h"
// a file is opened with open(2) inside the platform, never here
void Step(FileHandle& file) { CloseHandle(file); std::cout.write("x", 1); ReadAt(file, 0); }
EOF
  cat >"$scratch/tools/t/main.cc" <<'EOF'
#include <cstdio>
int main() { pel::RemoveFileIfPresent("x"); return 0; }
EOF
  if ! out=$(check "$scratch"); then
    echo "floor_check self-test: a clean tree was refused:"
    echo "$out"
    return 1
  fi
  # One breach at a time, each in a file of its own.
  local breaches=(
    'src/outbound/a.cc|#include <fcntl.h>'
    'src/outbound/b.cc|#include <sys/stat.h>'
    'tools/t/c.cc|#include <csignal>'
    'tools/t/l.cc|namespace fs = std::filesystem;'
    'src/outbound/d.h|struct Node { int fd = -1; };'
    'src/run/e.cc|void F(int journalFd);'
    'src/run/f.cc|bool G(const Log& log) { return log.fd >= 0; }'
    'src/outbound/g.cc|#ifdef _WIN32'
    'tools/t/h.cc|void H() { unlink(path.c_str()); }'
    'src/run/i.cc|  if (fsync(file) != 0) return;'
    'src/outbound/j.h|#include "run/run_log.h"'
    'src/platform/k.cc|#include "run/run_state.h"'
    'src/address/m.cc|#include "platform/files.h"'
    'src/msgbase/n.h|#include "outbound/writers.h"'
    'src/platform/o.cc|#include "config/settings.h"'
    'src/extra/p.cc|int P();'
  )
  local breach path text
  for breach in "${breaches[@]}"; do
    path=${breach%%|*}
    text=${breach#*|}
    local made=""
    if [ ! -d "$(dirname "$scratch/$path")" ]; then
      made=$(dirname "$scratch/$path")
      mkdir -p "$made"
    fi
    printf '%s\n' "$text" >"$scratch/$path"
    if out=$(check "$scratch"); then
      echo "floor_check self-test: not caught: $path: $text"
      failed=1
    elif ! grep -q "$path" <<<"$out"; then
      echo "floor_check self-test: caught, but not named: $path: $text"
      failed=1
    fi
    rm "$scratch/$path"
    [ -z "$made" ] || rmdir "$made"
  done
  [ "$failed" -eq 0 ] && echo "floor_check self-test: every breach caught"
  return $failed
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit $?
fi
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: floor_check.sh <source dir> | --self-test" >&2
  exit 2
fi
check "$1"
