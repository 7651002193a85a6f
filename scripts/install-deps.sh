#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages and the npm registry.
# Only missing packages are installed, so a second run costs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config libboost-dev libsimdjson-dev libcurl4-openssl-dev
          zlib1g-dev libre2-dev libsecret-1-dev libgtest-dev libgmock-dev libbenchmark-dev python3 clang-format)
if [ "${1:-}" = "--test" ]; then
  packages+=(chromium nginx-light wrk python3-numpy)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [ -f web/package-lock.json ]; then
  npm ci --prefix web --no-audit --no-fund --loglevel=error
fi
