#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# build.sh DIR [cmake options...]: configures and builds into DIR, every
# warning an error (the test command's build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
cmake -S . -B "$dir" -G Ninja -DNAVTEX_WERROR=ON "$@" >/dev/null
cmake --build "$dir"
