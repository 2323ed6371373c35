#!/bin/sh
# Builds the Debian package from a build directory, checks what it holds and
# what lintian says of it, installs it into a scratch root with dpkg, runs it
# there, and removes it.
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$build"
cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/quillock_*.deb)

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/quillock ./usr/share/man/man1/quillock.1.gz \
  ./usr/share/doc/quillock/copyright ./usr/share/doc/quillock/changelog.Debian.gz \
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
  gzip -dc "$scratch/files/usr/share/doc/quillock/changelog.Debian.gz"; \
  gzip -dc "$scratch/files/usr/share/man/man1/quillock.1.gz"; } | grep -q "example\.org"; then
  echo "the package names an address at example.org"
  exit 1
fi
gzip -dc "$scratch/files/usr/share/doc/quillock/changelog.Debian.gz" | head -1 |
  grep -q "^quillock ($version) " || { echo "the changelog does not start with $version"; exit 1; }
grep -q "^Copyright: .*The Quillock Project" "$scratch/files/usr/share/doc/quillock/copyright" ||
  { echo "the copyright file does not name the copyright holder"; exit 1; }

# Lintian's errors fail the check; its warnings are shown.
command -v lintian >/dev/null 2>&1 || { echo "lintian is missing: run make deps"; exit 1; }
lintian --no-cfg "$deb" >"$scratch/lintian.log" 2>&1 || true
grep -v "running with root privileges" "$scratch/lintian.log" || true
if grep -q "^E: " "$scratch/lintian.log"; then
  echo "lintian reports errors"
  exit 1
fi

root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -i "$deb"
"$root/usr/bin/quillock" --version | grep -q "quillock 4.01"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -r quillock
for path in usr/bin/quillock usr/share/man/man1/quillock.1.gz usr/share/doc/quillock/copyright \
  usr/share/doc/quillock/changelog.Debian.gz; do
  if [ -e "$root/$path" ]; then
    echo "removing the package left $path behind"
    exit 1
  fi
done
echo "package installs and removes cleanly"
