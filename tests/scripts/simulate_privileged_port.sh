#!/usr/bin/env bash
# scripts/simulate --port P, run by a user who may not bind P (a port below
# the first unprivileged one, as a rule 1024), on a finished build:
#
#   simulate_privileged_port.sh BUILD WORK
#
# The run is refused saying that the port may not be used, not that it is
# taken, and lays no board. Run as root, the script runs in a user
# namespace of its own, where it keeps its files but has no privilege over
# this machine's network. Ends with 77 (skipped) where every port is free
# to use.
set -euo pipefail
PROJECT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
work=$2

first=$(</proc/sys/net/ipv4/ip_unprivileged_port_start)
if ((first <= 1)); then
  echo "every port may be used by an ordinary user here (ip_unprivileged_port_start $first): skipped"
  exit 77
fi
port=$((first - 1))
((port <= 65535)) || port=65535

rm -rf "$work"
mkdir -p "$work"
as_user=()
((EUID != 0)) || as_user=(unshare --user)
status=0
env -u DISPLAY SIMULATE_BUILD="$build" SIMULATE_BOARD="$work/board" \
  "${as_user[@]}" "$PROJECT_ROOT/scripts/simulate" --port "$port" >"$work/out" 2>"$work/err" </dev/null || status=$?

fail() {
  echo "scripts/simulate --port $port: $*" >&2
  echo "-- its stdout:" >&2
  cat "$work/out" >&2
  echo "-- its stderr:" >&2
  cat "$work/err" >&2
  exit 1
}
((status == 1)) || fail "status $status, not 1"
expect="simboard-relay: port $port of 127.0.0.1 may not be used by this user: binding a port below $first needs privilege"
grep -qxF "$expect" "$work/err" || fail "no line \"$expect\""
[[ ! -e $work/board ]] || fail "it laid a board"
echo "refused as expected: $expect"
