#!/usr/bin/env bash
# Installs what is missing, builds the release program and its front-end into build/, and starts
# the service (development run). Extra arguments go to the program, e.g. --port 8788.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build velmora static
exec build/velmora "$@"
