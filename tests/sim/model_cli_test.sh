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
# A tug of one's own whose tow bar's mesh reaches 2 m back from its pivot: short of the hook;
# the same bar stretched 1.75 times along z by its node reaches it.
bar='{"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],"nodes":[{"name":"pellan","extras":{"krta":{"role":"aircraft"}},"children":[2]},{"name":"atl","extras":{"krta":{"role":"tug"}},"children":[3,4]},{"name":"nosegear","translation":[0,0,-24.12]},{"name":"atl_all"},{"name":"tbr_L","mesh":0SCALE}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[0.1,0,2.0]}],"bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAzczMPQAAAAAAAAAAAAAAAAAAAAAAAABA"}]}'
printf '%s' "${bar/SCALE/}" >"$work/short-bar.gltf"
printf '%s' "${bar/SCALE/,\"scale\":[1,1,1.75]}" >"$work/stretched-bar.gltf"

# One case a line: intent | expected exit status | text the output must hold | arguments.
# The arguments are split on spaces; @ stands for the work folder, % for the source folder,
# ^ for the simulator's folder (where the built plug-ins are), ~ for the test's own plug-in and +
# for its variant that keeps a block taken on command 12 past CMD_TERMINATE.
cases=$(cat <<'END'
built-in pellan model for pellan|0|pellan.glb for pellan: 84 layer names looked up, 0 missing|check-scene %/sim/models/pellan.glb -a pellan
built-in durro model for durro|0|durro.glb for durro: 79 layer names looked up, 0 missing|check-scene %/sim/models/durro.glb -a durro
the durro model for pellan misses layers, each with what moves it|1|missing 01_spoiler01: moved by spoilers (21), sequence 13, the reset and the clock|check-scene %/sim/models/durro.glb -a pellan
and names its near miss with what to rename|1|the model has "04body03": rename it 04_body03|check-scene %/sim/models/durro.glb -a pellan
and its nose gear is not one of pellan's wheelbases ahead|1|DIFFERS the nose gear's pivot ahead of the reference point (the wheelbase the path run steers by) [nosegear]: the plug-in uses 24.120 m, the model has 23.000 m|check-scene %/sim/models/durro.glb -a pellan
the built-in model keeps every geometric fact|0|0 of 7 geometric facts differ|check-scene %/sim/models/durro.glb
--strict-model on a complete model|0|0 missing, 0 of 8|check-scene %/sim/models/pellan.glb --strict-model
a model of one's own is checked for the deliverable its aircraft node names|1|jet-with-mistakes.gltf: the aircraft node is for pellan|check-scene %/tests/sim/models/jet-with-mistakes.gltf
its misspelt flap is paired with the flap of its digits, and the flaps command and sequences move it|1|missing X_flap0301: moved by flaps (23), landing-run (42), sequences 4, 8, 9, 10, 14, the reset and the clock; the model has "X_flap_0301": rename it X_flap0301|check-scene %/tests/sim/models/jet-with-mistakes.gltf
a dropped letter is a near miss|1|missing Y_nosegear: moved by steer (25), the reset and the clock; the model has "Y_nosgear": rename it Y_nosegear|check-scene %/tests/sim/models/jet-with-mistakes.gltf
a left-out lamp says what lights it|1|missing ldlightml: moved by front-lights (34)|check-scene %/tests/sim/models/jet-with-mistakes.gltf
its nose gear is placed short of the wheelbase|1|the plug-in uses 24.120 m, the model has 22.500 m: the towed path run fails tow-nose-at-bar-end|check-scene %/tests/sim/models/jet-with-mistakes.gltf
-a both gives one section per deliverable|1|jet-with-mistakes.gltf for durro: 79 layer names looked up|check-scene %/tests/sim/models/jet-with-mistakes.gltf -a both
the geometry as JSON|1|"status": "differs"|check-scene %/tests/sim/models/jet-with-mistakes.gltf --json
the built-in tug's bar reaches the hook|1|ok   the tow bar's length: its mesh reaches from its pivot (its far end, which the plug-in puts on the nose gear) back to the tug's hook [tbr_L]: the plug-in uses 3.500 m, the model has 3.500 m|check-scene %/tests/sim/models/jet-with-mistakes.gltf
a tug's bar that stops short of the hook is measured by its mesh|1|DIFFERS the tow bar's length: its mesh reaches from its pivot (its far end, which the plug-in puts on the nose gear) back to the tug's hook [tbr_L]: the plug-in uses 3.500 m, the model has 2.000 m: the bar drawn stops short|check-scene @/short-bar.gltf -a pellan
and by its node's scale|1|the plug-in uses 3.500 m, the model has 3.500 m|check-scene @/stretched-bar.gltf -a pellan
a run on a model that lacks layers is an incomplete model, not ok|0|pellan / flaps: INCOMPLETE MODEL|flaps --scene %/tests/sim/models/jet-with-mistakes.gltf -a pellan -o @/out-jet
and says which of its lines would have moved the missing flap|0|X_flap0301: would have moved at line 3 (flaps 30), line 5 (flaps 100), line 7 (flaps 0)|flaps --scene %/tests/sim/models/jet-with-mistakes.gltf -a pellan -o @/out-jet
the tally counts it apart|0|1 run: 0 clean, 1 on an incomplete model (--strict-model fails them), 0 failed|flaps --scene %/tests/sim/models/jet-with-mistakes.gltf -a pellan -o @/out-jet
a layer only the clock moves says so, as the report's pages do|0|Y_nosegear: none of this run's lines moves it by itself; the clock's ticks of a timed motion do in some runs|flaps --scene %/tests/sim/models/jet-with-mistakes.gltf -a pellan -o @/out-jet
runs in processes of their own say what would have moved it too|0|Y_nosegear: would have moved at line 6 (steer 30)|flaps wheels -j 2 --scene %/tests/sim/models/jet-with-mistakes.gltf -a pellan -o @/out-jet-two
a check that needs the missing fan is not checkable|0|not checkable fan-transparency: needs Z_e2high, which the model lacks|fans --scene %/tests/sim/models/jet-with-mistakes.gltf -a pellan -o @/out-jet-fans
--strict-model fails a run on an incomplete model|1|pellan / flaps: FAILED|flaps --strict-model --scene %/tests/sim/models/jet-with-mistakes.gltf -a pellan -o @/out-jet-strict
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

# A model that says it is for pellan gets no durro section.
"$sim" check-scene "$src/tests/sim/models/jet-with-mistakes.gltf" >"$work/stdout" 2>&1
! grep -q "for durro" "$work/stdout" || fail "a pellan model was checked for durro too"
# The aircraft's extras name the deliverable when its node's name does not.
sed 's/"my pellan jet","extras":{"krta":{"role":"aircraft"}}/"jet","extras":{"krta":{"role":"aircraft","deliverable":"durro"}}/' \
    "$src/tests/sim/models/jet-with-mistakes.gltf" >"$work/for-durro.gltf"
"$sim" check-scene "$work/for-durro.gltf" >"$work/stdout" 2>&1
grep -q "for-durro.gltf: the aircraft node is for durro" "$work/stdout" || fail "extras.krta.deliverable was not read: $(head -c 300 "$work/stdout")"
# summary.json and index.json say the same as the terminal, in their own fields.
grep -q '"result": "incomplete_model"' "$work/out-jet/pellan/flaps/summary.json" || fail "summary.json: no incomplete_model"
grep -q '"missing_layers": \[' "$work/out-jet/pellan/flaps/summary.json" || fail "summary.json: no missing_layers"
grep -q '"result":"incomplete_model".*"missing_layers":\["X_flap0301","Y_nosegear","Z_e2high","ldlightml"\]' \
    "$work/out-jet/index.json" || fail "index.json: the run's row lacks its state or its missing layers"
grep -q '"result": "failed"' "$work/out-jet-strict/pellan/flaps/summary.json" || fail "--strict-model: summary.json not failed"

[ $failures -eq 0 ] && echo "model_cli_test: passed"
exit $((failures > 0))
