#!/bin/sh
# Installs what bench/compare measures quillock against on a Debian machine
# when it is missing: ccrypt, age and openssl, and python3 for the batch
# floors. The tests do not need any of them.
missing=""
command -v ccrypt >/dev/null 2>&1 || missing="$missing ccrypt"
{ command -v age >/dev/null 2>&1 && command -v age-keygen >/dev/null 2>&1; } || missing="$missing age"
command -v openssl >/dev/null 2>&1 || missing="$missing openssl"
command -v python3 >/dev/null 2>&1 || missing="$missing python3"
[ -n "$missing" ] || exit 0

exec sh "$(dirname "$0")/apt-install.sh" "the benchmark tools" $missing
