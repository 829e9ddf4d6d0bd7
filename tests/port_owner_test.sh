#!/usr/bin/env bash
# scripts/run's check of who holds the MCP port: a listener of another user on a loopback or
# wildcard address (IPv4, IPv6, IPv4-mapped) is refused with the reason, one of this user's, one
# on another address, one in another state or on another port is not; and a real listener of
# this user is read as this user's.
set -euo pipefail
port_owner=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$port_owner"
me=$(id -u)
other=$((me + 4242))
head4='  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode'
head6='  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode'
# One table pair per case: "<tcp line>|<tcp6 line>" (either may be empty); port 18080 is 46A0.
row4() { echo "   0: $1 00000000:0000 $2 00000000:00000000 00:00000000 00000000 $3        0 1 1 0000000000000000 100 0 0 10 0"; }
row6() { echo "   0: $1 00000000000000000000000000000000:0000 $2 00000000:00000000 00:00000000 00000000 $3        0 1 1 0000000000000000 100 0 0 10 0"; }
check() {  # name, expected refused (1) or not (0), tcp row, tcp6 row
  local dir="$work/$1" code
  mkdir -p "$dir"
  { echo "$head4"; [ -z "$3" ] || echo "$3"; } >"$dir/tcp"
  { echo "$head6"; [ -z "$4" ] || echo "$4"; } >"$dir/tcp6"
  set +e
  TESSALY_PROC_NET=$dir refuse_foreign_listener 18080 2>"$dir/err"
  code=$?
  set -e
  [ "$code" = "$2" ] || fail "$1: refused=$code, expected $2 ($(cat "$dir/err"))"
  if [ "$2" = 1 ]; then
    grep -q "port 18080 is held by another user's program (uid $other)" "$dir/err" || fail "$1: $(cat "$dir/err")"
  fi
}
check "another user on 127.0.0.1" 1 "$(row4 0100007F:46A0 0A "$other")" ""
check "another user on 127.0.0.2" 1 "$(row4 0200007F:46A0 0A "$other")" ""
check "another user on 0.0.0.0" 1 "$(row4 00000000:46A0 0A "$other")" ""
check "another user on ::" 1 "" "$(row6 00000000000000000000000000000000:46A0 0A "$other")"
check "another user on ::1" 1 "" "$(row6 00000000000000000000000001000000:46A0 0A "$other")"
check "another user on ::ffff:127.0.0.1" 1 "" "$(row6 0000000000000000FFFF00000100007F:46A0 0A "$other")"
check "this user on 127.0.0.1" 0 "$(row4 0100007F:46A0 0A "$me")" ""
check "another user on 192.168.1.5" 0 "$(row4 0501A8C0:46A0 0A "$other")" ""
check "another user connected, not listening" 0 "$(row4 0100007F:46A0 01 "$other")" ""
check "another user on another port" 0 "$(row4 0100007F:46A1 0A "$other")" ""
check "nobody" 0 "" ""

# A real listener of this user, read from the kernel's own tables.
coproc listener { python3 -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(); print(s.getsockname()[1], flush=True); sys.stdin.read()'; }
read -r port <&"${listener[0]}"
[ "$(port_listener_uids "$port")" = "$me" ] || fail "the listener on $port reads as '$(port_listener_uids "$port")', not $me"
refuse_foreign_listener "$port" || fail "this user's own listener was refused"
exec {listener[1]}>&-
echo "port owner: ok"
