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

cmd="apt-get update && apt-get install -y$missing"
if [ "$(id -u)" = 0 ]; then
  sh -c "$cmd" || { echo "installing the benchmark tools failed; run: $cmd" >&2; exit 1; }
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo sh -c "$cmd" || { echo "installing the benchmark tools failed; run: sudo sh -c '$cmd'" >&2; exit 1; }
else
  echo "The benchmark comparison needs:$missing" >&2
  echo "Install them with: sudo sh -c '$cmd'" >&2
  exit 1
fi
