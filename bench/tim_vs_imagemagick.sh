#!/usr/bin/env bash
# Our TIM decoder against ImageMagick's TIM reader in one program
# (bench/peers/tim_vs_imagemagick.cpp): the same 256 x 256 image of each pixel
# mode decoded from memory into 8-bit RGBA, both sides in process (no file, no
# process start). Every side: CPU time, median of TN_BENCH_REPS repetitions
# (default 5) interleaved at random; the ratio is ImageMagick's median time
# over ours (above 1: we are faster). TN_BENCH_CPU pins the program to one
# processor.
#
# usage: bench/tim_vs_imagemagick.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${TN_BENCH_BUILD:-$root/build/bench}}"
reps="${TN_BENCH_REPS:-5}"
"$root/scripts/install-deps" libmagickcore-6.q16-dev
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTN_TESTS=ON >/dev/null
cmake --build "$build" -j 3 --target bench_tim_vs_imagemagick >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pin=()
if [ -n "${TN_BENCH_CPU:-}" ]; then pin=(taskset -c "$TN_BENCH_CPU"); fi
echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
    "load $(cut -d' ' -f1-3 /proc/loadavg), pinned to: ${TN_BENCH_CPU:-none};" \
    "ImageMagick $(pkg-config --modversion MagickCore)"
"${pin[@]}" "$build/bench/bench_tim_vs_imagemagick" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_format=json \
    --benchmark_out="$work/runs.json" >/dev/null

python3 - "$work/runs.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def median(name):
    r = [b for b in runs if b["run_name"] == name and b.get("aggregate_name") == "median"]
    if not r:
        sys.exit(f"no median for {name}: " + "; ".join(b.get("error_message", "") for b in runs if b["run_name"] == name))
    return r[0]["cpu_time"], r[0]["time_unit"]
for mode, what in [(0, "4-bit"), (1, "8-bit"), (2, "16-bit")]:
    ours, unit = median(f"BM_Ours/mode:{mode}")
    peer, _ = median(f"BM_ImageMagick/mode:{mode}")
    px = 256 * 256 / 1e6
    per = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[unit]
    print(f"{what:7} ours {ours:8.1f} {unit} ({px / (ours * per):7.1f} Mpixel/s)   "
          f"ImageMagick {peer:8.1f} {unit} ({px / (peer * per):6.1f} Mpixel/s)   ratio {peer / ours:.2f}")
PY
