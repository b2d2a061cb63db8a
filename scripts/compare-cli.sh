#!/usr/bin/env bash
# Runs two builds of vekr-cli over the same commands and compares what they
# write: standard output, standard error, exit status and every file made.
# Used to check that a change of the code leaves the tool's output alone.
#   scripts/compare-cli.sh OLD_VEKR_CLI NEW_VEKR_CLI DATA_DIR
# DATA_DIR holds empty.esp, rules.xml, object.xml and sample/ (build/data).
# Each vekr-cli sits at BUILD/src/app/vekr-cli beside its own BUILD/data.
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2") data=$(realpath "$3")
root=$(cd "$(dirname "$0")/.." && pwd)
dem=$root/tests/data/dem/jacksboro_fault_dem.tif
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases=(
    "demo out"
    "export $dem -o out.esp --data $data --preview out.bmp --apply 2 --apply Grass?and?rock?by?slope --apply Rocks?on?slopes --apply Lowland?forest"
    "export $dem -o out.esp --data $data --normals --world-map --origin -3 4 --cell-name Far --apply Lowland?forest:0,0,200,150 --apply Rocks?on?slopes:100,50,448,320"
    "export $dem -o out.esp --data $data --apply Missing?rule"
    "export $data/sample/demo.lay -o out.esp --data $data"
    "import $dem"
    "import $dem --no-aspect --smooth --cells 3 0 --no-map-limits --base -500 --max 9000"
    "import missing.bt"
    "formula NodeHeight?>?100?&&?RandomPercent?<?40 --height 120 --random 7"
    "formula (NodeSlope?gt?20)?and?(NodeAbsSlope?lt?40) --slope 25 --abs-slope 30"
    "formula x0?+ --height 3"
    "formula NodeHeight?*?2?-?RandomPercent"
    "layout $data/sample/demo.lay"
)
status=0
for c in "${cases[@]}"; do
    args=()
    for word in $c; do args+=("${word//\?/ }"); done
    for side in old new; do
        rm -rf "$work/$side" && mkdir -p "$work/$side" && cd "$work/$side"
        bin=${!side}
        # --verbose: the trace lines too, which tell apart more than the
        # sentences do.
        "$bin" "${args[@]}" --verbose >"$work/$side.out" 2>"$work/$side.err"
        echo $? >"$work/$side.rc"
        # The demo names the data folder beside each build: make it one name.
        top=$(dirname "$(dirname "$(dirname "$bin")")")
        case "$c" in demo*) sed -i "s#$top/#BUILD/#g" "$work/$side.out" "$work/$side.err" ;; esac
        # The dump of the plug-in just written, when there is one.
        for esp in out.esp out/demo.esp; do
            [ -f "$esp" ] && "$bin" dump "$esp" >"$work/$side.dump" 2>&1
        done
        cd "$work"
    done
    for part in out err rc; do
        if ! cmp -s "$work/old.$part" "$work/new.$part"; then
            echo "DIFFERS ($part): vekr-cli ${args[*]}"
            diff "$work/old.$part" "$work/new.$part" | head -10
            status=1
        fi
    done
    if ! diff -r -q "$work/old" "$work/new" >/dev/null; then
        echo "FILES DIFFER: vekr-cli ${args[*]}"
        diff -r -q "$work/old" "$work/new"
        status=1
    fi
    if [ -f "$work/old.dump" ] && ! cmp -s "$work/old.dump" "$work/new.dump"; then
        echo "DUMP DIFFERS: vekr-cli ${args[*]}"
        status=1
    fi
    rm -f "$work"/old.* "$work"/new.*
    echo "same: vekr-cli ${args[*]}"
done
exit $status
