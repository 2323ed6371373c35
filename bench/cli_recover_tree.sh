#!/bin/bash
# recover over a whole tree without passwords: COUNT text files of SIZE
# bytes, each encrypted with a password of its own (so no two searches
# share an answer), then `recover -r` and `recover -r --json` over the
# tree; medians of ROUNDS, elapsed and processor time.
#   bench/cli_recover_tree.sh [BINARY] [DIR]    (COUNT=20000 SIZE=4096 ROUNDS=3 JOBS=)
set -euo pipefail
binary=${1:-build/quillock}
base=${2:-/dev/shm}
count=${COUNT:-20000}
size=${SIZE:-4096}
rounds=${ROUNDS:-3}
jobs=${JOBS:+-j $JOBS}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

dir=$(mktemp -d "$base/recoverXXXXXX")
trap 'rm -rf "$dir"' EXIT
# Files in a few hundred directories, text of a few words, and a password
# per directory: the passwords go through the program's own prompt rules.
python3 - "$dir" "$count" "$size" <<'PY'
import sys, os
d, n, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
words = "the of and to in report figures budget year office letter minutes agreed".split()
per = 64
for i in range(n):
    sub = os.path.join(d, "tree", "d%04d" % (i // per))
    if i % per == 0:
        os.makedirs(sub)
        with open(os.path.join(d, "key%04d" % (i // per)), "w") as f:
            f.write("PASSWORD %d\n" % (i // per))
    text, k, length = [], i, 0
    while length < size:
        k = (k * 1103515245 + 12345) & 0x7fffffff
        text.append(words[k % len(words)])
        length += len(text[-1]) + 1
    with open(os.path.join(sub, "f%05d.txt" % i), "w") as f:
        f.write((" ".join(text))[:size])
PY
for sub in "$dir"/tree/d*; do
  key="$dir/key${sub##*/d}"
  "$binary" encrypt -q -r -k "$key" "$sub"
done

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() {
  local what=$1
  shift
  local times=() cpus=()
  for ((r = 0; r < rounds; r++)); do
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -f "%U %S" -o "$dir/cpu" "$binary" "$@" >"$dir/out"
    t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc)")
    cpus+=("$(awk '{print $1 + $2}' "$dir/cpu")")
  done
  local lines clear
  lines=$(wc -l <"$dir/out")
  clear=$(grep -c -E '(, clear winner$)|("clear_winner")' "$dir/out" || true)
  printf '%-28s %6d files  %7.2f s elapsed  %7.2f s processor  (%d lines, %d clear winners)\n' \
    "$what" "$count" "$(printf '%s\n' "${times[@]}" | median)" \
    "$(printf '%s\n' "${cpus[@]}" | median)" "$lines" "$clear"
}
echo "$(nproc) processors, $count files of $size bytes, median of $rounds"
measure "recover -r" recover -r $jobs "$dir/tree"
measure "recover -r --json" recover -r --json $jobs "$dir/tree"
