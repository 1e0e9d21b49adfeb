#!/usr/bin/env bash
# The Debian packages as CPack builds them from this build: names, versions,
# dependencies found by dpkg-shlibdeps, what each one holds (no file in two
# of them), the conffile, the maintainer scripts (postinst run against a
# scratch root with the system commands stubbed), the systemd unit, the menu
# entry, the unpacked programs running and the service's first start as its
# unit runs it.
# Usage: packages.sh BUILD_DIR PKGLIBDIR VERSION SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="$1"
PKGLIBDIR="$2"
VERSION="$3"
SOURCE_DIR="$4"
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
pla-host|usr/$PKGLIBDIR/libpla_hostprint.so
pla-host|usr/$PKGLIBDIR/modules/libPLA00121.so
pla-host|usr/$PKGLIBDIR/modules/libPLA06100.so
pla-host|usr/share/pla/help/Plahelp.html
pla-host|usr/share/pla/help/PLA06100.html
pla-host|usr/share/applications/pla-host.desktop
pla-host|usr/share/icons/hicolor/scalable/apps/pla-host.svg
pla-host|usr/share/doc/pla-host/host.ini.example
pla-appserver|usr/bin/pla-appserver
pla-appserver|usr/bin/pla-demodb
pla-appserver|usr/lib/systemd/system/pla-appserver.service
pla-appserver|etc/pla/appserver.ini
pla-appserver|usr/share/doc/pla-appserver/appserver.ini.example
pla-host|usr/share/man/man1/pla-host.1.gz
pla-appserver|usr/share/man/man1/pla-appserver.1.gz
pla-appserver|usr/share/man/man1/pla-demodb.1.gz
pla-appserver|usr/share/man/man1/pla-admin.1.gz
TABLE
# Debian Policy 12.5 and 12.7: every package's copyright and changelog
# (native packages: changelog.gz), the changelog's last entry this version.
for pkg in pla-common pla-host pla-appserver; do
  for file in copyright changelog.gz; do
    contents "$pkg" | grep -qxF "./usr/share/doc/$pkg/$file" || fail "$pkg lacks /usr/share/doc/$pkg/$file"
  done
done
changelog_version="$(dpkg-deb --fsys-tarfile "$(deb pla-common)" |
  tar -xO ./usr/share/doc/pla-common/changelog.gz | gzip -dc | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')"
[ "$changelog_version" = "$VERSION" ] ||
  fail "packaging/changelog's last entry is $changelog_version, the packages are $VERSION: add an entry"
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

UNPACKED_UNIT="$WORK/unit/pla-appserver.service"
mkdir -p "$WORK/unit"
dpkg-deb --fsys-tarfile "$(deb pla-appserver)" |
  tar -xO ./usr/lib/systemd/system/pla-appserver.service >"$UNPACKED_UNIT"

# The unit's environment is the one the server's README gives: glibc's
# heaps are not capped (that cut throughput to a third), the server bounds
# its memory itself.
unit_env="$(sed -n 's/^Environment=//p' "$UNPACKED_UNIT" | tr ' ' '\n' | sed '/^$/d' | sort)"
readme_env="$(sed -n 's/^The unit.s environment: *//p' "$SOURCE_DIR/appserver/README.md" |
  { grep -o '`[A-Z_]*=[^`]*`' || true; } | tr -d '`' | sort)"
grep -q "^The unit.s environment:" "$SOURCE_DIR/appserver/README.md" ||
  fail "appserver/README.md does not say the unit's environment (\"The unit's environment: ...\")"
[ "$unit_env" = "$readme_env" ] ||
  fail "the unit's environment ($unit_env) is not the README's ($readme_env)"

# postinst against a scratch root: the user is created, the token is made
# owner-only, and a second configure (an upgrade) keeps the token.
STUBS="$WORK/stubs"
mkdir -p "$STUBS" "$WORK/dpkgroot/etc/pla"
for cmd in adduser chown chmod systemctl deb-systemd-helper deb-systemd-invoke; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$cmd" "$WORK/calls" >"$STUBS/$cmd"
  chmod +x "$STUBS/$cmd"
done
printf '#!/bin/sh\nexit 2\n' >"$STUBS/getent" # no such user yet
chmod +x "$STUBS/getent"
first_out="$(DPKG_ROOT="$WORK/dpkgroot" PATH="$STUBS:$PATH" "$CTRL/postinst" configure "")" ||
  fail "postinst configure failed"
TOKEN="$WORK/dpkgroot/etc/pla/appserver.token"
[ -f "$TOKEN" ] || fail "postinst made no token"
[ "$(stat -c %a "$TOKEN")" = 600 ] || fail "token mode $(stat -c %a "$TOKEN")"
[ "$(tr -d '\n' <"$TOKEN" | wc -c)" -ge 32 ] || fail "token too short: $(wc -c <"$TOKEN")"
grep -q '^adduser --system .* pla$' "$WORK/calls" || fail "no system user: $(cat "$WORK/calls")"
grep -q "^chown pla:pla $TOKEN" "$WORK/calls" || fail "token not given to pla: $(cat "$WORK/calls")"
# The state folder as StateDirectory= would make it (chown and chmod are
# stubbed: the mode is asked for, not applied), and the service enabled.
STATE="$WORK/dpkgroot/var/lib/pla"
[ -d "$STATE" ] || fail "postinst made no state folder /var/lib/pla"
grep -qxF "chown pla:pla $STATE" "$WORK/calls" || fail "state folder not given to pla: $(cat "$WORK/calls")"
unit_mode="$(sed -n 's/^StateDirectoryMode=//p' "$UNPACKED_UNIT")"
grep -qxF "chmod ${unit_mode#0} $STATE" "$WORK/calls" || grep -qxF "chmod $unit_mode $STATE" "$WORK/calls" ||
  fail "state folder mode is not the unit's StateDirectoryMode=$unit_mode: $(cat "$WORK/calls")"
grep -q "^deb-systemd-helper enable pla-appserver.service" "$WORK/calls" ||
  fail "the service is not enabled: $(cat "$WORK/calls")"
# Without systemd nothing starts it: one line says so and how.
if [ -d /run/systemd/system ]; then
  [ -z "$first_out" ] || fail "postinst said, with systemd running: $first_out"
else
  [ "$(printf '%s\n' "$first_out" | wc -l)" = 1 ] || fail "postinst without systemd said: $first_out"
  expect_contains "$first_out" "o serviço não foi iniciado" "postinst without systemd"
  expect_contains "$first_out" "pla-appserver --config /etc/pla/appserver.ini" "postinst without systemd"
fi
before="$(cat "$TOKEN")"
: >"$WORK/calls"
DPKG_ROOT="$WORK/dpkgroot" PATH="$STUBS:$PATH" "$CTRL/postinst" configure "$VERSION" >/dev/null ||
  fail "postinst configure (upgrade) failed"
[ "$(cat "$TOKEN")" = "$before" ] || fail "an upgrade replaced the token"
[ "$(find "$WORK/dpkgroot/etc/pla" -type f | wc -l)" = 1 ] ||
  fail "postinst left temporary files: $(ls "$WORK/dpkgroot/etc/pla")"
! grep -q " $STATE\$" "$WORK/calls" || fail "an upgrade changed the existing state folder: $(cat "$WORK/calls")"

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
port="$(listening_port "$SERVICE_PID" "$WORK/service.log" service)"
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

# lintian, where installed: no errors; the warnings left are printed.
if command -v lintian >/dev/null; then
  lintian_rc=0
  lintian --tag-display-limit 0 "$(deb pla-common)" "$(deb pla-host)" "$(deb pla-appserver)" \
    >"$WORK/lintian.log" 2>&1 || lintian_rc=$?
  grep -E '^(E|W): ' "$WORK/lintian.log" | sed 's/^/lintian: /' || true
  ! grep -q '^E: ' "$WORK/lintian.log" || fail "lintian errors: $(grep '^E: ' "$WORK/lintian.log")"
  [ "$lintian_rc" = 0 ] || fail "lintian could not check the packages (exit $lintian_rc): $(cat "$WORK/lintian.log")"
else
  echo "note: lintian missing, the packages were not checked by it"
fi

echo "packages OK: $(cd "$WORK/out" && ls ./*.deb | tr '\n' ' ')"
