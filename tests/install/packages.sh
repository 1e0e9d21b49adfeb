#!/usr/bin/env bash
# The Debian packages as CPack builds them from this build: names, versions,
# dependencies found by dpkg-shlibdeps, what each one holds (no file in two
# of them), the conffile, the maintainer scripts (postinst run against a
# scratch root with the system commands stubbed), the systemd unit, the menu
# entry, the unpacked programs running and the service's first start as its
# unit runs it.
# Usage: packages.sh BUILD_DIR PKGLIBDIR VERSION
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="$1"
PKGLIBDIR="$2"
VERSION="$3"
unset LD_LIBRARY_PATH PLA_HOST_CONFIG DISPLAY

for tool in dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool missing (scripts/install-deps installs dpkg-dev)"
    exit 77
  fi
done

"$CPACK" --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$WORK/cpack.log")"
ARCH="$(dpkg --print-architecture)"
deb() { echo "$WORK/out/$1_${VERSION}_${ARCH}.deb"; }
field() { dpkg-deb --field "$(deb "$1")" "$2"; }
contents() { dpkg-deb --contents "$(deb "$1")" | awk '$1 !~ /^d/ {print $6}'; }

# --- control fields ------------------------------------------------------------
# package | a library dependency dpkg-shlibdeps must find | summary
while IFS='|' read -r pkg lib summary; do
  [ -f "$(deb "$pkg")" ] || fail "$pkg not built: $(ls "$WORK/out")"
  [ "$(field "$pkg" Package)" = "$pkg" ] || fail "$pkg: Package field"
  [ "$(field "$pkg" Version)" = "$VERSION" ] || fail "$pkg: Version $(field "$pkg" Version)"
  expect_contains "$(field "$pkg" Depends)" "$lib" "$pkg Depends"
  [ "$(field "$pkg" Description | head -1)" = "$summary" ] ||
    fail "$pkg summary: $(field "$pkg" Description | head -1)"
done <<'TABLE'
pla-common|libqt6core6 (>=|Planejamento de cardápios: biblioteca comum
pla-host|libqt6widgets6 (>=|Planejamento de cardápios: aplicação host e telas
pla-appserver|libqt6sql6 (>=|Planejamento de cardápios: servidor de aplicação
TABLE
for pkg in pla-host pla-appserver; do
  expect_contains "$(field "$pkg" Depends)" "pla-common (= $VERSION)" "$pkg Depends"
done
# The SQL drivers are plug-ins no linker sees: named by hand.
expect_contains "$(field pla-appserver Depends)" "libqt6sql6-sqlite" "pla-appserver Depends"
expect_contains "$(field pla-appserver Depends)" "libqt6sql6-psql" "pla-appserver Depends"
expect_contains "$(field pla-host Depends)" "libqt6sql6-sqlite" "pla-host Depends"
# The server does not drag the widgets in.
case "$(field pla-appserver Depends)" in
  *libqt6widgets6* | *libqt6gui6* | pla-host*) fail "pla-appserver depends on the GUI" ;;
esac

# --- contents -------------------------------------------------------------------
# package | file it must hold
while IFS='|' read -r pkg file; do
  contents "$pkg" | grep -qxF "./$file" || fail "$pkg lacks /$file"
done <<TABLE
pla-common|usr/$PKGLIBDIR/libpla_core.so
pla-host|usr/bin/pla-host
pla-host|usr/$PKGLIBDIR/libpla_framework.so
pla-host|usr/$PKGLIBDIR/modules/libPLA00121.so
pla-host|usr/$PKGLIBDIR/modules/libPLA06100.so
pla-host|usr/share/pla/help/Plahelp.html
pla-host|usr/share/applications/pla-host.desktop
pla-host|usr/share/icons/hicolor/scalable/apps/pla-host.svg
pla-host|usr/share/doc/pla-host/host.ini.example
pla-appserver|usr/bin/pla-appserver
pla-appserver|usr/bin/pla-demodb
pla-appserver|usr/lib/systemd/system/pla-appserver.service
pla-appserver|etc/pla/appserver.ini
pla-appserver|usr/share/doc/pla-appserver/appserver.ini.example
TABLE
# dpkg refuses to install two packages that ship the same file.
dupes="$(for p in pla-common pla-host pla-appserver; do contents "$p"; done | sort | uniq -d)"
[ -z "$dupes" ] || fail "files in more than one package: $dupes"
strays="$(for p in pla-common pla-host pla-appserver; do contents "$p"; done |
  grep -E 'tst_|testmod|noentry|\.a$|^\./usr/local/' || true)"
[ -z "$strays" ] || fail "packaged but not meant to be: $strays"

# --- pla-appserver's control archive ---------------------------------------------
CTRL="$WORK/control"
mkdir -p "$CTRL"
dpkg-deb --control "$(deb pla-appserver)" "$CTRL"
[ "$(cat "$CTRL/conffiles")" = /etc/pla/appserver.ini ] ||
  fail "conffiles: $(cat "$CTRL/conffiles")"
for s in postinst prerm postrm; do
  [ -x "$CTRL/$s" ] || fail "$s missing or not executable"
  sh -n "$CTRL/$s" || fail "$s: shell syntax"
done

# postinst against a scratch root: the user is created, the token is made
# owner-only, and a second configure (an upgrade) keeps the token.
STUBS="$WORK/stubs"
mkdir -p "$STUBS" "$WORK/dpkgroot/etc/pla"
for cmd in adduser chown systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$cmd" "$WORK/calls" >"$STUBS/$cmd"
  chmod +x "$STUBS/$cmd"
done
printf '#!/bin/sh\nexit 2\n' >"$STUBS/getent" # no such user yet
chmod +x "$STUBS/getent"
DPKG_ROOT="$WORK/dpkgroot" PATH="$STUBS:$PATH" "$CTRL/postinst" configure "" ||
  fail "postinst configure failed"
TOKEN="$WORK/dpkgroot/etc/pla/appserver.token"
[ -f "$TOKEN" ] || fail "postinst made no token"
[ "$(stat -c %a "$TOKEN")" = 600 ] || fail "token mode $(stat -c %a "$TOKEN")"
[ "$(tr -d '\n' <"$TOKEN" | wc -c)" -ge 32 ] || fail "token too short: $(wc -c <"$TOKEN")"
grep -q '^adduser --system .* pla$' "$WORK/calls" || fail "no system user: $(cat "$WORK/calls")"
grep -q "^chown pla:pla $TOKEN" "$WORK/calls" || fail "token not given to pla: $(cat "$WORK/calls")"
before="$(cat "$TOKEN")"
DPKG_ROOT="$WORK/dpkgroot" PATH="$STUBS:$PATH" "$CTRL/postinst" configure "$VERSION" ||
  fail "postinst configure (upgrade) failed"
[ "$(cat "$TOKEN")" = "$before" ] || fail "an upgrade replaced the token"
[ "$(find "$WORK/dpkgroot/etc/pla" -type f | wc -l)" = 1 ] ||
  fail "postinst left temporary files: $(ls "$WORK/dpkgroot/etc/pla")"

# --- unpacked -----------------------------------------------------------------
UNPACKED="$WORK/unpacked"
for p in pla-common pla-host pla-appserver; do
  dpkg-deb -x "$(deb "$p")" "$UNPACKED"
done
for p in pla-host pla-appserver pla-demodb; do
  out="$("$UNPACKED/usr/bin/$p" --version 2>&1)" || fail "unpacked $p --version: $out"
  [ "$out" = "$p $VERSION" ] || fail "unpacked $p --version: $out"
done

# The service's first start, as the unit runs it with the packaged settings
# and the token postinst made: the paths of /etc/pla and /var/lib/pla move
# to scratch folders, the port to a free one; the database does not exist yet.
STATE="$WORK/state"
mkdir -p "$STATE"
sed -e "s|/etc/pla/|$WORK/dpkgroot/etc/pla/|g" -e "s|/var/lib/pla/|$STATE/|g" \
  -e 's|^listen=.*|listen=127.0.0.1:0|' "$UNPACKED/etc/pla/appserver.ini" >"$WORK/appserver.ini"
exec_start="$(sed -n 's/^ExecStart=//p' "$UNPACKED/usr/lib/systemd/system/pla-appserver.service")"
exec_start="${exec_start//\/usr\/bin\//$UNPACKED/usr/bin/}"
exec_start="${exec_start//\/etc\/pla\/appserver.ini/$WORK/appserver.ini}"
read -r -a argv <<<"$exec_start"
(cd "$STATE" && exec "${argv[@]}") 2>"$WORK/service.log" &
SERVICE_PID=$!
STARTED_PIDS+=("$SERVICE_PID")
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/service.log")"
  [ -n "$port" ] && break
  kill -0 "$SERVICE_PID" 2>/dev/null || fail "service ended: $(cat "$WORK/service.log")"
  sleep 0.1
done
[ -n "$port" ] || fail "service did not say its port: $(cat "$WORK/service.log")"
expect_contains "$(cat "$WORK/service.log")" "network key required" "the packaged service's start"
health="$(curl -sS --max-time 10 "http://127.0.0.1:$port/health")"
[ "$health" = '{"status":"ok"}' ] || fail "packaged service /health: $health"
reply="$(curl -sS --max-time 10 -H "X-Pla-Network-Key: $(cat "$TOKEN")" \
  -d '{"jsonrpc":"2.0","id":7,"method":"GetQtdeDias","params":[]}' \
  "http://127.0.0.1:$port/Pla00121.rdmImpTP")"
# Past the network key, over a database with the tables and no operator
# yet: nobody has a session.
expect_contains "$reply" '"code":-32004' "GetQtdeDias on the packaged service"
[ -f "$STATE/pla.sqlite" ] || fail "the service made no database in its state folder"
kill -TERM "$SERVICE_PID"
code=0
wait "$SERVICE_PID" || code=$?
[ "$code" = 0 ] || fail "packaged service exit code after SIGTERM: $code"

# On purge the token goes.
DPKG_ROOT="$WORK/dpkgroot" PATH="$STUBS:$PATH" "$CTRL/postrm" purge || fail "postrm purge failed"
[ ! -e "$TOKEN" ] || fail "purge kept the token"

# The menu entry starts the packaged host and shows the packaged icon.
DESKTOP="$UNPACKED/usr/share/applications/pla-host.desktop"
grep -qxF 'Name=Planejamento de Cardápio' "$DESKTOP" || fail "menu entry name"
exec_cmd="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$DESKTOP")"
[ -x "$UNPACKED/usr/bin/$exec_cmd" ] || fail "menu entry runs \"$exec_cmd\", not a packaged program"
icon="$(sed -n 's/^Icon=//p' "$DESKTOP")"
[ -f "$UNPACKED/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "menu entry icon $icon"

# The unit, checked by systemd itself against the packaged program.
if command -v systemd-analyze >/dev/null; then
  UNIT="$WORK/verify/pla-appserver.service"
  mkdir -p "$WORK/verify"
  sed "s|/usr/bin/|$UNPACKED/usr/bin/|g" \
    "$UNPACKED/usr/lib/systemd/system/pla-appserver.service" >"$UNIT"
  systemd-analyze verify "$UNIT" >"$WORK/verify.log" 2>&1 || fail "$(cat "$WORK/verify.log")"
  # verify exits 0 on unknown keys: any remark is a fault.
  [ ! -s "$WORK/verify.log" ] || fail "systemd-analyze verify: $(cat "$WORK/verify.log")"
else
  echo "note: systemd-analyze missing, the unit was not verified"
fi

echo "packages OK: $(cd "$WORK/out" && ls ./*.deb | tr '\n' ' ')"
