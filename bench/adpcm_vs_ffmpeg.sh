#!/usr/bin/env bash
# Times our IMA ADPCM decoder against ffmpeg on the same stream: a music-like
# signal encoded by Python's audioop (nibbles in the games' order), decoded by
# us from the raw stream and by ffmpeg from the same stream wrapped as AIFF-C
# 'ima4' packets. Prints megasamples per second of both and their ratio
# (above 1: we are faster). ffmpeg's figure comes from its own -benchmark
# user CPU time (best of several runs), so process start-up is not counted
# against it; ours is Google Benchmark's CPU time of decodeImaAdpcm on the raw
# stream.
#
# usage: bench/adpcm_vs_ffmpeg.sh [BUILD_DIR] [SECONDS_OF_AUDIO]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/bench}"
seconds="${2:-120}"
if [ ! -x "$build/bench/bench_adpcm_bench" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTN_TESTS=ON >/dev/null
  cmake --build "$build" -j4 --target bench_adpcm_bench >/dev/null
fi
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
samples=$((bytes * 2))

best=""
for _ in 1 2 3 4 5; do
  t=$(ffmpeg -nostdin -benchmark -i "$work/stream.aifc" -f s16le -y /dev/null 2>&1 |
      sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p')
  if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
done

TN_ADPCM_STREAM="$work/stream.xa" TN_ADPCM_MONO=0 "$build/bench/bench_adpcm_bench" \
  --benchmark_filter='BM_AdpcmFile' --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$work/ours.json" >/dev/null

python3 - "$work/ours.json" "$samples" "$best" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
ours = max(r["items_per_second"] for r in runs if r.get("aggregate_name") in ("median", None)) / 1e6
samples, ff = int(sys.argv[2]), float(sys.argv[3])
ffmps = samples / ff / 1e6
print(f"stream: {samples} samples (stereo, {samples / 88200:.1f} s at 44.1 kHz)")
print(f"ffmpeg adpcm_ima_qt: {ffmps:9.1f} Msamples/s  (best user time {ff:.4f} s)")
print(f"tn decodeImaAdpcm:   {ours:9.1f} Msamples/s")
print(f"ratio tn / ffmpeg:   {ours / ffmps:9.2f}")
PY
