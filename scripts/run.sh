#!/usr/bin/env bash
# Builds and starts the launcher for a player on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
exec build/bin/torvak-launcher "$@"
