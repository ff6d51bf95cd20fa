#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo database when there is
# none, and starts Zelvo on it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2

DEMO_DB="${ZELVO_DEMO_DB:-$PWD/demo/zelvo-demo.fdb}"
mkdir -p "$(dirname "$DEMO_DB")"
if [ ! -f "$DEMO_DB" ]; then
  ./build/zelvo-db create "$DEMO_DB" --demo "${ZELVO_DEMO_LINES:-20000}"
fi
echo "demo database: $DEMO_DB"

if [ ! -x build/Zelvo ]; then
  echo "the program is not built yet; the database is ready at $DEMO_DB"
  exit 0
fi
# The stand-in exchange server answers the demo's "Обмен": a price list, refusals and invoices
# come in, the orders go out into demo/server/orders/. ZELVO_EXCHANGE_PORT=0 leaves it out.
EXCHANGE_PORT="${ZELVO_EXCHANGE_PORT:-8080}"
EXCHANGE_ROOT="$(dirname "$DEMO_DB")/server"

# A first start on the demo database: point the configuration file at it (and at the server).
if [ ! -f build/Zelvo.ini ]; then
  printf '[DATABASE]\r\nIB_DATABASE_NAME=%s\r\nUSER_NAME=SYSDBA\r\n' "$DEMO_DB" > build/Zelvo.ini
  if [ "$EXCHANGE_PORT" != 0 ]; then
    printf '[MAIN_SECTION]\r\nServerName=http://127.0.0.1:%s/\r\n' "$EXCHANGE_PORT" >> build/Zelvo.ini
  fi
fi
# The point's pricing formulas live beside the program; the demo brings a few.
if [ ! -f build/ZelvoPrice.Ini ]; then
  printf '%s\r\n' \
    'Розница 25%^income_price_w_nds*1.25' \
    'Наценка на цену с НДС^income_price_w_nds*(100+:procent)/100' \
    'Наценка на цену без НДС^income_price_no_nds*(100+:procent)/100*(100+income_nds_size)/100' \
    | iconv -f UTF-8 -t WINDOWS-1251 > build/ZelvoPrice.Ini
fi

if [ "$EXCHANGE_PORT" != 0 ] && [ -x build/zelvo-exchange-server ]; then
  mkdir -p "$EXCHANGE_ROOT"
  if [ ! -f "$EXCHANGE_ROOT/price.txt" ]; then
    ./build/zelvo-exchange-server --root "$EXCHANGE_ROOT" --generate-demo 5000
  fi
  ./build/zelvo-exchange-server --root "$EXCHANGE_ROOT" --port "$EXCHANGE_PORT" > "$EXCHANGE_ROOT/server.out" 2>&1 &
  EXCHANGE_PID=$!
  trap 'kill "$EXCHANGE_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    grep -q '^listening on' "$EXCHANGE_ROOT/server.out" 2>/dev/null && break
    kill -0 "$EXCHANGE_PID" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q '^listening on' "$EXCHANGE_ROOT/server.out" 2>/dev/null; then
    echo "exchange server: http://127.0.0.1:$EXCHANGE_PORT/ (orders received go to $EXCHANGE_ROOT/orders/)"
  else
    echo "the exchange server did not start on port $EXCHANGE_PORT (see $EXCHANGE_ROOT/server.out);" \
      "set ZELVO_EXCHANGE_PORT to a free port and ServerName in build/Zelvo.ini to match"
  fi
fi

status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: starting under xvfb-run (nothing will be visible)"
  xvfb-run -a ./build/Zelvo "$@" || status=$?
else
  ./build/Zelvo "$@" || status=$?
fi
exit "$status"
