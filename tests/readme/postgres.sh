#!/usr/bin/env bash
# appserver/README.md's PostgreSQL commands, run as written against the
# PostgreSQL server PLA_TEST_PG names (scripts/test's throwaway cluster):
# every block marked "<!-- run: KIND -->" in the README, in its order, with
# only the site's address, port and files replaced. Then the three roles
# are tried with exactly what their clients do: the menu server on the
# server's service answers a dry run and an import sent with an
# Idempotency-Key (and the same import again); the dialog's own import runs
# from the host window with the server on that service and the host as a
# planner of the hosts' role; the hosts' role reads what the host reads and
# is refused every write.
# Usage: postgres.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
SOURCE="$1"
BUILD="$2"
README="$SOURCE/appserver/README.md"

if [ -z "${PLA_TEST_PG:-}" ]; then
  echo "SKIP: PLA_TEST_PG names no PostgreSQL server (scripts/test starts one)"
  exit 77
fi
for tool in psql curl; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (scripts/install-deps)" >&2; exit 1; }
done
pg_value() { tr ' ' '\n' <<<"$PLA_TEST_PG" | sed -n "s/^$1=//p"; }
PG_HOST="$(pg_value host)"
PG_PORT="$(pg_value port)"
SUPERUSER="$(pg_value user)"

WORK="$(mktemp -d /tmp/pla-readme-pg.XXXXXX)"
SERVER_PID=""
superuser_psql() { PGSERVICEFILE=/dev/null psql -X -q -v ON_ERROR_STOP=1 -h "$PG_HOST" -p "$PG_PORT" -U "$SUPERUSER" -d postgres "$@"; }
# What the README creates, dropped before and after (a run stopped half-way
# leaves them behind).
drop_all() {
  superuser_psql -c "DROP DATABASE IF EXISTS pla WITH (FORCE)" >/dev/null 2>&1 || true
  for role in maria pla_hosts pla_server pla_owner; do
    superuser_psql -c "DROP ROLE IF EXISTS $role" >/dev/null 2>&1 || true
  done
}
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  drop_all
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
drop_all

# --- the README's blocks ------------------------------------------------------
mkdir -p "$WORK/blocks"
awk -v out="$WORK/blocks" '
  /^<!-- run: [^ ]+ -->$/ { kind = $3; n++; file = sprintf("%s/%02d.%s", out, n, kind); want = 1; inside = 0; next }
  want && !inside && /^$/ { next }
  want && /^    / { inside = 1; print substr($0, 5) > file; next }
  want && inside && /^$/ { print "" > file; next }
  want { want = 0; inside = 0 }
' "$README"
ls "$WORK"/blocks/*.shell >/dev/null 2>&1 || fail "no <!-- run: shell --> block in $README"

# The site's values: its PostgreSQL address and port, its password file, and
# TLS (the throwaway server has none). Nothing else is changed.
site() {
  sed -e "s/db\.interno/$PG_HOST/g" -e "s/port=5432/port=$PG_PORT/g" \
    -e "s|/etc/pla/pgpass|$WORK/pgpass|g" -e 's/sslmode=verify-full/sslmode=disable/g' "$1"
}
# "sudo -u postgres psql": psql as that system user logs in as the role of
# the same name; here the test's own user does, naming the role.
cat >"$WORK/sudo.sh" <<SH
sudo() {
  if [ "\$1" = -u ]; then local user="\$2"; shift 2; PGUSER="\$user" PGHOST="$PG_HOST" PGPORT="$PG_PORT" PGSERVICEFILE=/dev/null "\$@"; else "\$@"; fi
}
SH
export PGSERVICEFILE="$WORK/pg_service.conf"
: >"$PGSERVICEFILE"
: >"$WORK/pgpass"
chmod 600 "$WORK/pgpass"
export PATH="$BUILD/bin:$PATH"
for block in "$WORK"/blocks/*; do
  case "$block" in
    *.shell)
      site "$block" >"$WORK/run.sh"
      (cd "$WORK" && bash -euo pipefail -c "source '$WORK/sudo.sh'; source '$WORK/run.sh'") >"$WORK/run.log" 2>&1 ||
        fail "README block $(basename "$block") failed:
$(cat "$WORK/run.sh")
--- output:
$(cat "$WORK/run.log")" ;;
    *.pg_service.conf) { site "$block"; echo; } >>"$PGSERVICEFILE" ;;
    *.appserver.ini) site "$block" >"$WORK/appserver.ini" ;;
    *.host.ini) site "$block" >"$WORK/host.ini" ;;
    *) fail "unknown kind of README block: $(basename "$block")" ;;
  esac
done
for file in appserver.ini host.ini; do
  [ -s "$WORK/$file" ] || fail "the README gives no $file block"
done

as_owner() { psql -X -q -A -t -v ON_ERROR_STOP=1 "service=pla_owner" "$@"; }
as_server() { psql -X -q -A -t -v ON_ERROR_STOP=1 "service=pla" "$@"; }
as_planner() { PGUSER=maria psql -X -q -A -t -v ON_ERROR_STOP=1 "service=pla_hosts" "$@"; }

# --- the server's role, as the server uses it ----------------------------------
pla-demodb --database "postgres:service=pla_owner" --today 2024-03-10 --force >/dev/null ||
  fail "pla-demodb as the owner"
: >"$WORK/server.log" # read below before the background child may have opened it
pla-appserver --config "$WORK/appserver.ini" --listen 127.0.0.1:0 2>"$WORK/server.log" &
SERVER_PID=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/server.log")"
  [ -n "$port" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || fail "the server on service=pla ended: $(cat "$WORK/server.log")"
  sleep 0.1
done
[ -n "$port" ] || fail "the server on service=pla did not start: $(cat "$WORK/server.log")"
audits() { as_owner -c "SELECT COUNT(*) FROM IMPORTLOG"; }
columns() { as_owner -c "SELECT COUNT(*) FROM COLCNFMES WHERE CDFILIAL = '0002' AND CDSERVFILI = '00001' AND DTREFECNFMES = '2024-03-01'"; }
first="$(as_owner -c "SELECT NRSEQCNFMES FROM COLCNFMES WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' AND DTREFECNFMES = '2024-02-01' ORDER BY NRORDCNFMES LIMIT 1")"
selection="$(printf '%03d_' "$first")"
# The demo's ADMIN signs in (pla-demodb's password), through the server's role.
session="$(curl -sS --max-time 20 -d '{"jsonrpc":"2.0","id":1,"method":"Entrar","params":["ADMIN","admin-demo"]}' \
  "http://127.0.0.1:$port/Sessao" | sed -n 's/.*"token":"\([A-Za-z0-9_-]*\)".*/\1/p')"
[ -n "$session" ] || fail "ADMIN could not sign in under pla_server: $(tail -n 5 "$WORK/server.log")"
import() { # DRY_RUN [HEADER...]
  local dry="$1"; shift
  curl -sS --max-time 20 -H "Authorization: Bearer $session" "$@" -d "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ExportaCardapio\",\"params\":
    [\"0001\",\"00001\",\"2024-02-01\",\"2024-02-29\",\"0002\",\"00001\",\"2024-03-11\",\"2024-03-31\",
     \"$selection\",\"S\",\"$dry\",\"ADMIN\",false]}" "http://127.0.0.1:$port/Pla00121.rdmImpTP"
}
columns_before="$(columns)"
reply="$(import S)"
case "$reply" in *'"result":{"fields"'*) ;; *) fail "dry run under pla_server: $reply" ;; esac
[ "$(audits)" = 0 ] && [ "$(columns)" = "$columns_before" ] || fail "the dry run wrote"
key="readme-$(date +%s)-$$"
reply="$(import N -H "Idempotency-Key: $key")"
case "$reply" in *'"result":{"fields"'*) ;; *) fail "import with an Idempotency-Key under pla_server: $reply
$(tail -n 5 "$WORK/server.log")" ;; esac
[ "$(columns)" = $(( columns_before + 1 )) ] || fail "the import added $(( $(columns) - columns_before )) columns"
[ "$(as_owner -c "SELECT IDRESULTADO || CDCHAVEIDEMP FROM IMPORTLOG")" = "S$key" ] ||
  fail "audit after the import: $(as_owner -c "SELECT IDRESULTADO, CDCHAVEIDEMP, DSRESULTADO FROM IMPORTLOG")"
again="$(import N -H "Idempotency-Key: $key")"
[ "$again" = "$reply" ] || fail "the same key again got another answer: $again"
[ "$(columns)" = $(( columns_before + 1 )) ] && [ "$(audits)" = 1 ] || fail "the same key imported twice"
grep -q "answered again for its Idempotency-Key" "$WORK/server.log" || fail "no answer from the audit: $(tail -n 5 "$WORK/server.log")"
kill -TERM "$SERVER_PID"; wait "$SERVER_PID" || fail "the server's exit after SIGTERM"
SERVER_PID=""

# --- what a planner reads -------------------------------------------------------
[ "$(as_planner -c "SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = 'ADMIN'")" != "" ] ||
  fail "a planner cannot read the operators' names (the printed footer)"

# --- what each role may not do -------------------------------------------------
# who | statement refused with "permission denied"
while IFS='|' read -r who statement; do
  if out="$("as_$who" -c "$statement" 2>&1)"; then
    fail "$who may: $statement"
  fi
  case "$out" in *"permission denied"*) ;; *) fail "$who: $statement: $out" ;; esac
done <<'TABLE'
planner|INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROCFILI, IDRESCFILI) VALUES ('0099', 'X', '2024-03-01', 'N')
planner|UPDATE FILIAL SET DTPROCFILI = '2024-03-20'
planner|DELETE FROM DIACNFMES
planner|UPDATE COMENSDIA SET QTCOMENS = 0
planner|INSERT INTO IMPORTLOG (DTHRIMPORT) VALUES ('2024-03-10')
planner|DELETE FROM IMPORTLOG
planner|SELECT CDCHAVEIDEMP FROM IMPORTLOG
planner|SELECT * FROM PARAMETRO
planner|CREATE TABLE NOTAS (X INTEGER)
planner|SELECT * FROM SENHAOPER
planner|SELECT * FROM SESSAO
planner|SELECT * FROM FALHAENTRADA
planner|DELETE FROM SESSAO
server|UPDATE SENHAOPER SET DSHASHSENHA = 'x'
server|UPDATE SENHAOPER SET IDATIVO = 'S'
server|INSERT INTO SENHAOPER (CDOPERADOR, DSHASHSENHA) VALUES ('NOVO', 'x')
server|DELETE FROM SENHAOPER
server|UPDATE SESSAO SET NREXPIRA = 0
server|DELETE FROM COLCNFMES
server|UPDATE FILIAL SET DTPROCFILI = '2024-03-20'
server|UPDATE PARAMETRO SET QTDIASANTEC = 0
server|DELETE FROM IMPORTLOG
server|CREATE TABLE NOTAS (X INTEGER)
TABLE

# --- the dialog's own import, from the host window, under the roles -----------
for test in tst_hostimport tst_pla00121_endtoend; do
  if ! (cd "$WORK" && env PLA_TEST_ENGINE=postgres PLA_TEST_PG_ROLES=pla_owner PLA_TEST_PG_SERVER=pla \
          PLA_TEST_PG_HOSTS=pla_hosts PGUSER=maria QT_QPA_PLATFORM=offscreen \
          PLA_SOURCE_DIR="$SOURCE" PLA_BINARY_DIR="$BUILD" "$BUILD/tests/$test") >"$WORK/$test.log" 2>&1; then
    cat "$WORK/$test.log" >&2
    fail "$test under the roles pla_server and pla_hosts"
  fi
done
echo "README's PostgreSQL commands and roles OK"
