# Shared by the real-peer tests: each sources this file after setting NAME.
# A test counts its checks, goes on after a failed one, and ends with one
# PASSED or FAILED line (exit 0 or 1).

CHECKS=0
FAILED=0

check() {  # check <description> <command...>
  local what=$1; shift
  CHECKS=$((CHECKS + 1))
  if "$@"; then
    echo "ok   $what"
  else
    FAILED=$((FAILED + 1))
    echo "FAIL $what"
    return 1
  fi
}

same_list() {  # same_list <expected text> <actual text>: shows both on a difference
  [ "$1" = "$2" ] || { printf '     expected: %s\n     got:      %s\n' "$1" "$2"; return 1; }
}

die() {
  echo "$NAME: FAILED: $*"
  exit 1
}

install_missing() {  # install_missing <command> <Debian package>
  command -v "$1" >/dev/null && return 0
  echo "installing $2"
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2"; } >/dev/null 2>&1
  command -v "$1" >/dev/null
}

finish() {
  echo
  if [ "$FAILED" -eq 0 ]; then
    echo "$NAME: PASSED ($CHECKS checks)"
    exit 0
  fi
  echo "$NAME: FAILED ($FAILED of $CHECKS checks)"
  exit 1
}

# Node B's binkd.cfg in <dir>: its <addresses>, listening on the loopback at
# <port>, its outbound, inbounds, log and pid file in <dir>; <node> the one
# node it knows (address, host:port, password).
write_binkd_b() {  # write_binkd_b <dir> <addresses> <port> <node>
  cat >"$1/binkd.cfg" <<EOF
domain fidonet $1/outbound 1
address $2
sysname "Node B"
sysop "Sysop B"
location "Loopback"
nodeinfo 115200,TCP,BINKP
log $1/binkd.log
loglevel 6
conlog 4
listen 127.0.0.1:$3
pid-file $1/binkd.pid
inbound $1/inbound
inbound-nonsecure $1/insecure
temp-inbound $1/temp
node $4
EOF
}

# A binkd node that listens, for the tests that deliver to one: started in
# the background from <config>, with its screen output in <stdout>; waits
# until its log <log> says it listens, or ends the test. Only what this
# start adds to the log counts: a node started again appends to the log of
# its earlier sessions, which already says it listened.
B_PID=

start_listening_binkd() {  # start_listening_binkd <config> <log> <stdout> <what>
  local from=1
  [ -f "$2" ] && from=$(($(wc -c <"$2") + 1))
  timeout 120 binkd -s "$1" >"$3" 2>&1 &
  B_PID=$!
  for _ in $(seq 100); do
    tail -c +"$from" "$2" 2>/dev/null | grep -q 'servmgr listen on' && break
    kill -0 "$B_PID" 2>/dev/null || break
    sleep 0.1
  done
  tail -c +"$from" "$2" 2>/dev/null | grep -q 'servmgr listen on' || die "$4 did not start: $(tail -5 "$3")"
}

stop_b() {
  if [ -n "$B_PID" ]; then
    kill "$B_PID" 2>/dev/null
    wait "$B_PID" 2>/dev/null
    B_PID=
  fi
}

free_port() {  # a TCP port on the loopback that nothing listens on now
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

show() {  # show <file>...: on a failure, what a tool said
  local f
  for f in "$@"; do
    echo "--- $f"
    cat -v "$f" 2>/dev/null | tail -30
  done
}

# has_message <file>... -- key=value...: exactly one message among the
# stored messages and packets named has every field given ("line=" asks for
# a text line). Needs $TOOLS (fido_tools.py) and $T, the test's directory.
has_message() {
  local files=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
  shift
  [ ${#files[@]} -gt 0 ] || { echo "     no files to look in"; return 1; }
  python3 "$TOOLS" records "${files[@]}" >"$T/records.json" 2>&1 || { cat "$T/records.json"; return 1; }
  python3 - "$T/records.json" "$@" <<'PY'
import json, sys
recs = [json.loads(l) for l in open(sys.argv[1])]
want = [a.split("=", 1) for a in sys.argv[2:]]
def fits(r):
    return all(v in r["lines"] if k == "line" else r.get(k) == v for k, v in want)
found = [r for r in recs if fits(r)]
if len(found) != 1:
    print("     %d messages have %s; there are:" % (len(found), sys.argv[2:]))
    for r in recs:
        print("       %s" % {k: r.get(k) for k in ("file", "from", "to", "subject", "orig", "dest", "attributes", "packet_password", "lines")})
    sys.exit(1)
PY
}

remove_test_dir() {  # the test's directory $T goes, or stays for a look after a failure with KEEP_FAILED set
  if [ -n "${T:-}" ]; then
    if [ "$FAILED" -ne 0 ] && [ -n "${KEEP_FAILED:-}" ]; then
      echo "kept for a look: $T"
    else
      rm -rf "$T"
    fi
  fi
}
