#!/bin/sh
# Installs what the tests need on a Debian machine when it is missing:
# GoogleTest, Google Benchmark, libvterm and pkg-config (the terminal tests),
# clang and its libFuzzer runtime (fuzzing), strace and lintian (the package
# check), the shells whose completion scripts are tested, and libfuse 3 (the
# read-only mount and its tests).
missing=""
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev libgmock-dev"
[ -f /usr/include/benchmark/benchmark.h ] || missing="$missing libbenchmark-dev"
[ -f /usr/include/vterm.h ] || missing="$missing libvterm-dev"
command -v pkg-config >/dev/null 2>&1 || missing="$missing pkg-config"
command -v clang++ >/dev/null 2>&1 || missing="$missing clang"
# libFuzzer's runtime comes apart from the compiler.
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  missing="$missing libclang-rt-dev"
# The file job's flush order is checked by tracing its system calls.
command -v strace >/dev/null 2>&1 || missing="$missing strace"
# The guard's corpus of old DOS files is written by a script.
command -v python3 >/dev/null 2>&1 || missing="$missing python3"
# The package check runs lintian on the .deb.
command -v lintian >/dev/null 2>&1 || missing="$missing lintian"
# The man page is rendered with warnings on.
command -v groff >/dev/null 2>&1 || missing="$missing groff-base"
# The completion scripts are run in the shells they are for.
command -v zsh >/dev/null 2>&1 || missing="$missing zsh"
command -v fish >/dev/null 2>&1 || missing="$missing fish"
[ -f /usr/share/bash-completion/bash_completion ] || missing="$missing bash-completion"
# The mount is built where pkg-config finds fuse3; its tests unmount with fusermount3.
[ -f /usr/include/fuse3/fuse.h ] || missing="$missing libfuse3-dev"
command -v fusermount3 >/dev/null 2>&1 || missing="$missing fuse3"
[ -n "$missing" ] || exit 0

exec sh "$(dirname "$0")/apt-install.sh" "the test dependencies" $missing
