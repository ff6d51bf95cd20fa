#!/usr/bin/env bash
# The Debian package as a pharmacy gets it: cpack builds it, dpkg -x unpacks
# it into a throwaway root, and the unpacked program starts on a database made
# by the unpacked tool, with its files in the per-user data folder.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { tail -40 "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/zelvo_*_amd64.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no zelvo_<version>_amd64.deb in $(ls "$work/out")"
echo "built $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -q firebird3.0-server-core || fail "Depends lacks the Firebird engine"
dpkg-deb -e "$deb" "$work/control"
[ -x "$work/control/postinst" ] || fail "no postinst"

dpkg -x "$deb" "$work/root"
lib=$work/root/usr/lib/zelvo
for f in Zelvo zelvo-db zelvo-exchange-server zelvo-firebird-server zelvo.installed \
         firebird/firebird.conf firebird/plugins.conf firebird/intl/libfbintl.so firebird/intl/fbintl.conf \
         firebird/udf/brs_udf.so firebird/udf/brs_udf_2_0_2_51.so; do
    [ -e "$lib/$f" ] || fail "missing /usr/lib/zelvo/$f"
done
[ -d "$lib/firebird/plugins/" ] || fail "firebird/plugins does not lead to the engine's plugins"
for f in usr/bin/zelvo usr/bin/zelvo-db usr/share/applications/zelvo.desktop \
         usr/share/icons/hicolor/scalable/apps/zelvo.svg \
         usr/share/man/man1/zelvo-db.1 usr/share/man/man1/zelvo-exchange-server.1; do
    [ -e "$work/root/$f" ] || [ -L "$work/root/$f" ] || fail "missing /$f"
done
[ "$(readlink "$work/root/usr/bin/zelvo")" = ../lib/zelvo/Zelvo ] || fail "/usr/bin/zelvo does not lead to the program"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/root/usr/share/applications/zelvo.desktop"
fi
for page in zelvo-db zelvo-exchange-server; do
    warnings=$(groff -man -Tutf8 -ww -z "$work/root/usr/share/man/man1/$page.1" 2>&1 || true)
    [ -z "$warnings" ] || fail "man page $page: $warnings"
done

# A user with nothing set up: the unpacked tool and the unpacked engine root
# (no FIREBIRD from outside) make the database, money rounding included.
unset FIREBIRD
export HOME=$work/home
data=$HOME/.local/share/Brisol/Zelvo
mkdir -p "$data"
"$lib/zelvo-db" create "$data/zelvo.fdb" --demo 300 >/dev/null
rounded=$(FIREBIRD=$lib/firebird isql-fb -q "$data/zelvo.fdb" <<<"select RoundTo(2.345, -2) from rdb\$database;" | tr -d ' \n' | sed 's/ROUNDTO=*//')
case "$rounded" in 2.34*|2.35*) ;; *) fail "the unpacked root's function libraries do not answer: '$rounded'" ;; esac
printf '[DATABASE]\r\nIB_DATABASE_NAME=%s\r\n' "$data/zelvo.fdb" > "$data/Zelvo.ini"

run=(env QT_QPA_PLATFORM=offscreen)
if command -v xvfb-run >/dev/null; then run=(xvfb-run -a -s "-screen 0 1280x800x24"); fi
ZELVO_SCREENSHOT=$work/started.png timeout 180 "${run[@]}" "$lib/Zelvo" >"$work/run.log" 2>&1 ||
    { cat "$work/run.log"; fail "the unpacked program did not start and end cleanly"; }
[ -s "$work/started.png" ] || { cat "$work/run.log"; fail "the program showed no window"; }
[ ! -e "$lib/Zelvo.ini" ] || fail "the program wrote beside itself instead of the per-user folder"
echo "the unpacked program started on $data/zelvo.fdb"
