# Sourced by rk_soak.sh and rk_records.sh: rk_prepare LOGS builds the second
# world's test program in a Release folder (build/soak, or TN_SOAK_BUILD)
# and sets `program` to it and `logs` to an emptied folder LOGS inside it.
rk_prepare() {
    local build=${TN_SOAK_BUILD:-$root/build/soak}
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTN_UNITY=ON -DTN_BENCH=OFF >/dev/null
    fi
    cmake --build "$build" -j "$(nproc)" --target tn_test_game_rk >/dev/null
    program="$build/tests/tn_test_game_rk"
    logs="$build/$1"
    rm -rf "$logs"
    mkdir -p "$logs"
}
