#!/usr/bin/env bash
# Our glTF writing against glTF-Transform's NodeIO (the npm package pinned in
# scripts/npm) writing the same content, side by side in one run:
#   save64, save512   saveGltf of a document of 64 / 512 meshes of 2000
#                     vertices (BM_SaveGltf), one file
#   export30x40       exportModels of one model of 30 parts with 40 clips of
#                     60 frames (BM_ExportModels): 41 glTF files and the id list
# Our benchmarks write the documents once more into a folder (TN_BENCH_KEEP);
# the peer reads those files into memory and then times writing them all
# again, each to the same relative path (gltf_transform_write.js). Both sides
# time folder creation.
#
# What is the same: by default (TN_PEER_FORM=embedded) the peer writes each
# document as ours does, one self-contained file with compact JSON and the
# buffer as Base64 inside; TN_PEER_FORM=bin gives the peer's own form instead
# (indented JSON plus a ".bin" file). By default the peer also flushes what it
# wrote, files then folders, as our export and saveGltf do (TN_PEER_SYNC=1);
# TN_PEER_SYNC=0 leaves its files in the page cache.
# What still differs, and is printed with the figures: the peer lays the same
# accessors out in fewer buffer views (it groups them by use: 65 views where
# ours has 256 for save64), so its JSON and file sizes differ somewhat; and in
# the export case ours builds every document from the model (poses, clips,
# quaternions, JSON values) and writes the id list, where the peer only
# serialises documents it already holds: there ours does more work.
#
# Each pair is our benchmark (median real time of 5 repetitions) followed by
# the peer (median of 5 timed repetitions after 2 warm-up ones, in one node
# process); the pairs alternate, and the figure is the median over the pairs
# of the ratio peer time / our time (above 1: we are faster).
#
# usage: bench/gltf_vs_gltf_transform.sh [CASE ...]   (default: all three)
# environment: TN_BENCH_BUILD (build folder, default build/bench),
#   TN_BENCH_CPU (pin both sides to this processor), TN_BENCH_PAIRS (5),
#   TN_PEER_SYNC (1: the peer flushes what it wrote; 0: it does not),
#   TN_PEER_FORM (embedded: one file per document as ours; bin: JSON + .bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TN_BENCH_BUILD:-$root/build/bench}"
pairs="${TN_BENCH_PAIRS:-5}"
export TN_PEER_SYNC="${TN_PEER_SYNC:-1}"
export TN_PEER_FORM="${TN_PEER_FORM:-embedded}"
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(save64 save512 export30x40)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTN_TESTS=ON >/dev/null
cmake --build "$build" -j3 --target bench_gltf_bench bench_gltf_export_bench >/dev/null
"$root/scripts/setup-npm-tools"
export NODE_PATH="$root/build/npm/node_modules"

pin=()
if [ -n "${TN_BENCH_CPU:-}" ]; then pin=(taskset -c "$TN_BENCH_CPU"); fi
work=$(mktemp -d /tmp/tn-gltf-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

program_of() {
    case "$1" in
    save*) echo "$build/bench/bench_gltf_bench" ;;
    export*) echo "$build/bench/bench_gltf_export_bench" ;;
    esac
}
filter_of() {
    case "$1" in
    save*) echo "^BM_SaveGltf/${1#save}(/real_time)?\$" ;;
    export*)
        local size=${1#export}
        echo "^BM_ExportModels/${size/x//}(/real_time)?\$"
        ;;
    esac
}

# Our median real time in milliseconds; with TN_BENCH_KEEP set, the files
# written are kept for the peer.
ours_ms() {
    local program filter
    program=$(program_of "$1")
    filter=$(filter_of "$1")
    "${pin[@]}" "$program" --benchmark_filter="$filter" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=json \
        --benchmark_out="$work/ours.json" >/dev/null 2>&1
    python3 - "$work/ours.json" <<'PY'
import json, sys
runs = [r for r in json.load(open(sys.argv[1]))["benchmarks"] if r.get("aggregate_name") == "median"]
if len(runs) != 1:
    sys.exit("expected one median, got %d" % len(runs))
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[runs[0]["time_unit"]]
print("%.3f" % (runs[0]["real_time"] * scale))
PY
}

peer_ms() {
    "${pin[@]}" node "$root/bench/gltf_transform_write.js" "$work/in/$1" "$work/peer-out" 7 >"$work/peer.json"
    python3 - "$work/peer.json" <<'PY'
import json, statistics, sys
r = json.load(open(sys.argv[1]))
print("%.3f %d %d" % (statistics.median(r["ms"][2:]), r["files"], r["bytes"]))
PY
}

# Files, bytes and buffer views (over all documents) of a written folder.
shape() {
    python3 - "$1" <<'PY'
import json, os, sys
files = views = size = 0
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        path = os.path.join(folder, name)
        files += 1
        size += os.path.getsize(path)
        if name.endswith('.gltf'):
            views += len(json.load(open(path)).get('bufferViews', []))
print(f"{files} files, {size} bytes, {views} buffer views")
PY
}

echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
    "load $(cut -d' ' -f1-3 /proc/loadavg), pinned to: ${TN_BENCH_CPU:-none}, peer flushes: $TN_PEER_SYNC," \
    "peer form: $TN_PEER_FORM"
for c in "${cases[@]}"; do
    TN_BENCH_KEEP="$work/in" ours_ms "$c" >/dev/null
    echo "== $c: ours: $(shape "$work/in/$c")"
    ratios=()
    for i in $(seq "$pairs"); do
        ours=$(ours_ms "$c")
        read -r peer pfiles pbytes < <(peer_ms "$c")
        ratio=$(awk "BEGIN { printf \"%.2f\", $peer / $ours }")
        ratios+=("$ratio")
        printf '  pair %d: ours %9.2f ms   glTF-Transform %9.2f ms (%d files, %d bytes)   ratio %s\n' \
            "$i" "$ours" "$peer" "$pfiles" "$pbytes" "$ratio"
    done
    echo "  peer (last repetition): $(shape "$work/peer-out")"
    median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    echo "  $c: median ratio glTF-Transform / ours = $median (goal: at least 1.5)"
done
