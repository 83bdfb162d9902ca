#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a short, bounded
# time from its seeds (KQ_FUZZ_SECONDS, default 20), inside a network namespace of its own.
# A crash fails the run; the input that caused it is printed and left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
seconds="${KQ_FUZZ_SECONDS:-20}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKQ_FUZZ=ON \
    -DKQ_FUZZ_SECONDS="$seconds" > /dev/null
cmake --build build-fuzz -j "${KQ_BUILD_JOBS:-2}" --target \
    fuzz_catalogue fuzz_server_lines fuzz_turn_datagram fuzz_voice_packets fuzz_server_handlers fuzz_status_file \
    fuzz_path_datagram fuzz_replay_file
ns=(unshare -n)
[ "$(id -u)" = 0 ] || ns=(unshare -rn)
exec "${ns[@]}" bash -c 'ip link set lo up && cd build-fuzz && ctest -L fuzz --output-on-failure -j 1'
