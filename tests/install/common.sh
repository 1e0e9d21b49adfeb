# Shared by the install tests: a scratch folder removed at exit, failures
# that name what was expected, and the processes this test started.
set -euo pipefail
CMAKE="${CMAKE:-cmake}"
CPACK="${CPACK:-cpack}"

WORK="$(mktemp -d /tmp/pla-install.XXXXXX)"
STARTED_PIDS=()
cleanup() {
  local pid
  for pid in "${STARTED_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect_contains TEXT EXPECTED WHAT: TEXT holds EXPECTED somewhere.
expect_contains() {
  case "$1" in
    *"$2"*) ;;
    *) fail "$3: expected to contain \"$2\", got: $1" ;;
  esac
}
