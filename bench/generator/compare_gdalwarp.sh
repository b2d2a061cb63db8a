#!/usr/bin/env bash
# Runs bench_import (load + importGrid of a 4096 x 4096 float32 GeoTIFF into
# 64 x 64 cells) and gdalwarp's bilinear resample of the same file to
# 4096 x 4096, three times each, and prints the best wall-clock and CPU times
# and the ratio of the wall-clock times.
#
# Usage: bench/generator/compare_gdalwarp.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
bench=$build/bench/generator/bench_import
if [[ ! -x $bench ]]; then
    echo "compare_gdalwarp.sh: $bench not found; build the target bench_import first" >&2
    exit 1
fi
command -v gdalwarp >/dev/null || { echo "compare_gdalwarp.sh: gdalwarp not found (package gdal-bin)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VEKR_BENCH_DEM=$work/dem.tif

# The first run writes the DEM (outside the timed loop).
"$bench" --benchmark_repetitions=3 \
    --benchmark_out="$work/bench.csv" --benchmark_out_format=csv >/dev/null 2>"$work/bench.log" \
    || { cat "$work/bench.log" >&2; exit 1; }
# Columns: name, iterations, real_time, cpu_time (ms). Best of the three runs.
read -r ours oursCpu < <(awk -F, '/^"BM_LoadAndImport\/real_time",/ {
    if (best == "" || $3 < best) { best = $3; cpu = $4 } } END { print best, cpu }' "$work/bench.csv")

best=""
bestCpu=""
for run in 1 2 3; do
    TIMEFORMAT='%R %U %S'
    { time gdalwarp -q -overwrite -r bilinear -ts 4096 4096 "$VEKR_BENCH_DEM" "$work/warped.tif" \
        2>"$work/gdalwarp.log"; } 2>"$work/time.txt"
    read -r wall user sys < "$work/time.txt"
    ms=$(awk -v w="$wall" 'BEGIN {printf "%.1f", w * 1000}')
    if [[ -z $best ]] || awk -v a="$ms" -v b="$best" 'BEGIN {exit !(a < b)}'; then
        best=$ms
        bestCpu=$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.1f", (u + s) * 1000}')
    fi
done

awk -v o="$ours" -v oc="$oursCpu" -v g="$best" -v gc="$bestCpu" 'BEGIN {
    printf "vekr load + importGrid: %8.1f ms wall, %8.1f ms CPU (best of 3)\n", o, oc
    printf "gdalwarp -r bilinear:   %8.1f ms wall, %8.1f ms CPU (best of 3)\n", g, gc
    printf "ratio ours / gdalwarp:  %8.2f (wall)\n", o / g
}'
