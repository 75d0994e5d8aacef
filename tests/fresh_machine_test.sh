#!/bin/sh
# The README's two set-up commands on a machine with nothing installed: a
# minimal Debian 12 made with debootstrap, plus git, in a private mount
# namespace with /proc, /dev and /sys mounted. The repository's committed
# HEAD is cloned into it and `./run demo` and `./run test` run in turn.
# Needs root, debootstrap and the network to a Debian mirror; takes about
# ten minutes. Not part of `./run test`.
#   tests/fresh_machine_test.sh [FOLDER]   (default: a new folder in /var/tmp)
set -eu
repository=$(cd "$(dirname "$0")/.." && pwd)
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh_machine_test: needs root (debootstrap, chroot, mount)" >&2
  exit 1
fi
command -v debootstrap >/dev/null || { echo "fresh_machine_test: needs debootstrap (apt-get install -y debootstrap)" >&2; exit 1; }

root=${1:-$(mktemp -d /var/tmp/vexa-fresh-XXXXXX)}
# The new system's / as a real one is: mktemp's 0700 would keep every user
# but root from its files (the tests run some as nobody).
chmod 755 "$root"
echo "fresh_machine_test: a minimal Debian 12 in $root"
debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -20 "$root.debootstrap.log" >&2; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
rm -rf "$root/root/vexa"
git clone -q "$repository" "$root/root/vexa"

# Everything mounted here goes with the namespace when the test ends.
unshare --mount --fork sh -eu -c '
  root=$1
  mount --make-rprivate /
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs tmpfs "$root/tmp"
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    sh -euc "cd /root/vexa && ./run demo && ./run test"
' fresh_machine "$root"
echo "fresh_machine_test: both commands passed on a fresh Debian 12"
