#!/usr/bin/env bash
# Installs what is missing, builds, and starts the station window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec build/app/navtex-station "$@"
