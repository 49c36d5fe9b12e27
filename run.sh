#!/usr/bin/env bash
# Installs what is missing, builds and starts Tavrin.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh run
exec "./${BUILD_DIR:-build}/tavrin"
