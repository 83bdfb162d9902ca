#!/usr/bin/env bash
# Builds and runs the whole test suite inside a fresh network namespace with only loopback up,
# so no test can reach anything but this machine's loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ns=(unshare -n)
[ "$(id -u)" = 0 ] || ns=(unshare -rn)
exec "${ns[@]}" bash -c 'ip link set lo up && cd build && ctest --output-on-failure -j 2 "$@"' ctest "$@"
