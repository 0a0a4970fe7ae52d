#!/bin/bash
# Nothing is left behind: an interrupting signal to krta-sim playing four runs side by side,
# each stuck in a plug-in that never returns, ends every process of the call; so does the end
# of the parent itself (a kill it cannot see), through the children's death signal.
#
#   process_test.sh KRTA_SIM LOOPING_PLUGIN
set -euo pipefail
sim=$1
plugin=$2
work=$(mktemp -d /tmp/krta-process.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "process_test: $*" >&2; exit 1; }
for k in 1 2 3 4; do printf 'send 27 0 0 45\nwait 100ms\n' > "$work/stuck$k.scn"; done

# Processes whose command line names the folder (the call and each run's process do).
count() { pgrep -f -- "$1" | wc -l || true; }

# signal | exit status the call must give (empty: not its to give) | intent
cases=(
  "TERM|143|the usual way to stop a program"
  "INT|130|Ctrl-C"
  "HUP|129|the terminal went away"
  "KILL||the parent killed outright: the children end by their death signal"
)
for row in "${cases[@]}"; do
  IFS='|' read -r signal status intent <<< "$row"
  out="$work/out-$signal"
  "$sim" --plugin "$plugin" -j 4 -o "$out" --watchdog 3600 \
    -f "$work/stuck1.scn" -f "$work/stuck2.scn" -f "$work/stuck3.scn" -f "$work/stuck4.scn" \
    > "$work/$signal.log" 2>&1 &
  parent=$!
  # Until the four runs are stuck in their plug-in (the call and four children).
  for _ in $(seq 1 200); do [ "$(count "$out")" -ge 5 ] && break; sleep 0.05; done
  [ "$(count "$out")" -ge 5 ] || fail "$intent: the four runs did not start ($(count "$out") processes)"
  kill -"$signal" "$parent"
  set +e
  wait "$parent"
  got=$?
  set -e
  [ -z "$status" ] || [ "$got" = "$status" ] || fail "$intent: exit status $got, not $status: $(cat "$work/$signal.log")"
  for _ in $(seq 1 100); do [ "$(count "$out")" = 0 ] && break; sleep 0.05; done
  [ "$(count "$out")" = 0 ] || fail "$intent: $(count "$out") processes of the call remain: $(pgrep -af -- "$out")"
  if [ -n "$status" ]; then
    grep -q "4 interrupted" "$work/$signal.log" || fail "$intent: the tally does not say so: $(cat "$work/$signal.log")"
  fi
  echo "ok: SIG$signal: $intent"
done
