#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build (-DVEKR_FUZZ=ON) for a few
# seconds on its corpus, two at a time, so that a fuzzer that no longer
# builds, starts or runs clean is seen. New inputs go to a corpus folder in
# the build, never into the tree.
#   bash scripts/run-fuzzers.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-san}
seconds=${2:-10}
work=$build/fuzz-run
rm -rf "$work"
mkdir -p "$work"
src=$PWD/fuzz

# name, program, then its options and the read-only corpus folders.
jobs=(
    "fuzz_layout|$build/fuzz/layout/fuzz_layout|-dict=$src/layout/layout.dict $src/layout/corpus"
    "fuzz_layout_file|$build/fuzz/layout/fuzz_layout_file|$src/layout/file-corpus"
    "fuzz_rules|$build/fuzz/rules/fuzz_rules|-dict=$src/rules/conditions.dict $src/rules/corpus"
    "fuzz_xml|$build/fuzz/xml/fuzz_xml|-close_fd_mask=3 -dict=$src/xml/xml.dict $build/fuzz/xml/seeds"
    "fuzz_plugin_reader|$build/fuzz/plugin/fuzz_plugin_reader|-close_fd_mask=1"
)

run_one() {
    IFS='|' read -r name program options <<< "$1"
    mkdir -p "$work/$name"
    # The sanitizer settings of the tests do not apply: fuzz_layout_file
    # names its own leak suppressions. GLib's slice allocator would hide
    # leaked GObjects; G_SLICE makes it use malloc.
    # shellcheck disable=SC2086
    if env -u LSAN_OPTIONS -u ASAN_OPTIONS G_SLICE=always-malloc TMPDIR="$work/$name" \
           "$program" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
           "$work/$name" $options > "$work/$name.log" 2>&1; then
        echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$') runs, no finding"
    else
        echo "$name: FAILED; its log:"
        tail -n 60 "$work/$name.log"
        return 1
    fi
}
export -f run_one
export work seconds

for program in "${jobs[@]}"; do
    IFS='|' read -r _ path _ <<< "$program"
    if [ ! -x "$path" ]; then
        echo "missing fuzz target: $path" >&2
        exit 1
    fi
done
printf '%s\0' "${jobs[@]}" | xargs -0 -n1 -P2 bash -c 'run_one "$1"' _
