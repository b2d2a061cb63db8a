#!/usr/bin/env bash
# Installs what is missing, checks the layering and the format, builds
# everything and runs every test; then builds
# the core once more under AddressSanitizer + UndefinedBehaviorSanitizer and
# runs its tests again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Every library includes only headers of the libraries it links, and every
# source follows .clang-format.
python3 scripts/check-layering.py
bash scripts/check-format.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure --parallel 2

# Optimised a little (-O1) so the end-to-end runs stay quick; asserts stay on.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
      -DVEKR_SANITIZE=ON -DVEKR_CORE_ONLY=ON -DVEKR_BENCH=OFF
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --parallel 2
