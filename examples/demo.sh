#!/bin/sh
# What a file manager asks of vexa, on examples/sample.zip: the listing,
# one member copied out, then a copy of the archive changed by copyin and
# rm and listed again. $1 is vexa, $2 a folder for the copies.
set -u
vexa=$1
work=$2
sample=$(dirname "$0")/sample.zip
member="docs/read me/notes for you.txt"

# $1 as a shell would need it written: quoted when it holds more than
# letters, digits and ./_-
quoted() {
  case $1 in
    *[!A-Za-z0-9./_-]*) printf "'%s'" "$1" ;;
    *) printf '%s' "$1" ;;
  esac
}

# Shows a command, runs it, and shows its status when it is not 0.
show() {
  printf '$ vexa'
  for word in "$@"; do printf ' %s' "$(quoted "$word")"; done
  echo
  "$vexa" "$@"
  status=$?
  [ "$status" -eq 0 ] || echo "(status $status)"
  return "$status"
}

show list "$sample" &&
  show copyout "$sample" "$member" "$work/notes.txt" &&
  echo "\$ cat $work/notes.txt" && cat "$work/notes.txt" &&
  cp "$sample" "$work/demo.zip" &&
  show copyin "$work/demo.zip" "docs/added [1].txt" "$(dirname "$0")/../README.md" &&
  show rm "$work/demo.zip" hello.txt &&
  show list "$work/demo.zip"
