#!/bin/sh
# apt-install.sh WHAT PACKAGE...: installs the Debian packages as root, or
# through sudo when it needs no password; otherwise says how. WHAT names them
# in messages ("the test dependencies").
what=$1
shift
cmd="apt-get update && apt-get install -y $*"
if [ "$(id -u)" = 0 ]; then
  sh -c "$cmd" || { echo "installing $what failed; run: $cmd" >&2; exit 1; }
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo sh -c "$cmd" || { echo "installing $what failed; run: sudo sh -c '$cmd'" >&2; exit 1; }
else
  echo "Missing $what: $*" >&2
  echo "Install them with: sudo sh -c '$cmd'" >&2
  exit 1
fi
