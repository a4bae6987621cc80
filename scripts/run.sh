#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing to build and run the station, builds the window
# (nothing else, and warnings stay warnings), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DNAVTEX_WERROR=OFF -DNAVTEX_TESTS=OFF >/dev/null
cmake --build build --target navtex-station
exec build/app/navtex-station "$@"
