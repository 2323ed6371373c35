#!/bin/bash
# What the wrong-password guard costs a batch decrypted with the right
# password: COUNT files of SIZE bytes of text, decrypted with the guard and
# with --force (no guard), in alternating rounds; medians of ROUNDS.
#   bench/cli_guard_batch.sh [BINARY] [DIR]    (COUNT=20000 SIZE=4096 ROUNDS=3 JOBS=)
set -euo pipefail
binary=${1:-build/quillock}
base=${2:-/dev/shm}
count=${COUNT:-20000}
size=${SIZE:-4096}
rounds=${ROUNDS:-3}
jobs=${JOBS:+-j $JOBS}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

dir=$(mktemp -d "$base/guardXXXXXX")
trap 'rm -rf "$dir"' EXIT
echo "batch password" >"$dir/key"
mkdir "$dir/files"
python3 - "$dir/files" "$count" "$size" <<'PY'
import sys, os
d, n, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
words = "the of and to in report figures budget year office letter minutes agreed".split()
for i in range(n):
    text, k, length = [], i, 0
    while length < size:
        k = (k * 1103515245 + 12345) & 0x7fffffff
        text.append(words[k % len(words)])
        length += len(text[-1]) + 1
    with open(os.path.join(d, "f%05d.txt" % i), "w") as f:
        f.write((" ".join(text))[:size])
PY

# "wall cpu": seconds elapsed, and seconds of processor time (user + system).
seconds() {
  /usr/bin/time -f '%e %U %S' -o "$dir/time" "$@" >/dev/null
  awk '{printf "%s %.2f\n", $1, $2 + $3}' "$dir/time"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

guarded=() forced=()
guarded_run() {
  "$binary" encrypt -q -r $jobs -k "$dir/key" "$dir/files"
  sync
  guarded+=("$(seconds "$binary" decrypt -q -r $jobs -k "$dir/key" "$dir/files")")
}
forced_run() {
  "$binary" encrypt -q -r $jobs -k "$dir/key" "$dir/files"
  sync
  forced+=("$(seconds "$binary" decrypt -q -r -f $jobs -k "$dir/key" "$dir/files")")
}
# Which of the two goes first alternates, so that neither always follows the other.
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then
    guarded_run
    forced_run
  else
    forced_run
    guarded_run
  fi
done
column() { printf '%s\n' "$@" | awk -v c="$field" '{print $c}' | median; }
field=1 g=$(column "${guarded[@]}")
field=1 f=$(column "${forced[@]}")
field=2 gc=$(column "${guarded[@]}")
field=2 fc=$(column "${forced[@]}")
printf 'decrypt %d files of %d bytes on %s%s, medians of %d:\n' "$count" "$size" "$base" \
  "${jobs:+ ($jobs)}" "$rounds"
printf '  elapsed: guard %.2f s, --force %.2f s, guard costs %+.1f%%\n' \
  "$g" "$f" "$(echo "($g - $f) * 100 / $f" | bc -l)"
printf '  processor time: guard %.2f s, --force %.2f s, guard costs %+.1f%%\n' \
  "$gc" "$fc" "$(echo "($gc - $fc) * 100 / $fc" | bc -l)"
