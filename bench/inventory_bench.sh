#!/usr/bin/env bash
# Inventory scan against the peer tools on one synthetic 1 GiB game folder.
#
# The same work on both sides: every file read and its SHA-256 computed, and
# the MD5 of the Windows executables (the files that start with "MZ", as the
# scan finds them). Ours is one run of the scan (bench_inventory_bench, one
# scan per process, which also checks the containers: there are none here);
# the peer is `openssl dgst -sha256` over every file followed by `md5sum` over
# the executables, with the file lists made beforehand (no find or xargs in
# the timing). Both are timed alike: wall time of the whole command, process
# start included, from this shell.
#
# The runs go in TN_BENCH_PAIRS rounds (default 5), the order within a round
# alternating. Each side's figure is its median over the rounds; the ratio is
# median peer / median ours (above 1: we are faster), printed with the range
# of the rounds' own ratios.
#
# TN_BENCH_CPU pins every side to these processors (taskset list, e.g. 0,1).
# Ours runs with its default worker count (one per processor it may use) and,
# as a third side, on one worker. TN_PEER_JOBS=N (default 1) splits the
# peer's lists into N shares run as N processes at once, so that the peer can
# use the same processors. The folder is made under /tmp and removed after.
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${TN_BENCH_BUILD:-$root/build/bench}")
pairs="${TN_BENCH_PAIRS:-5}"
peerJobs="${TN_PEER_JOBS:-1}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTN_TESTS=ON >/dev/null
cmake --build "$build" -j 3 --target bench_inventory_bench >/dev/null

tree=$(mktemp -d /tmp/tn-inventory-bench-XXXXXX)
trap 'rm -rf "$tree"' EXIT

# 1 GiB in all: 240 files of 4 MiB, 1000 of 16 KiB and 8 PE images of ~2 MiB,
# in a Datas tree like a game's.
python3 - "$tree" <<'PY'
import os, struct, sys
root = sys.argv[1]
def put(rel, data):
    p = os.path.join(root, rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, 'wb') as f:
        f.write(data)
total = 0
for i in range(240):
    put(f'Datas/track/t{i // 20}/music{i:03}.xa', os.urandom(4 << 20)); total += 4 << 20
for i in range(1000):
    put(f'Datas/tex/{i % 10}/tex{i:04}.tim', os.urandom(16 << 10)); total += 16 << 10
left = (1 << 30) - total
each = left // 8
for i in range(8):
    b = bytearray(os.urandom(each))
    b[0:2] = b'MZ'; struct.pack_into('<I', b, 0x3c, 0x80)
    b[0x80:0x84] = b'PE\0\0'; b[0x80 + 23] = 0x20 if i % 2 else 0
    put(f'Bin/prog{i}.{"dll" if i % 2 else "exe"}', bytes(b))
PY
cd "$tree"
mapfile -d '' files < <(find . -type f -print0 | sort -z)
mapfile -t exes < <(python3 -c '
import sys
for p in sys.argv[1:]:
    with open(p, "rb") as f:
        if f.read(2) == b"MZ":
            print(p)
' "${files[@]}")
echo "tree: ${#files[@]} files, $(du -sb . | cut -f1) bytes, ${#exes[@]} executables (MD5 on both sides)"
# Warm the page cache so that both sides read from memory.
cat "${files[@]}" >/dev/null

pin=()
if [ -n "${TN_BENCH_CPU:-}" ]; then pin=(taskset -c "$TN_BENCH_CPU"); fi
echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
    "load $(cut -d' ' -f1-3 /proc/loadavg), pinned to: ${TN_BENCH_CPU:-none}, peer processes: $peerJobs"

# Share k of the lists for peer process k (every peerJobs-th file).
peer_share() {
    local k=$1 i share=() shareExes=()
    for ((i = k; i < ${#files[@]}; i += peerJobs)); do share+=("${files[i]}"); done
    for ((i = k; i < ${#exes[@]}; i += peerJobs)); do shareExes+=("${exes[i]}"); done
    "${pin[@]}" openssl dgst -sha256 "${share[@]}" >/dev/null
    if [ ${#shareExes[@]} -gt 0 ]; then "${pin[@]}" md5sum "${shareExes[@]}" >/dev/null; fi
}
run_peer() {
    local k
    for ((k = 0; k < peerJobs; ++k)); do peer_share "$k" & done
    wait
}
run_ours() {
    TN_INVENTORY_DIR="$tree" "${pin[@]}" "$build/bench/bench_inventory_bench" \
        --benchmark_filter="^BM_ScanGameFolder/workers:$1/" >/dev/null 2>&1
}
# Wall seconds of one run of the command.
timed() {
    local t0=$EPOCHREALTIME
    "$@"
    awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }'
}

peer=() ours=() single=() ratios=()
for ((i = 1; i <= pairs; ++i)); do
    if ((i % 2)); then
        p=$(timed run_peer); o=$(timed run_ours 0); s=$(timed run_ours 1)
    else
        s=$(timed run_ours 1); o=$(timed run_ours 0); p=$(timed run_peer)
    fi
    peer+=("$p"); ours+=("$o"); single+=("$s")
    r=$(awk -v p="$p" -v o="$o" 'BEGIN { printf "%.2f", p / o }')
    ratios+=("$r")
    echo "round $i: peer $p s, ours $o s, ours on one worker $s s, peer / ours $r"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mp=$(median "${peer[@]}"); mo=$(median "${ours[@]}"); ms=$(median "${single[@]}")
lo=$(printf '%s\n' "${ratios[@]}" | sort -g | head -1); hi=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)
echo "medians: peer $mp s, ours $mo s, ours on one worker $ms s"
awk -v p="$mp" -v o="$mo" -v s="$ms" -v lo="$lo" -v hi="$hi" 'BEGIN {
    printf "peer / ours: %.2f (rounds %s to %s); peer / ours on one worker: %.2f\n", p / o, lo, hi, p / s }'
