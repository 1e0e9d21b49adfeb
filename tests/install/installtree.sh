#!/usr/bin/env bash
# The tree `cmake --install` lays out, with the /usr prefix of the packages
# under a DESTDIR: what goes where, what stays out, RPATHs that resolve
# without LD_LIBRARY_PATH, and the installed programs at work: versions,
# a demo database, the server with the settings file the package ships,
# and the host finding its modules with no setting at all.
# Usage: installtree.sh BUILD_DIR PKGLIBDIR VERSION
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="$1"
PKGLIBDIR="$2" # relative to the prefix, e.g. lib/x86_64-linux-gnu/pla
VERSION="$3"
unset LD_LIBRARY_PATH PLA_HOST_CONFIG DISPLAY

ROOT="$WORK/root"
DESTDIR="$ROOT" "$CMAKE" --install "$BUILD" --prefix /usr >"$WORK/install.log"
USR="$ROOT/usr"
LIBS="$USR/$PKGLIBDIR"

# --- layout ------------------------------------------------------------------
for f in \
  usr/bin/pla-host usr/bin/pla-appserver usr/bin/pla-demodb \
  "usr/$PKGLIBDIR/libpla_core.so" "usr/$PKGLIBDIR/libpla_framework.so" \
  "usr/$PKGLIBDIR/libpla_hostprint.so" \
  "usr/$PKGLIBDIR/modules/libPLA00121.so" "usr/$PKGLIBDIR/modules/libPLA06100.so" \
  usr/share/pla/help/Plahelp.html usr/share/pla/help/PLA06100.html \
  usr/share/applications/pla-host.desktop \
  usr/share/icons/hicolor/scalable/apps/pla-host.svg \
  usr/share/doc/pla-host/host.ini.example \
  usr/share/doc/pla-appserver/appserver.ini.example \
  usr/lib/systemd/system/pla-appserver.service \
  etc/pla/appserver.ini; do
  [ -f "$ROOT/$f" ] || fail "not installed: /$f"
done
for f in usr/bin/pla-host usr/bin/pla-appserver usr/bin/pla-demodb; do
  [ -x "$ROOT/$f" ] || fail "not executable: /$f"
done
# Test programs, test modules, static libraries and build-tree folders stay out.
strays="$(cd "$ROOT" && find . \( -name 'tst_*' -o -name '*testmod*' -o -name '*noentry*' \
  -o -name '*.a' -o -name '*fixture*' -o -path './usr/modules*' -o -path './usr/etc*' \) -print)"
[ -z "$strays" ] || fail "installed but not meant to be: $strays"
# Every module is lib<CODE>.so, the name the host loads.
for m in "$LIBS"/modules/*; do
  [[ "$(basename "$m")" =~ ^libPLA[0-9A-Z]+\.so$ ]] || fail "odd file among the modules: $m"
done

# A prefix other than /usr keeps the settings under it, never in /etc.
DESTDIR="" "$CMAKE" --install "$BUILD" --prefix "$WORK/opt" >"$WORK/install-opt.log"
[ -f "$WORK/opt/etc/pla/appserver.ini" ] || fail "--prefix DIR: settings not in DIR/etc/pla"
if grep -q '^-- Installing: /etc/' "$WORK/install-opt.log"; then
  fail "--prefix DIR wrote into /etc"
fi

# --- RPATH: relative to the installed files, nothing from the build tree ------
runpath() { readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }
for p in pla-host pla-appserver pla-demodb; do
  [ "$(runpath "$USR/bin/$p")" = "\$ORIGIN/../$PKGLIBDIR" ] ||
    fail "$p RUNPATH: $(runpath "$USR/bin/$p")"
done
for m in "$LIBS"/modules/*.so; do
  [ "$(runpath "$m")" = "\$ORIGIN/.." ] || fail "$(basename "$m") RUNPATH: $(runpath "$m")"
done
for l in "$LIBS"/libpla_*.so; do
  [ "$(runpath "$l")" = "\$ORIGIN" ] || fail "$(basename "$l") RUNPATH: $(runpath "$l")"
done
# Every dependency resolves, and ours from the installed folder.
for f in "$USR"/bin/* "$LIBS"/*.so "$LIBS"/modules/*.so; do
  deps="$(ldd "$f")"
  if grep -q 'not found' <<<"$deps"; then
    fail "$(basename "$f") has unresolved libraries: $(grep 'not found' <<<"$deps")"
  fi
  while read -r name _ path _; do
    [ "$(realpath "$path")" = "$(realpath "$LIBS/$name")" ] ||
      fail "$(basename "$f") takes $name from $path, not from $LIBS"
  done < <(grep -o 'libpla_[a-z]*\.so => [^ ]*' <<<"$deps" | sed 's/ => / => /')
done

# --- the installed programs -------------------------------------------------
for p in pla-host pla-appserver pla-demodb; do
  out="$("$USR/bin/$p" --version 2>&1)" || fail "$p --version failed: $out"
  [ "$out" = "$p $VERSION" ] || fail "$p --version: \"$out\", expected \"$p $VERSION\""
done

"$USR/bin/pla-demodb" --database "$WORK/demo.sqlite" --force >"$WORK/demodb.log" 2>&1 ||
  fail "pla-demodb: $(cat "$WORK/demodb.log")"

# The server with the packaged settings file: the command line replaces its
# absolute paths (listen, database, token), every other key is read from it,
# so a key this server no longer knows fails here.
head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$WORK/token"
chmod 600 "$WORK/token"
"$USR/bin/pla-appserver" --config "$ROOT/etc/pla/appserver.ini" --listen 127.0.0.1:0 \
  --database "sqlite:$WORK/demo.sqlite" --token-file "$WORK/token" 2>"$WORK/server.log" &
SERVER_PID=$!
STARTED_PIDS+=("$SERVER_PID")
port="$(listening_port "$SERVER_PID" "$WORK/server.log" server)"
URL="http://127.0.0.1:$port"

health="$(curl -sS --max-time 10 "$URL/health")"
[ "$health" = '{"status":"ok"}' ] || fail "/health: $health"

CALL='{"jsonrpc":"2.0","id":1,"method":"GetTemCard","params":["0001","00001"]}'
KEY="X-Pla-Network-Key: $(cat "$WORK/token")"
status="$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -d "$CALL" "$URL/Pla00121.rdmImpTP")"
[ "$status" = 401 ] || fail "GetTemCard without the network key: HTTP $status, expected 401"
# The key admits the request; the call still needs an operator's session.
reply="$(curl -sS --max-time 10 -H "$KEY" -d "$CALL" "$URL/Pla00121.rdmImpTP")"
expect_contains "$reply" '"code":-32004' "GetTemCard without a session"
SIGNIN='{"jsonrpc":"2.0","id":2,"method":"Entrar","params":["ADMIN","admin-demo"]}'
session="$(curl -sS --max-time 10 -H "$KEY" -d "$SIGNIN" "$URL/Sessao" |
  sed -n 's/.*"token":"\([A-Za-z0-9_-]*\)".*/\1/p')"
[ -n "$session" ] || fail "ADMIN could not sign in with the demo password"
reply="$(curl -sS --max-time 10 -H "$KEY" -H "Authorization: Bearer $session" -d "$CALL" \
  "$URL/Pla00121.rdmImpTP")"
expect_contains "$reply" '"id":1' "GetTemCard"
expect_contains "$reply" '"result":{"fields":[' "GetTemCard"
expect_contains "$reply" '"DTMES"' "GetTemCard"
expect_contains "$reply" "$(date +%m/%Y)" "GetTemCard (the demo has this month's menu)"

kill -TERM "$SERVER_PID"
code=0
wait "$SERVER_PID" || code=$?
[ "$code" = 0 ] || fail "server exit code after SIGTERM: $code"

# The host with no modules_dir: it must look in the installed modules
# folder, which it names when a screen has no module there.
mkdir -p "$WORK/home"
printf '[host]\noperator=ADMIN\n[database]\nsqlite_path=%s\n' "$WORK/demo.sqlite" >"$WORK/host.ini"
code=0
HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" QT_QPA_PLATFORM=offscreen \
  timeout 60 "$USR/bin/pla-host" --config "$WORK/host.ini" PLA99999 \
  >"$WORK/host.out" 2>"$WORK/host.err" || code=$?
[ "$code" = 1 ] || fail "pla-host PLA99999: exit code $code: $(cat "$WORK/host.err")"
expect_contains "$(cat "$WORK/host.err")" "$(realpath "$LIBS")/modules/libPLA99999.so" \
  "pla-host's error for a screen without a module"

# The same host run from the build tree keeps to the build's modules folder.
code=0
HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" QT_QPA_PLATFORM=offscreen \
  timeout 60 "$BUILD/bin/pla-host" --config "$WORK/host.ini" PLA99999 \
  >"$WORK/host.out" 2>"$WORK/host.err" || code=$?
[ "$code" = 1 ] || fail "build's pla-host PLA99999: exit code $code: $(cat "$WORK/host.err")"
expect_contains "$(cat "$WORK/host.err")" "$(realpath "$BUILD")/modules/libPLA99999.so" \
  "the build's pla-host error for a screen without a module"

echo "install tree OK"
