#!/usr/bin/env bash
# Installs every Debian package the build, the tests and `make run` need.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

PACKAGES=(
  # C++ toolchain and build
  build-essential cmake pkg-config
  # store
  sqlite3 libsqlite3-dev nlohmann-json3-dev
  # HTTP services (tpv-server, aeat-bridge)
  libcpp-httplib-dev libssl-dev libcurl4-openssl-dev libxml2-dev libxml2-utils
  # printer tool
  libpng-dev libqrencode-dev zbar-tools
  # Unicode composition and letter folding of ticket text (ICU)
  libicu-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev wrk
  # desktop host
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth
  # browser end-to-end tests
  chromium fonts-dejavu-core
  # the category and product glyphs are emoji; without this font they draw as boxes
  fonts-noto-color-emoji
  curl ca-certificates
  # aeat-bridge tests: certificates for the mutual-TLS test
  openssl
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Faltan paquetes (${missing[*]}); ejecute como root o instálelos con apt-get." >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js: the machine image ships one; Debian's own is only a fallback.
if ! command -v node >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq nodejs npm
fi
