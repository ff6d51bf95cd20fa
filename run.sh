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
# A first start on the demo database: point the configuration file at it.
if [ ! -f build/Zelvo.ini ]; then
  printf '[DATABASE]\r\nIB_DATABASE_NAME=%s\r\nUSER_NAME=SYSDBA\r\n' "$DEMO_DB" > build/Zelvo.ini
fi
# The point's pricing formulas live beside the program; the demo brings a few.
if [ ! -f build/ZelvoPrice.Ini ]; then
  printf '%s\r\n' \
    'Розница 25%^income_price_w_nds*1.25' \
    'Наценка на цену с НДС^income_price_w_nds*(100+:procent)/100' \
    'Наценка на цену без НДС^income_price_no_nds*(100+:procent)/100*(100+income_nds_size)/100' \
    | iconv -f UTF-8 -t WINDOWS-1251 > build/ZelvoPrice.Ini
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: starting under xvfb-run (nothing will be visible)"
  exec xvfb-run -a ./build/Zelvo "$@"
fi
exec ./build/Zelvo "$@"
