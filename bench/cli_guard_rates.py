#!/usr/bin/env python3
# The wrong-password guard's rates through the real binary, with `check`
# (the judgement decrypt makes, without writing): for every sample at every
# level and PASSWORDS random right passwords, how often the right one is
# refused (false refusal), and of WRONG random wrong ones each, how often one
# is not refused although `recover` finds a clear winner (missed refusal).
# Wrong passwords with the right one's hash open the file and are left out.
#   bench/cli_guard_rates.py [PASSWORDS [WRONG]]
import subprocess, os, random, tempfile, sys
import pathlib
root = pathlib.Path(__file__).resolve().parent.parent
Q = str(root / "build" / "quillock")
data = str(root / "tests" / "data")
files = {}
for name in ["archive.zip","image.png","random.bin","readme.txt","source.c","cli/gradient.png","cli/letters.zip","cli/sources.zip"]:
    files[name] = open(os.path.join(data, name), "rb").read()
files["guard_corpus_test.cpp"] = (root / "tests/cli/guard_corpus_test.cpp").read_bytes()
files["README.md"] = (root / "README.md").read_bytes()
files["tiny"] = b"Hi there"
rng = random.Random(7)
alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_.!"
import math
def phash(p):
    return sum(ord(c) - 1 + int(math.floor(math.atan(i) * math.pi + 0.5)) for i, c in enumerate(p.upper(), 1))
def pw():
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(4, 14)))
d = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
def run(*args):
    return subprocess.run([Q] + list(args), cwd=d, capture_output=True)
stats = {"right": 0, "false_refusal": 0, "wrong": 0, "wrong_clear": 0, "missed": 0, "refused_unclear": 0}
per = {}
PASSWORDS = int(sys.argv[1]) if len(sys.argv) > 1 else 4
WRONG = int(sys.argv[2]) if len(sys.argv) > 2 else 5
for name, content in files.items():
    for level in range(1, 6):
        for p in range(PASSWORDS):
            right = pw()
            open(os.path.join(d, "k"), "w").write(right + "\n")
            open(os.path.join(d, "f"), "wb").write(content)
            assert run("encrypt", "-q", "-l", str(level), "-k", "k", "f").returncode == 0
            clear = b"best: seed" in run("recover", "f").stdout
            r = run("check", "-k", "k", "f")
            stats["right"] += 1
            if b"does not open" in r.stdout or r.returncode != 0:
                stats["false_refusal"] += 1
                print("FALSE REFUSAL", name, level, right)
            for w in range(WRONG):
                wrong = pw()
                open(os.path.join(d, "w"), "w").write(wrong + "\n")
                r = run("check", "-k", "w", "f")
                refused = b"does not open" in r.stdout
                opened = r.stdout.endswith(b": the password opens it\n")
                if phash(wrong) == phash(right):
                    stats["same_hash"] = stats.get("same_hash", 0) + 1
                    continue
                stats["wrong"] += 1
                key = (name, clear)
                per.setdefault(key, [0, 0, 0])
                per[key][0] += 1
                if refused: per[key][1] += 1
                if opened: per[key][2] += 1
                if clear:
                    stats["wrong_clear"] += 1
                    if not refused:
                        stats["missed"] += 1
                elif refused:
                    stats["refused_unclear"] += 1
print(stats)
for k, v in sorted(per.items()):
    print(k, "runs", v[0], "refused", v[1], "judged open", v[2])
import shutil
shutil.rmtree(d)
