#!/bin/sh
# Builds the Debian package twice, from two fresh build folders at
# different paths and at different times, with SOURCE_DATE_EPOCH set from
# the last commit, and checks that the two files are identical.
set -eu
source=$1
test_name=reproducible_test
. "$(dirname "$0")/package_test_support.sh"

if epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null) && [ -n "$epoch" ]; then
  :
else
  # A source tree without its history: its changelog's time stands in.
  epoch=$(stat -c %Y "$source/CHANGELOG.md")
fi
SOURCE_DATE_EPOCH=$epoch
export SOURCE_DATE_EPOCH

# Builds and packages in $1 and prints the package's path.
package_in() {
  quietly cmake -S "$source" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_BUILD_TESTS=OFF
  quietly cmake --build "$1" -j "$(nproc 2>/dev/null || echo 2)"
  quietly cpack --config "$1/CPackConfig.cmake" -G DEB -B "$1/out"
  set -- "$1"/out/*.deb
  [ $# -eq 1 ] && [ -f "$1" ] || fail "not one package: $*"
  printf '%s\n' "$1"
}

first=$(package_in "$scratch/first build")
# Another second on the clock, and a longer, other path.
sleep 1
second=$(package_in "$scratch/elsewhere/second-build.$$")

if ! cmp -s "$first" "$second"; then
  for deb in "$first" "$second"; do
    dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time >&2 || true
    dpkg-deb -I "$deb" >&2 || true
  done
  fail "the two packages differ: $(sha256sum "$first" "$second" | cut -c1-16 | tr '\n' ' ')"
fi
