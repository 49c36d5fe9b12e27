#!/usr/bin/env bash
# Installs what is missing, builds and starts Tavrin.
set -euo pipefail
cd "$(dirname "$0")"
# Said before anything is installed or built: without a display there would
# be nothing to show at the end.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: Tavrin needs a graphical session, but neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    exit 1
fi
./scripts/build.sh run
exec "./${BUILD_DIR:-build}/tavrin"
