# Sourced by the package tests: a scratch folder removed on exit, and how
# they fail. Set test_name first.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  printf '%s: %s\n' "$test_name" "$*" >&2
  exit 1
}

# Runs a command quietly, showing its output only when it fails.
quietly() {
  "$@" >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; fail "failed: $*"; }
}
