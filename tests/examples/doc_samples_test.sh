#!/bin/bash
# Every C++ sample of docs/plugins.md (each ```cpp block) compiled on its own with the build's
# compiler against the host header, warnings as errors: a guide whose samples no longer compile
# fails here.
#
#   doc_samples_test.sh CXX SOURCE_DIR OUT_DIR
set -u
cxx=$1 src=$2 out=$3
rm -rf "$out" && mkdir -p "$out"
count=$(python3 - "$src/docs/plugins.md" "$out" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
blocks = re.findall(r"^```cpp\n(.*?)^```", text, re.S | re.M)
for i, block in enumerate(blocks, 1):
    open(f"{sys.argv[2]}/sample{i}.cpp", "w", encoding="utf-8").write(block)
print(len(blocks))
PY
) || exit 1
[ "$count" -gt 0 ] || { echo "doc_samples_test.sh: no cpp sample in docs/plugins.md" >&2; exit 1; }
status=0
for sample in "$out"/sample*.cpp; do
    if ! "$cxx" -std=c++17 -Wall -Wextra -Werror -I"$src" -c "$sample" -o "${sample%.cpp}.o"; then
        echo "doc_samples_test.sh: $(basename "$sample") of docs/plugins.md does not compile" >&2
        status=1
    fi
done
exit $status
