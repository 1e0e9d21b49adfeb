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

# listening_port PID LOG WHAT: the port the menu server started as PID
# names in its log LOG ("listening on 127.0.0.1:PORT"), within 10 s; fails
# naming WHAT when it ends or says nothing. The shell may open LOG in the
# background child after the first look here.
listening_port() {
  local pid="$1" log="$2" what="$3" port="" _
  for _ in $(seq 100); do
    port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" 2>/dev/null)"
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || fail "$what ended: $(cat "$log" 2>/dev/null)"
    sleep 0.1
  done
  [ -n "$port" ] || fail "$what did not say its port: $(cat "$log")"
  echo "$port"
}

# expect_contains TEXT EXPECTED WHAT: TEXT holds EXPECTED somewhere.
expect_contains() {
  case "$1" in
    *"$2"*) ;;
    *) fail "$3: expected to contain \"$2\", got: $1" ;;
  esac
}
