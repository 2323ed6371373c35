#!/bin/sh
# Builds the Debian package from a build directory, checks what it holds and
# what lintian says of it, installs it into a scratch root with dpkg, runs it
# there, and removes it.
set -eu
build=$1
source=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$build"
cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/quillock_*.deb)

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/quillock ./usr/share/man/man1/quillock.1.gz \
  ./usr/share/doc/quillock/copyright ./usr/share/doc/quillock/changelog.gz \
  ./usr/share/bash-completion/completions/quillock ./usr/share/zsh/vendor-completions/_quillock \
  ./usr/share/fish/vendor_completions.d/quillock.fish; do
  echo "$contents" | grep -q " $path\$" || { echo "package lacks $path"; echo "$contents"; exit 1; }
done
if echo "$contents" | grep -q " ./usr/share/man/man1/quillock.1\$"; then
  echo "the man page is not compressed"
  exit 1
fi
dpkg-deb --field "$deb" Package Version Maintainer Depends

# One version everywhere: the package's is the one the program prints.
version=$(dpkg-deb --field "$deb" Version)
printed=$(./quillock --version)
[ "$printed" = "quillock $version" ] || {
  echo "the package is version $version but the program says: $printed"
  exit 1
}

# No made-up address in what the package says or holds.
dpkg-deb --extract "$deb" "$scratch/files"
dpkg-deb --control "$deb" "$scratch/control"
if { cat "$scratch/control/control" "$scratch/files/usr/share/doc/quillock/copyright"; \
  gzip -dc "$scratch/files/usr/share/doc/quillock/changelog.gz"; \
  gzip -dc "$scratch/files/usr/share/man/man1/quillock.1.gz"; } | grep -q "example\.org"; then
  echo "the package names an address at example.org"
  exit 1
fi
gzip -dc "$scratch/files/usr/share/doc/quillock/changelog.gz" | head -1 |
  grep -q "^quillock ($version) " || { echo "the changelog does not start with $version"; exit 1; }
grep -q "^Copyright: .*The Quillock Project" "$scratch/files/usr/share/doc/quillock/copyright" ||
  { echo "the copyright file does not name the copyright holder"; exit 1; }

# The description names every command the program lists in its help.
description=$(dpkg-deb --field "$deb" Description)
commands=$(./quillock --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || { echo "no commands found in quillock --help"; exit 1; }
for command in $commands; do
  echo "$description" | grep -Eq "[(, ]$command[,)]" ||
    { echo "the package description does not name the command $command:"; echo "$description"; exit 1; }
done

# Lintian's errors and warnings fail the check.
command -v lintian >/dev/null 2>&1 || { echo "lintian is missing: run make deps"; exit 1; }
lintian --no-cfg "$deb" >"$scratch/lintian.log" 2>&1 || true
grep -v "running with root privileges" "$scratch/lintian.log" || true
if grep -q "^[EW]: " "$scratch/lintian.log"; then
  echo "lintian reports errors or warnings"
  exit 1
fi

root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -i "$deb"
"$root/usr/bin/quillock" --version | grep -q "quillock 4.01"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -r quillock
for path in usr/bin/quillock usr/share/man/man1/quillock.1.gz usr/share/doc/quillock/copyright \
  usr/share/doc/quillock/changelog.gz; do
  if [ -e "$root/$path" ]; then
    echo "removing the package left $path behind"
    exit 1
  fi
done
echo "package installs and removes cleanly"

# A prefix install, as make install does it, and make uninstall after it. A
# list of files of the user's own install is put back afterwards.
list="$PWD/installed_files.txt"
if [ -f "$list" ]; then cp "$list" "$scratch/list.saved"; fi
restore() {
  if [ -f "$scratch/list.saved" ]; then cp "$scratch/list.saved" "$list"; else rm -f "$list"; fi
}
prefix="$scratch/prefix"
make --no-print-directory -s -C "$source" install-files BUILD="$PWD" PREFIX="$prefix" \
  >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; restore; exit 1; }
for path in bin/quillock share/man/man1/quillock.1.gz share/doc/quillock/copyright \
  share/doc/quillock/changelog.gz share/bash-completion/completions/quillock \
  share/zsh/site-functions/_quillock share/fish/vendor_completions.d/quillock.fish; do
  [ -e "$prefix/$path" ] || { echo "make install lacks $path"; find "$prefix"; restore; exit 1; }
done
if [ -e "$prefix/share/zsh/vendor-completions" ]; then
  echo "a prefix install put the zsh completion where zsh does not look for it"; restore; exit 1
fi
# What make install did not put there stays.
mkdir -p "$prefix/share/man/man1/keep" && touch "$prefix/share/man/man1/other.1"
cpack -G DEB -B "$scratch/again" >/dev/null 2>&1
make --no-print-directory -s -C "$source" uninstall BUILD="$PWD" >"$scratch/uninstall.log" 2>&1 ||
  { cat "$scratch/uninstall.log"; restore; exit 1; }
left=$(cd "$prefix" && find . ! -type d | sort)
restore
[ "$left" = "./share/man/man1/other.1" ] || { echo "make uninstall left: $left"; exit 1; }
[ -d "$prefix/share/man/man1/keep" ] || { echo "make uninstall removed a directory not its own"; exit 1; }
if [ -e "$prefix/share/doc/quillock" ]; then echo "make uninstall left share/doc/quillock"; exit 1; fi
echo "make install and make uninstall leave nothing behind"
