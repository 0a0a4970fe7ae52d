#!/bin/bash
# Nothing is left behind: an interrupting signal to krta-sim playing four runs side by side,
# each stuck in a plug-in that never returns, ends every process of the call; so does the end
# of the parent itself (a kill it cannot see), through the children's death signal on Linux and
# the job object they sit in on Windows.
#
#   process_test.sh KRTA_SIM LOOPING_PLUGIN [EMULATOR]
#
# With EMULATOR (the Windows build: cmake/wine-run.sh) krta-sim.exe and the DLL run under Wine.
# There a SIGINT to the program's process is what Wine makes of a console's Ctrl-C: the
# CTRL_C_EVENT to its console handler, which ends the children and interrupts the call, as on
# Windows. SIGTERM, SIGHUP and SIGKILL end the Wine process outright (the program sees nothing):
# the job object's end must take its children.
set -euo pipefail
sim=$1
plugin=$2
emulator=${3:-}
work=$(mktemp -d /tmp/krta-process.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "process_test: $*" >&2; exit 1; }
# A path as the simulator is given it.
p() { if [ -n "$emulator" ]; then echo "Z:$1"; else echo "$1"; fi; }
for k in 1 2 3 4; do printf 'send 27 0 0 45\nwait 100ms\n' > "$work/stuck$k.scn"; done

# Processes whose command line names the folder (the call, each run's process, and under Wine
# the runner's shell).
count() { pgrep -f -- "$1" | wc -l || true; }
# The call's own process: it names the folder and has no status file (each run's process has).
call_of() {
  local pid
  for pid in $(pgrep -f -- "krta-sim.* -o $(p "$1")" || true); do
    tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q -- '--status-file' && continue
    tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q -- 'wine-run.sh' && continue
    echo "$pid"
    return
  done
}

# signal | exit status the call must give (empty: not its to give) | intent
if [ -z "$emulator" ]; then
  cases=(
    "TERM|143|the usual way to stop a program"
    "INT|130|Ctrl-C"
    "HUP|129|the terminal went away"
    "KILL||the parent killed outright: the children end by their death signal"
  )
else
  cases=(
    "INT|130|a console's Ctrl-C, as Wine hands it to the program"
    "TERM||Wine ends the program outright: its job object takes the children"
    "HUP||the terminal went away: as for TERM"
    "KILL||the parent killed outright: its job object takes the children"
  )
fi
# The shell's own wait, once: not the runner's retries of a Wine that died of a signal.
export KRTA_WINE_ONCE=1
for row in "${cases[@]}"; do
  IFS='|' read -r signal status intent <<< "$row"
  out="$work/out-$signal"
  ${emulator:+"$emulator"} "$sim" --plugin "$(p "$plugin")" -j 4 -o "$(p "$out")" --watchdog 3600 \
    -f "$(p "$work/stuck1.scn")" -f "$(p "$work/stuck2.scn")" -f "$(p "$work/stuck3.scn")" \
    -f "$(p "$work/stuck4.scn")" > "$work/$signal.log" 2>&1 &
  background=$!
  # Until the four runs are stuck in their plug-in (the call and four children).
  for _ in $(seq 1 600); do [ "$(count "$out")" -ge 5 ] && [ -n "$(call_of "$out")" ] && break; sleep 0.05; done
  [ "$(count "$out")" -ge 5 ] || fail "$intent: the four runs did not start ($(count "$out") processes)"
  parent=$(call_of "$out")
  [ -n "$parent" ] || fail "$intent: no process of the call: $(pgrep -af -- "$out")"
  # Under Wine the runs' processes are up a moment after they are counted: let them reach the plug-in.
  [ -z "$emulator" ] || sleep 3
  kill -"$signal" "$parent"
  set +e
  wait "$background"
  got=$?
  set -e
  [ -z "$status" ] || [ "$got" = "$status" ] || fail "$intent: exit status $got, not $status: $(cat "$work/$signal.log")"
  for _ in $(seq 1 200); do [ "$(count "$out")" = 0 ] && break; sleep 0.05; done
  [ "$(count "$out")" = 0 ] || fail "$intent: $(count "$out") processes of the call remain: $(pgrep -af -- "$out")"
  if [ -n "$status" ]; then
    grep -q "4 interrupted" "$work/$signal.log" || fail "$intent: the tally does not say so: $(cat "$work/$signal.log")"
  fi
  echo "ok: SIG$signal: $intent"
done
