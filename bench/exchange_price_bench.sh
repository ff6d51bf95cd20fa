#!/bin/bash
# A price list through the whole exchange, as a pharmacy gets it: the stand-in
# server hands out a list of LINES lines shaped like a real one, `Zelvo
# --exchange --verbose` downloads and loads it into a demo database that holds
# other suppliers' lists, twice (the second time over a full list of its own,
# the daily case); then price_load_bench loads the same file into a copy of the
# same database beside the bare insert loop, and times the price list's first
# screen and full read straight after the load.
#   bench/exchange_price_bench.sh LINES [SUPPLIERS=10] [DATABASE]
# DATABASE: a demo database to start from (copied), for example one made once
# with `build/zelvo-db create big.fdb --demo 1000000 --suppliers 30`; default
# a new demo database of LINES lines of SUPPLIERS suppliers.
# Work folder: $ZELVO_BENCH_DIR or /tmp (a real disk: forced writes count);
# FIREBIRD: another Firebird root, to compare its settings.
set -euo pipefail
cd "$(dirname "$0")/.."
LINES=${1:?usage: $0 LINES [SUPPLIERS] [DATABASE]}
SUPPLIERS=${2:-10}
TEMPLATE=${3:-}
BUILD=$PWD/build
export FIREBIRD=${FIREBIRD:-$BUILD/firebird}
work=$(mktemp -d "${ZELVO_BENCH_DIR:-/tmp}/exchange-bench-XXXXXX")
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

db=$work/zelvo.fdb
start=$(date +%s)
if [ -n "$TEMPLATE" ]; then
    cp "$TEMPLATE" "$db"
else
    "$BUILD/zelvo-db" create "$db" --demo "$LINES" --suppliers "$SUPPLIERS" >/dev/null
fi
"$BUILD/zelvo-exchange-server" --root "$work/server" --generate-demo "$LINES" >/dev/null
echo "set up in $(($(date +%s) - start)) s: $(wc -l <"$work/server/price.txt") lines," \
    "$(du -m "$work/server/price.txt" | cut -f1) MB to download"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$BUILD/zelvo-exchange-server" --root "$work/server" --port "$port" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
    sleep 0.1
done

# The program folder is the executable's.
mkdir -p "$work/prog"
cp "$BUILD/Zelvo" "$work/prog/Zelvo"
printf '[DATABASE]\r\nIB_DATABASE_NAME=%s\r\nUSER_NAME=SYSDBA\r\n[MAIN_SECTION]\r\nServerName=http://127.0.0.1:%s/\r\n' \
    "$db" "$port" >"$work/prog/Zelvo.ini"

for pass in 1 2; do
    [ "$pass" = 1 ] && echo "== exchange over the demo's lines" || echo "== exchange over a full list of its own"
    rm -rf "$work/server/state"
    # The server hands out a list the workstation does not have yet.
    echo "update t_partner set price_id = null where partner_id = 1000; commit;" |
        isql-fb -q -ch WIN1251 -u SYSDBA "$db" >/dev/null
    "$work/prog/Zelvo" --exchange --verbose
done
kill "$server_pid" 2>/dev/null || true
server_pid=

echo "== the same file beside the bare engine"
"$BUILD/price_load_bench" --file "$work/server/price.txt" --db "$db" --rounds 1 --folder "$work"
