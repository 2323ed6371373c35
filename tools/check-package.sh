#!/bin/sh
# Builds the Debian package from a build directory, checks what it holds,
# installs it into a scratch root with dpkg, runs it there, and removes it.
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$build"
cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/quillock_*.deb)

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/quillock ./usr/share/man/man1/quillock.1 \
  ./usr/share/bash-completion/completions/quillock ./usr/share/zsh/vendor-completions/_quillock \
  ./usr/share/fish/vendor_completions.d/quillock.fish; do
  echo "$contents" | grep -q " $path" || { echo "package lacks $path"; echo "$contents"; exit 1; }
done
dpkg-deb --field "$deb" Package Version Depends

root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -i "$deb"
"$root/usr/bin/quillock" --version | grep -q "quillock 4.01"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -r quillock
if [ -e "$root/usr/bin/quillock" ] || [ -e "$root/usr/share/man/man1/quillock.1" ]; then
  echo "removing the package left files behind"
  exit 1
fi
echo "package installs and removes cleanly"
