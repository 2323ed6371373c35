#!/bin/bash
# What the wrong-password guard costs a batch decrypted with the right
# password: COUNT files of SIZE bytes of text (CONTENT=random: of random
# bytes, which the guard refuses as it cannot judge them), decrypted with the
# guard and with --force (no guard), in alternating rounds, beside the time
# encrypting them took; medians of ROUNDS.
#   bench/cli_guard_batch.sh [BINARY] [DIR]    (COUNT=20000 SIZE=4096 ROUNDS=3 JOBS= CONTENT=text)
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
python3 - "$dir/files" "$count" "$size" "${CONTENT:-text}" <<'PY'
import sys, os, random
d, n, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
if sys.argv[4] == "random":
    rng = random.Random(4)
    for i in range(n):
        with open(os.path.join(d, "f%05d.bin" % i), "wb") as f:
            f.write(rng.randbytes(size))
    sys.exit(0)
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
  /usr/bin/time -f '%e %U %S' -o "$dir/time" "$@" >/dev/null 2>"$dir/err" || true
  awk 'END {printf "%s %.2f\n", $1, $2 + $3}' "$dir/time"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

guarded=() forced=() encrypted=()
encrypt() {
  encrypted+=("$(seconds "$binary" encrypt -q -r $jobs -k "$dir/key" "$dir/files")")
  sync
}
guarded_run() {
  encrypt
  guarded+=("$(seconds "$binary" decrypt -q -r $jobs -k "$dir/key" "$dir/files" || true)")
  # Files the guard refused are encrypted still: decrypt them for the next round.
  "$binary" decrypt -q -r -f $jobs -k "$dir/key" "$dir/files" >/dev/null 2>&1 || true
}
forced_run() {
  encrypt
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
field=1 e=$(column "${encrypted[@]}")
field=2 ec=$(column "${encrypted[@]}")
printf 'decrypt %d files of %d bytes on %s%s, medians of %d:\n' "$count" "$size" "$base" \
  "${jobs:+ ($jobs)}" "$rounds"
printf '  elapsed: guard %.2f s, --force %.2f s, guard costs %+.1f%%\n' \
  "$g" "$f" "$(echo "($g - $f) * 100 / $f" | bc -l)"
printf '  encrypting them: %.2f s elapsed, %.2f s processor time; guarded decrypt / encrypt %.2fx\n' \
  "$e" "$ec" "$(echo "$g / $e" | bc -l)"
printf '  processor time: guard %.2f s, --force %.2f s, guard costs %+.1f%%\n' \
  "$gc" "$fc" "$(echo "($gc - $fc) * 100 / $fc" | bc -l)"
