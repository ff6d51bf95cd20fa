#!/usr/bin/env bash
# The Debian package as a pharmacy gets it: cpack builds it, lintian judges it,
# it is installed (apt-get as root, else dpkg -x into a throwaway root), and a
# user who is neither root nor in the firebird group uses it while
# /tmp/firebird belongs to someone else: zelvo-db makes a database, isql-fb
# (as the README says) and an exchange run share it at once, and the program
# makes its demonstration database on its first start under Xvfb. Purge then
# leaves nothing of ours.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
as_root=false
[ "$(id -u)" -eq 0 ] && as_root=true
user="" installed=false made_tmp_firebird=false server_pid=""
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    if $installed; then
        apt-get purge -y -q -o DPkg::Lock::Timeout=600 zelvo >/dev/null 2>&1 || dpkg --purge zelvo >/dev/null 2>&1 || true
    fi
    [ -z "$user" ] || userdel "$user" 2>/dev/null || true
    ! $made_tmp_firebird || rm -rf /tmp/firebird
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }
trap 'echo "package test: a command failed at line $LINENO" >&2' ERR

for tool in lintian xvfb-run xdotool; do
    command -v "$tool" >/dev/null || fail "$tool missing: run scripts/setup.sh"
done

# --- The package itself -------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { tail -40 "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/zelvo_*_amd64.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no zelvo_<version>_amd64.deb in $(ls "$work/out")"
echo "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
engine=$(dpkg-query -W -f='${Version}' firebird3.0-server-core)
grep -qF "firebird3.0-server-core (= $engine)" <<<"$depends" || fail "the engine dependency is not the exact engine version $engine"
dups=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | sort | uniq -d)
[ -z "$dups" ] || fail "dependencies named twice: $dups"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
expected=$(sed -n 's/^ZELVO_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ "$maintainer" = "$expected" ] || fail "Maintainer '$maintainer' is not the configured '$expected'"

dpkg-deb -c "$deb" >"$work/contents"
# Nothing of ours in another package's folders, no configuration under /etc.
if grep -E ' \./(etc|usr/lib/x86_64-linux-gnu/firebird)/' "$work/contents"; then fail "files in other packages' folders"; fi
if grep -E ' -> /' "$work/contents"; then fail "absolute symlinks"; fi
for f in usr/share/doc/zelvo/copyright usr/share/doc/zelvo/changelog.Debian.gz \
         usr/share/man/man1/zelvo.1.gz usr/share/man/man1/zelvo-db.1.gz \
         usr/share/man/man1/zelvo-exchange-server.1.gz usr/share/man/man1/zelvo-firebird-server.1.gz \
         usr/lib/systemd/user/zelvo-exchange.service usr/lib/systemd/user/zelvo-exchange.timer \
         usr/lib/systemd/user/zelvo-backup.service usr/lib/systemd/user/zelvo-backup.timer; do
    grep -qE " \./$f( |$)" "$work/contents" || fail "missing /$f"
done
dpkg-deb -e "$deb" "$work/control"
[ ! -e "$work/control/postinst" ] || ! grep -q '/usr/lib/x86_64-linux-gnu/firebird' "$work/control/postinst" ||
    fail "postinst writes into the Firebird packages' folders"

# lintian: an error fails the test; what remains is printed for the record.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
sed 's/^/lintian: /' "$work/lintian.log"

# --- Installed ----------------------------------------------------------------
if $as_root; then
    apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "$deb" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; fail "apt-get install failed"; }
    installed=true
    prefix=""
else
    dpkg -x "$deb" "$work/root"
    prefix=$work/root
    # The root's relative links lead to the engine at its usual place.
    mkdir -p "$prefix/usr/lib/x86_64-linux-gnu/firebird"
    ln -s /usr/lib/x86_64-linux-gnu/firebird/3.0 "$prefix/usr/lib/x86_64-linux-gnu/firebird/3.0"
fi
lib=$prefix/usr/lib/zelvo
for f in Zelvo zelvo-db zelvo-exchange-server zelvo-firebird-server zelvo.installed \
         firebird/firebird.conf firebird/plugins.conf firebird/intl/libfbintl.so firebird/intl/fbintl.conf \
         firebird/udf/brs_udf.so firebird/udf/brs_udf_2_0_2_51.so; do
    [ -e "$lib/$f" ] || fail "missing /usr/lib/zelvo/$f (or where it leads)"
done
[ -d "$lib/firebird/plugins/" ] || fail "firebird/plugins does not lead to the engine's plugins"
[ "$(readlink "$prefix/usr/bin/zelvo")" = ../lib/zelvo/Zelvo ] || fail "/usr/bin/zelvo does not lead to the program"
grep -q "^UdfAccess = Restrict udf$" "$lib/firebird/firebird.conf" || fail "the root's UdfAccess is not our own folder"

# Every option a command takes is in its man page, and the other way round.
options_of() { grep -oE -- '(^|[^a-z-])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u; }
for cmd in zelvo:Zelvo zelvo-db:zelvo-db zelvo-exchange-server:zelvo-exchange-server \
           zelvo-firebird-server:zelvo-firebird-server; do
    page=${cmd%%:*} bin=${cmd#*:}
    help=$("$lib/$bin" --help 2>&1 | options_of)
    man=$(zcat "$prefix/usr/share/man/man1/$page.1.gz" | sed 's/\\-/-/g' | options_of)
    [ "$help" = "$man" ] || fail "$page: --help and the man page differ: $(diff <(echo "$help") <(echo "$man") | tr '\n' ' ')"
    warnings=$(zcat "$prefix/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1 || true)
    [ -z "$warnings" ] || fail "man page $page: $warnings"
done

# --- A user of its own ------------------------------------------------------------
home=$work/home
mkdir -p "$home"
if $as_root; then
    user=zelvotest$$
    useradd --no-create-home --home-dir "$home" --shell /bin/sh "$user"
    chown "$user:" "$home"
    # /tmp/firebird taken by another user, as on a machine where someone ran isql first.
    if [ ! -e /tmp/firebird ]; then
        install -d -m 0700 -o nobody /tmp/firebird
        made_tmp_firebird=true
    fi
    [ "$(stat -c %U /tmp/firebird)" != "$user" ] || fail "/tmp/firebird belongs to the test user"
    as_user() { setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
else
    as_user() { env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
fi
bin=$prefix/usr/bin
data=$home/.local/share/Brisol/Zelvo
lockdir=$home/.cache/zelvo-firebird

# The tool makes a database in the per-user folder; the engine keeps its locks
# in the user's own folder.
as_user mkdir -p "$data"
as_user "$bin/zelvo-db" create "$data/zelvo.fdb" --demo 300 >"$work/db.log" 2>&1 || { cat "$work/db.log"; fail "zelvo-db create failed"; }
ls "$lockdir"/fb_* >/dev/null 2>&1 || fail "no lock files in $lockdir: $(ls -la "$lockdir" 2>&1)"

# The stand-in exchange server, installed with the package.
"$lib/zelvo-exchange-server" --root "$work/server" --generate-demo 300 >/dev/null
"$lib/zelvo-exchange-server" --root "$work/server" --port 0 >"$work/server.out" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.out")
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.out"; fail "the exchange server did not start"; }
as_user sh -c "printf '[DATABASE]\r\nIB_DATABASE_NAME=%s\r\n[MAIN_SECTION]\r\nServerName=http://127.0.0.1:%s/\r\n' '$data/zelvo.fdb' '$port' > '$data/Zelvo.ini'"

# isql-fb started as the README says holds the database open while the
# exchange run writes into it; afterwards it sees what the run loaded.
mkfifo "$work/isql.in"
chmod 644 "$work/isql.in"
as_user sh -c "FIREBIRD=$lib/firebird FIREBIRD_LOCK=\${XDG_RUNTIME_DIR:-\$HOME/.cache}/zelvo-firebird isql-fb -user SYSDBA -q -ch WIN1251 '$data/zelvo.fdb'" \
    <"$work/isql.in" >"$work/isql.out" 2>&1 &
isql_pid=$!
exec 3>"$work/isql.in"
echo "select 'BEFORE', count(*) from T_INCOME_HEAD;" >&3
as_user "$bin/zelvo" --exchange >"$work/exchange.out" 2>"$work/exchange.err" ||
    { cat "$work/exchange.out" "$work/exchange.err"; fail "zelvo --exchange failed"; }
echo "commit; select 'AFTER', count(*) from T_INCOME_HEAD;" >&3
exec 3>&-
wait "$isql_pid" || { cat "$work/isql.out"; fail "isql-fb failed"; }
before=$(awk '$1 == "BEFORE" {print $2}' "$work/isql.out")
after=$(awk '$1 == "AFTER" {print $2}' "$work/isql.out")
[ -n "$before" ] && [ -n "$after" ] && [ "$after" -gt "$before" ] ||
    { cat "$work/isql.out" "$work/exchange.out"; fail "isql-fb did not see the invoices of the exchange run ($before -> $after)"; }
echo "isql-fb and zelvo --exchange shared $data/zelvo.fdb: invoices $before -> $after"

# Command-line failures speak Russian first: a server that is gone, a
# database file the user may not write.
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
if as_user "$bin/zelvo" --exchange >/dev/null 2>"$work/refused.err"; then fail "an exchange without a server succeeded"; fi
first=$(head -n1 "$work/refused.err")
# Russian text is all bytes above ASCII; the library's own text is plain ASCII.
LC_ALL=C grep -q '^[^ -~]' <<<"$first" || fail "the first line of a refused exchange is not Russian: $(cat "$work/refused.err")"
chmod 444 "$data/zelvo.fdb"
if as_user "$bin/zelvo" --exchange >/dev/null 2>"$work/readonly.err"; then fail "an exchange on a read-only database succeeded"; fi
grep -q 'Нет права на запись в файл базы данных' "$work/readonly.err" || fail "read-only database: $(cat "$work/readonly.err")"
chmod 644 "$data/zelvo.fdb"

# --- The README's server set-up with the installed paths --------------------------
fbport=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fbroot=$work/fb
export ISC_USER=SYSDBA ISC_PASSWORD="admin's $$"
stop_fb() { "$bin/zelvo-firebird-server" stop "$fbroot" >/dev/null 2>&1 || true; }
trap 'stop_fb; cleanup' EXIT
"$bin/zelvo-firebird-server" init "$fbroot" "$fbport" >"$work/fb.log" 2>&1 || { cat "$work/fb.log"; fail "zelvo-firebird-server init failed"; }
grep -qx "UdfAccess = Restrict $lib/firebird/udf" "$fbroot/firebird.conf" || fail "the server does not load the package's libraries"
"$bin/zelvo-firebird-server" start "$fbroot" >>"$work/fb.log" 2>&1 || { cat "$work/fb.log"; fail "zelvo-firebird-server start failed"; }
"$bin/zelvo-db" create "127.0.0.1/$fbport:$fbroot/data/zelvo.fdb" >>"$work/fb.log" 2>&1 || { cat "$work/fb.log"; fail "zelvo-db create on the server failed"; }
ws_password=$(sed -n 's/^PASSWORD=//p' "$fbroot/workstation.ini")
answer=$(printf "connect '127.0.0.1/%s:%s/data/zelvo.fdb' user ZELVO password '%s';\nselect RoundTo(2.345, -2) from rdb\$database;\n" \
              "$fbport" "$fbroot" "$ws_password" | isql-fb -q 2>&1) || true
rounded=$(tr -d ' \n' <<<"$answer" | sed 's/ROUNDTO=*//')
case "$rounded" in 2.34*|2.35*) ;; *) fail "the workstation user on the server: '$answer'" ;; esac
stop_fb
unset ISC_USER ISC_PASSWORD
echo "zelvo-firebird-server served $fbroot/data/zelvo.fdb to the workstation user"

# --- First start under Xvfb: "Да" makes the demonstration database ---------------
fresh=$home/fresh
as_user mkdir -p "$fresh"
cat >"$work/first-start.sh" <<EOF
#!/bin/sh
ZELVO_SCREENSHOT="$fresh/started.png" XDG_DATA_HOME="$fresh" "$bin/zelvo" >"$fresh/run.log" 2>&1 &
program=\$!
# The question about the demonstration database; "Да" is its default button.
window=\$(xdotool search --sync --onlyvisible --class Zelvo | head -n1)
xdotool windowfocus --sync "\$window" key Return
wait \$program
EOF
chmod 755 "$work/first-start.sh"
as_user sh -c "cd '$fresh' && timeout 300 xvfb-run -a -s '-screen 0 1280x800x24' '$work/first-start.sh'" ||
    { cat "$fresh/run.log" 2>/dev/null; fail "the first start did not end cleanly"; }
demo=$fresh/Brisol/Zelvo/zelvo-demo.fdb
[ -s "$demo" ] || { cat "$fresh/run.log"; fail "the first start made no demonstration database"; }
[ -s "$fresh/started.png" ] || { cat "$fresh/run.log"; fail "the program showed no main window after the first start"; }
grep -q "IB_DATABASE_NAME=$demo" "$fresh/Brisol/Zelvo/Zelvo.ini" || fail "the configuration does not name the demo database"
[ "$(stat -c %a "$fresh/Brisol/Zelvo/Zelvo.ini")" = 600 ] || fail "the configuration file is readable by others"
[ ! -e "$lib/Zelvo.ini" ] || fail "the program wrote beside itself instead of the per-user folder"
echo "the installed program made $demo on its first start"

# --- Purge ---------------------------------------------------------------------------
if $installed; then
    apt-get purge -y -q -o DPkg::Lock::Timeout=600 zelvo >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "purge failed"; }
    installed=false
    left=$(ls -d /usr/lib/zelvo /usr/share/doc/zelvo /usr/bin/zelvo* /usr/share/man/man1/zelvo* \
                 /usr/share/applications/zelvo.desktop /usr/share/icons/hicolor/scalable/apps/zelvo.svg \
                 /usr/lib/systemd/user/zelvo-exchange.* /usr/lib/systemd/user/zelvo-backup.* \
                 /usr/lib/x86_64-linux-gnu/firebird/3.0/UDF/brs_udf* 2>/dev/null || true)
    [ -z "$left" ] || fail "purge left: $left"
    ! dpkg -s zelvo >/dev/null 2>&1 || fail "dpkg still knows zelvo"
    echo "purge left nothing behind"
fi
