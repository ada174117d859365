#!/usr/bin/env bash
# Inventory scan against the peer tools on one synthetic 1 GiB game folder:
# our scan (SHA-256 of every file, MD5 of PE images, container checks) beside
# `openssl dgst -sha256` plus `md5sum` over the same files. The ratio
# peer time / our time is the figure (goal: at least 1.0). The folder is made
# under /tmp and removed afterwards.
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

now() { date +%s.%N; }
t0=$(now)
(cd "$tree" && find . -type f -print0 | xargs -0 openssl dgst -sha256 > /dev/null)
t1=$(now)
(cd "$tree" && find . -type f -print0 | xargs -0 md5sum > /dev/null)
t2=$(now)
calc() { awk "BEGIN { print $1 }"; }
peer=$(calc "$t2 - $t0")
printf 'openssl dgst -sha256: %.3f s, md5sum: %.3f s, peer total: %.3f s\n' \
    "$(calc "$t1 - $t0")" "$(calc "$t2 - $t1")" "$peer"

out=$(TN_INVENTORY_DIR="$tree" "$build/bench/bench_inventory_bench" --benchmark_format=console 2>&1)
echo "$out"
ours=$(echo "$out" | awk '/BM_ScanGameFolder.*_median/ { print $2 / 1000 }')
printf 'scanGameFolder (median): %.3f s\n' "$ours"
printf 'ratio peer/ours: %.2f (against openssl dgst -sha256 alone: %.2f)\n' \
    "$(calc "$peer / $ours")" "$(calc "($t1 - $t0) / $ours")"
