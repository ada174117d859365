#!/usr/bin/env bash
# Our IMA ADPCM decoder against ffmpeg's decoders (libavcodec), decoder
# against decoder in one program (bench/peers/adpcm_vs_libavcodec.cpp): a
# music-like stereo signal encoded by Python's audioop (nibbles in the games'
# order) is decoded
#   - by us from the raw stream, in one call (the bare decoding loop),
#   - by libavcodec's adpcm_ima_qt from the same nibbles wrapped as AIFF-C
#     'ima4' packets, one packet per call, as ffmpeg's demuxer hands them on,
#   - by libavcodec's adpcm_ima_ssi from the same raw bytes (nibbles swapped
#     to its order) in 64 KiB packets: its plain loop, no packet headers.
# No demuxing, muxing or writing on either side. Every side: CPU time, median
# of TN_BENCH_REPS repetitions (default 5), repetitions interleaved at random
# between the sides; the ratios are median against median (above 1: we are
# faster). TN_BENCH_CPU pins the program to one processor.
#
# usage: bench/adpcm_vs_ffmpeg.sh [BUILD_DIR] [SECONDS_OF_AUDIO]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${TN_BENCH_BUILD:-$root/build/bench}}"
seconds="${2:-120}"
reps="${TN_BENCH_REPS:-5}"
"$root/scripts/install-deps" libavcodec-dev
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTN_TESTS=ON >/dev/null
cmake --build "$build" -j 3 --target bench_adpcm_vs_libavcodec >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 -W ignore::DeprecationWarning - "$work/stream.xa" "$seconds" <<'PY'
import audioop, math, random, struct, sys
out, seconds = sys.argv[1], int(sys.argv[2])
rate, frames = 44100, 44100 * int(sys.argv[2])
frames -= frames % 64
random.seed(3)
chans = []
for c in range(2):
    f1, f2 = 220 * (c + 1), 1375 + 100 * c
    pcm = struct.pack('<%dh' % frames, *(
        max(-32768, min(32767, int(9000 * math.sin(6.283185 * f1 * i / rate)
                                   + 6000 * math.sin(6.283185 * f2 * i / rate)
                                   + random.gauss(0, 1500)))) for i in range(frames)))
    chans.append(audioop.lin2adpcm(pcm, 2, None)[0])
# audioop packs the first sample in the high nibble; the games use the low
# nibble first and, in stereo, one frame per byte.
left = [n for b in chans[0] for n in (b >> 4, b & 15)]
right = [n for b in chans[1] for n in (b >> 4, b & 15)]
open(out, 'wb').write(bytes(l | (r << 4) for l, r in zip(left, right)))
PY
python3 "$root/tests/support/ima4_aifc.py" "$work/stream.xa" 2 44100 "$work/stream.aifc"
bytes=$(stat -c %s "$work/stream.xa")

pin=()
if [ -n "${TN_BENCH_CPU:-}" ]; then pin=(taskset -c "$TN_BENCH_CPU"); fi
echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
    "load $(cut -d' ' -f1-3 /proc/loadavg), pinned to: ${TN_BENCH_CPU:-none}"
TN_ADPCM_STREAM="$work/stream.xa" TN_ADPCM_AIFC="$work/stream.aifc" "${pin[@]}" \
    "$build/bench/bench_adpcm_vs_libavcodec" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_format=json \
    --benchmark_out="$work/runs.json" >/dev/null

python3 - "$work/runs.json" "$bytes" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
def median(name):
    r = [b for b in runs if b["run_name"] == name and b.get("aggregate_name") == "median"][0]
    return r["cpu_time"] * scale[r["time_unit"]]
def spread(name):
    t = sorted(b["cpu_time"] * scale[b["time_unit"]] for b in runs
               if b["run_name"] == name and b.get("run_type") == "iteration")
    return t[0], t[-1]
samples = int(sys.argv[2]) * 2
print(f"stream: {samples} samples (stereo, {samples / 88200:.1f} s at 44.1 kHz)")
ours = median("BM_Ours")
for name, what in [("BM_Ours", "tn decodeImaAdpcm (raw stream, one call)"),
                   ("BM_LibavcodecQt", "libavcodec adpcm_ima_qt (ima4 packets)"),
                   ("BM_LibavcodecSsi", "libavcodec adpcm_ima_ssi (raw, 64 KiB)")]:
    t = median(name)
    lo, hi = spread(name)
    line = f"{what:42} {samples / t / 1e6:8.1f} Msamples/s  median {t * 1e3:7.2f} ms (runs {lo * 1e3:.2f} to {hi * 1e3:.2f})"
    if name != "BM_Ours":
        line += f"  ours faster by {t / ours:.2f}"
    print(line)
PY
