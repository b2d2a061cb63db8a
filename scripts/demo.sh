#!/usr/bin/env bash
# Installs what is missing, builds vekr-cli and runs the bundled demo: the
# sample elevation map and rules exported as a plug-in and a preview picture.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target vekr-cli vekr_data
build/src/app/vekr-cli demo "${1:-demo-out}"
