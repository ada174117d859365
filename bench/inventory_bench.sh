#!/usr/bin/env bash
# Inventory scan against the peer tools on one synthetic 1 GiB game folder:
# our scan (SHA-256 of every file, MD5 of the Windows executables, container
# checks) beside the same work by the peer tools: `openssl dgst -sha256` over
# every file plus `md5sum` over the executables only (the files that start
# with "MZ", as the scan takes them). The two run side by side, interleaved,
# TN_BENCH_PAIRS times (default 5); the figure is the median over the pairs
# of peer time / our time (goal: at least 1.0). TN_BENCH_CPU pins both to one
# processor. The folder is made under /tmp and removed afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TN_BENCH_BUILD:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTN_TESTS=ON >/dev/null
cmake --build "$build" -j 4 --target bench_inventory_bench >/dev/null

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
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)
echo "tree: $files files, $bytes bytes"
# Warm the page cache so that both sides read from memory.
find "$tree" -type f -print0 | xargs -0 cat > /dev/null

pin=()
if [ -n "${TN_BENCH_CPU:-}" ]; then pin=(taskset -c "$TN_BENCH_CPU"); fi
# The executables, found by content as the scan finds them.
(cd "$tree" && find . -type f -print0 | xargs -0 python3 -c '
import sys
for p in sys.argv[1:]:
    with open(p, "rb") as f:
        if f.read(2) == b"MZ":
            print(p)
') > "$tree.exe-list"
trap 'rm -rf "$tree" "$tree.exe-list"' EXIT
echo "executables (MD5 by both sides): $(wc -l < "$tree.exe-list")"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
ratios=()
for i in $(seq "${TN_BENCH_PAIRS:-5}"); do
    t0=$(now)
    (cd "$tree" && find . -type f -print0 | "${pin[@]}" xargs -0 openssl dgst -sha256 > /dev/null)
    (cd "$tree" && tr '\n' '\0' < "$tree.exe-list" | "${pin[@]}" xargs -0 md5sum > /dev/null)
    t1=$(now)
    out=$(TN_INVENTORY_DIR="$tree" "${pin[@]}" "$build/bench/bench_inventory_bench" \
        --benchmark_format=json 2>/dev/null)
    ours=$(echo "$out" | python3 -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b["name"].startswith("BM_ScanGameFolder")]
r = ([b for b in runs if b.get("aggregate_name") == "median"] or runs)[0]
print(r["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[r["time_unit"]])')
    peer=$(calc "$t1 - $t0")
    ratio=$(calc "$peer / $ours")
    ratios+=("$ratio")
    printf 'pair %d: peer (openssl dgst -sha256 + md5sum of the executables) %.3f s, scanGameFolder %.3f s, ratio %.2f\n' \
        "$i" "$peer" "$ours" "$ratio"
done
printf '%s\n' "${ratios[@]}" | sort -g |
    awk '{ v[NR] = $1 } END { printf "median ratio peer/ours: %.2f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
