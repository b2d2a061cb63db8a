#!/usr/bin/env bash
# The test command (CI runs it through .ci/run). Installs what is missing,
# checks the layering and the format, then builds the tree twice, each build
# with warnings as errors:
#   build-san: clang, AddressSanitizer + UndefinedBehaviorSanitizer (with
#     LeakSanitizer), everything but the benchmarks, plus the libFuzzer
#     targets; every test runs under the sanitizers, then every fuzzer for a
#     few seconds on its corpus;
#   build-gcc: gcc at the release build's -O2 (the warnings that need the
#     optimiser are the release build's; -O1 brings false alarms of its own)
#     without debug information, everything including the benchmarks; the
#     core's and the tools' tests run again outside the sanitizers (the
#     layout's, the editor's and the window's ran under them above).
# A compiler launcher such as ccache is used when asked for through
# CMAKE_CXX_COMPILER_LAUNCHER and CMAKE_C_COMPILER_LAUNCHER in the
# environment; nothing here needs one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Every library includes only headers of the libraries it links, and every
# source follows .clang-format.
python3 scripts/check-layering.py
bash scripts/check-format.sh

# Optimised a little (-O1) so the end-to-end runs stay quick; asserts stay on;
# line tables only, which is all a sanitizer report needs.
cmake -S . -B build-san -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
      -DVEKR_SANITIZE=ON -DVEKR_FUZZ=ON -DVEKR_WERROR=ON
cmake --build build-san
# Leaks that are third-party libraries' own would be listed in
# tests/lsan.supp; every other leak fails its test.
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp,print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-san --output-on-failure --parallel 2
bash scripts/run-fuzzers.sh build-san 8

cmake -S . -B build-gcc -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DVEKR_WERROR=ON -DVEKR_EDITOR_TESTS=OFF
cmake --build build-gcc
ctest --test-dir build-gcc --output-on-failure --parallel 2
