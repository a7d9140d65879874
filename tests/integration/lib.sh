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
