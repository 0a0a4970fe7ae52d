#!/bin/bash
# krta-sim's model commands as a modeller meets them: check-scene on good, partial and bad
# models with their exit statuses and findings, layers as text and JSON, and --scene with a
# model that cannot be read (nothing runs, nothing is written).
#
#   model_cli_test.sh SOURCE_DIR KRTA_SIM TINY_PLUGIN LEAKY_TINY_PLUGIN
set -uo pipefail
src=$1
sim=$2
tiny=$3
leaky=$4
bin=$(dirname "$sim")
work=$(mktemp -d "${TMPDIR:-/tmp}/krta-model-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "model_cli_test: $*" >&2; failures=$((failures + 1)); }

printf '{"asset": {"version": "2.0"}, "nodes": [{"name": "crate"}]}' >"$work/no-aircraft.gltf"
printf 'not a model at all' >"$work/junk.glb"

# One case a line: intent | expected exit status | text the output must hold | arguments.
# The arguments are split on spaces; @ stands for the work folder, % for the source folder,
# ^ for the simulator's folder (where the built plug-ins are), ~ for the test's own plug-in and +
# for its variant that keeps a block taken on command 12 past CMD_TERMINATE.
cases=$(cat <<'END'
built-in pellan model for pellan|0|pellan.glb for pellan: 84 layer names looked up, 0 missing|check-scene %/sim/models/pellan.glb -a pellan
built-in durro model for durro|0|durro.glb for durro: 79 layer names looked up, 0 missing|check-scene %/sim/models/durro.glb -a durro
the durro model for pellan misses layers|1|missing: 01_spoiler01, 02_spoiler01|check-scene %/sim/models/durro.glb -a pellan
and names its near miss|1|near miss: the model's "04body03" for "04_body03"|check-scene %/sim/models/durro.glb -a pellan
and the model's own layers|1|not looked up: fuselage, cockpit, fin|check-scene %/sim/models/durro.glb -a pellan
findings as JSON|1|"missing": [|check-scene %/sim/models/durro.glb -a pellan --json
a model without an aircraft|2|no-aircraft.gltf: no aircraft|check-scene @/no-aircraft.gltf -a pellan
a file that is not a model|2|junk.glb: not a glTF 2.0 model|check-scene @/junk.glb
a file that is not there|2|nosuch.glb|check-scene @/nosuch.glb
an unknown deliverable|2|-a|check-scene %/sim/models/pellan.glb -a nosuch
the layer contract as text|0|X_spoiler01        rx -80..0; during commands|layers -a pellan
the layer contract as JSON|0|"name": "Level1"|layers -a durro --json
--scene with a model that cannot be read|2|junk.glb: not a glTF 2.0 model|flaps --scene @/junk.glb -o @/out-junk
--scene with the built-in model|0|pellan / flaps: ok|flaps -a pellan --scene %/sim/models/pellan.glb -o @/out-model
a plug-in not built here|0|tiny_plugin / flaps: ok|flaps --plugin ~ -o @/out-tiny
several plug-ins give one table|0|tiny_plugin  flaps            ok|flaps --plugin ~ --plugin ^/pellan.so -o @/out-two
with the deliverable's line in it|0|pellan       flaps            ok|flaps --plugin ~ --plugin ^/pellan.so -o @/out-two-again
a plug-in that keeps memory after one command code|1|FAILED teardown-after-every-command: command 12 between CMD_INIT and CMD_TERMINATE|flaps --plugin + -o @/out-leaky
names the check in the table|1|FAILED            0  1 (teardown-after-every-command)|flaps --plugin ~ --plugin + -o @/out-leaky-two
END
)
while IFS='|' read -r intent status text args; do
    args=${args//@/$work}
    args=${args//%/$src}
    args=${args//^/$bin}
    args=${args//\~/$tiny}
    args=${args//+/$leaky}
    # shellcheck disable=SC2086
    "$sim" $args >"$work/stdout" 2>"$work/stderr"
    rc=$?
    [ "$rc" -eq "$status" ] || fail "$intent: exit $rc, expected $status: $(head -c 400 "$work/stderr")"
    grep -qF -- "$text" "$work/stdout" "$work/stderr" ||
        fail "$intent: no \"$text\" in: $(head -c 400 "$work/stdout") $(head -c 400 "$work/stderr")"
done <<<"$cases"
[ ! -e "$work/out-junk" ] || fail "--scene with a bad model: the output folder was written"

[ $failures -eq 0 ] && echo "model_cli_test: passed"
exit $((failures > 0))
