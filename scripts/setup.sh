#!/usr/bin/env bash
# Installs what building, running and testing Zelvo needs on Debian 12.
# Safe to run again: it only installs what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-declarative-dev poppler-utils qt6-translations-l10n
  firebird3.0-server firebird3.0-server-core firebird3.0-utils firebird3.0-common firebird-dev libfbclient2 libib-util
  libsimpleini-dev libxlsxwriter-dev libzip-dev libcurl4-openssl-dev unixodbc-dev libsqliteodbc odbc-postgresql postgresql-15
  googletest libgtest-dev
  python3 python3-aiosmtpd
  clang libclang-rt-14-dev clang-format
  locales xvfb xauth xdotool fonts-dejavu-core
  lintian
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "setup: need root to run: $*" >&2; exit 1; fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Russian regional settings for the server-side money formatting (the engine
# reads the numeric locale of its own process).
have_locale() { locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/' | grep -qx "$1"; }
if ! have_locale "ru_ru.utf8"; then
  as_root sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi
if ! have_locale "ru_ru.cp1251"; then
  as_root localedef -i ru_RU -f CP1251 ru_RU.CP1251 || true
fi
