#!/bin/sh
# Installs a finished build under a scratch prefix, then makes its Debian
# package and unpacks that the way dpkg would, without root, and runs what
# it holds.
set -eu
build=$1
source=$2
test_name=install_test
. "$(dirname "$0")/package_test_support.sh"

# cmake --install: programs in bin, vexa's writer and decoder in libexec/vexa, pages in
# share/man/man1, under the prefix given.
quietly cmake --install "$build" --prefix "$scratch/prefix"
for file in bin/vexa bin/kol libexec/vexa/vexa-writer libexec/vexa/vexa-decoder; do
  [ -x "$scratch/prefix/$file" ] || fail "not installed as a program: $file"
done
for file in share/man/man1/vexa.1.gz share/man/man1/kol.1.gz; do
  gzip -t "$scratch/prefix/$file" 2>/dev/null || fail "not installed as a gzipped page: $file"
done

# cpack -G DEB: one package, depending on unzip and the libraries the
# programs link (and on no libzip, which nothing uses), holding exactly
# the two programs, vexa's writer and decoder and the two pages, owned by root.
quietly cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package"
set -- "$scratch"/package/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "not one package: $*"
deb=$1

[ "$(dpkg-deb -f "$deb" Package)" = vexa-kol ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in unzip zlib1g libattr1 libarchive13 libzstd1 libbz2-1.0 libisal2; do
  case ", $depends," in
    *", $needed,"* | *", $needed ("*) ;;
    *) fail "Depends lacks $needed: $depends" ;;
  esac
done
case ", $depends," in
  *", zip,"* | *", zip ("*) fail "Depends names zip, which nothing runs: $depends" ;;
  *", libzip"*) fail "Depends names libzip, which nothing links: $depends" ;;
esac

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' >"$scratch/contents"
cat >"$scratch/expected" <<'LIST'
-rwxr-xr-x root/root ./usr/bin/kol
-rwxr-xr-x root/root ./usr/bin/vexa
-rwxr-xr-x root/root ./usr/libexec/vexa/vexa-decoder
-rwxr-xr-x root/root ./usr/libexec/vexa/vexa-writer
-rw-r--r-- root/root ./usr/share/doc/vexa-kol/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/vexa-kol/copyright
-rw-r--r-- root/root ./usr/share/man/man1/kol.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/vexa.1.gz
LIST
LC_ALL=C sort -k3 "$scratch/contents" | diff "$scratch/expected" - >&2 || fail "package contents differ"

# What a distribution checks: lintian finds no error and no warning (its
# complaint about running as root is no finding), and both programs are
# built hardened.
lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1 || {
  status=$?
  cat "$scratch/lintian" >&2
  fail "lintian: status $status"
}
if grep -E '^(E|W): ' "$scratch/lintian" >&2; then
  fail "lintian reports the findings above"
fi

# What the package holds works: vexa lists the sample as the tested build
# does and finds its writer where the package puts it, man finds both
# pages, and kol's usage text is the one its page shows.
root=$scratch/root
dpkg-deb -x "$deb" "$root"

"$root/usr/bin/vexa" list "$source/examples/sample.zip" >"$scratch/listing" || fail "packaged vexa list: status $?"
"$build/bin/vexa" list "$source/examples/sample.zip" >"$scratch/expected_listing"
[ -s "$scratch/listing" ] || fail "packaged vexa listed nothing"
diff "$scratch/expected_listing" "$scratch/listing" >&2 || fail "packaged vexa lists otherwise"
cp "$source/examples/sample.zip" "$scratch/written.zip"
"$root/usr/bin/vexa" copyin "$scratch/written.zip" added.txt "$source/LICENSE" || fail "packaged vexa copyin: status $?"
"$root/usr/bin/vexa" copyout "$scratch/written.zip" added.txt "$scratch/added" || fail "packaged vexa copyout: status $?"
cmp -s "$source/LICENSE" "$scratch/added" || fail "packaged vexa wrote another member"
# ... and its decoder, for a method unzip lacks.
python3 -c 'import sys, zipfile
zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_LZMA).write(sys.argv[2], "licence")' "$scratch/lzma.zip" "$source/LICENSE"
"$root/usr/bin/vexa" copyout "$scratch/lzma.zip" licence "$scratch/decoded" || fail "packaged vexa copyout of LZMA: status $?"
cmp -s "$source/LICENSE" "$scratch/decoded" || fail "packaged vexa decoded another member"

for name in vexa kol; do
  found=$(MANPATH="$root/usr/share/man" man -w "$name") || fail "man finds no page for $name"
  [ "$found" = "$root/usr/share/man/man1/$name.1.gz" ] || fail "man finds $found for $name"
  MANPATH="$root/usr/share/man" MANPAGER=cat MANWIDTH=80 man "$name" 2>/dev/null | grep -q "^SYNOPSIS" \
    || fail "man $name shows no synopsis"
done

# The four lines of hardening-check that can say yes on this system; its
# other three cannot (no call's size is known to the compiler, no frame
# needs a probe, Debian 12's start-up objects carry no IBT property).
for program in bin/vexa bin/kol libexec/vexa/vexa-writer libexec/vexa/vexa-decoder; do
  hardening-check "$root/usr/$program" >"$scratch/hardening" 2>&1 || true
  for line in 'Position Independent Executable: yes' 'Stack protected: yes' 'Read-only relocations: yes' \
    'Immediate binding: yes'; do
    grep -qF " $line" "$scratch/hardening" || { cat "$scratch/hardening" >&2; fail "$program: not \"$line\""; }
  done
done

# The copyright file is Debian's machine-readable one, with the licence whole.
copyright=$root/usr/share/doc/vexa-kol/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" \
  || fail "copyright: no Format line"
grep -qx 'Files: \*' "$copyright" || fail "copyright: no Files: * paragraph"
sed -n 's/^ //p' "$copyright" | sed 's/^\.$//' >"$scratch/licence"
sed '1,2d' "$source/LICENSE" | diff - "$scratch/licence" >&2 || fail "copyright: the licence text differs from LICENSE"

TERM=dumb "$root/usr/bin/kol" -h </dev/null >"$scratch/usage" || fail "packaged kol -h: status $?"
gzip -dc "$root/usr/share/man/man1/kol.1.gz" | sed -n '/^\$ kol -h$/,/^\.Ed$/p' | sed '1d;$d' >"$scratch/page_usage"
[ -s "$scratch/page_usage" ] || fail "kol's page shows no usage text"
diff "$scratch/page_usage" "$scratch/usage" >&2 || fail "kol's page shows another usage text"
