#!/bin/sh
# Lints a manual page with both formatters a reader may meet: mandoc, and
# groff as man-db runs it. Any warning fails; mandoc's style hints do not.
set -eu
page=$1

mandoc -T lint -W warning "$page"

warnings=$(groff -ww -z -mandoc "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings" >&2
  exit 1
fi
