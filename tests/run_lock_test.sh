#!/usr/bin/env bash
# scripts/run's lock: kept in the data folder, made 0700; a link planted where the lock goes is
# removed, never written through; a data folder that is a link is refused; a second run is
# refused while the first holds the lock, and served once it has ended.
set -euo pipefail
run_lock=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$run_lock"

data="$work/data/Tessaly"
mkdir -p "$data" && chmod 755 "$data"
echo keep >"$work/victim"
ln -s "$work/victim" "$data/run.lock"
(take_run_lock "$data") || fail "the lock was not taken"
[ "$(cat "$work/victim")" = keep ] || fail "the lock wrote through a link"
[ -f "$data/run.lock" ] && [ ! -L "$data/run.lock" ] || fail "the lock is not a plain file"
[ "$(stat -c %a "$data")" = 700 ] || fail "the data folder is $(stat -c %a "$data"), not 700"
[ "$(stat -c %a "$data/run.lock")" = 600 ] || fail "the lock is $(stat -c %a "$data/run.lock"), not 600"

# A data folder that is a link (to a folder someone else chose) is not used.
mkdir "$work/elsewhere"
ln -s "$work/elsewhere" "$work/linked"
set +e
(take_run_lock "$work/linked" 2>"$work/err")
code=$?
set -e
[ "$code" = 2 ] || fail "a linked data folder gave $code"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the lock went into the link's target"
grep -q "not a folder of this user's own" "$work/err" || fail "no reason given: $(cat "$work/err")"

# One holder at a time: the first holds the lock until its input ends.
coproc holder { source "$run_lock"; take_run_lock "$data" && echo held && read -r _; }
read -r line <&"${holder[0]}"
[ "$line" = held ] || fail "the first run did not take the lock"
set +e
(take_run_lock "$data" 2>"$work/err")
code=$?
set -e
[ "$code" = 1 ] || fail "a second run gave $code while the first holds the lock"
grep -q "already running from scripts/run (pid $$)" "$work/err" || fail "$(cat "$work/err")"
holder_pid=$holder_PID
exec {holder[1]}>&-
wait "$holder_pid" || true  # its read ends with its input
(take_run_lock "$data") || fail "the lock was not free once the first run ended"
echo "run lock: ok"
