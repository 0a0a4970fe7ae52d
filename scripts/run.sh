#!/bin/bash
# The project's main job: the simulator on the built-in default scenarios.
# Placeholder until the simulator lands: installs what is missing and makes the native build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset native
cmake --build --preset native
echo "run.sh: the native build is in build/native; the simulator itself is not there yet."
