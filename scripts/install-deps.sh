#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the station needs: to build and run it, and
# with --tests to test it as well. Only what is missing is installed, with
# sudo when not root.
set -euo pipefail

run=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev                 # the windows
  qt6-translations-l10n        # Qt's own dialogs (file choice, buttons) in French
  fonts-liberation2            # the window's 11-pixel sans font
  libieee1284-3-dev            # real parallel ports
  libsndfile1-dev              # sound files (WAV, FLAC)
  portaudio19-dev              # sound cards
  libasound2-plugins           # ALSA's pulse device, for PortAudio under PulseAudio or PipeWire
  libasound2-dev               # ALSA's own messages kept off the terminal (its error handler)
  libpulse-dev                 # the sound server's devices by the names the desktop shows
  libhamlib-dev                # keying the transmitter (PTT)
  libliquid-dev                # the receiver's filters, mixers and resampler
  libsqlite3-dev               # the journal of emissions and the messages in force
  libsystemd-dev               # the broadcaster as a systemd service
)
tests=(
  googletest libgtest-dev      # the tests
  pulseaudio pulseaudio-utils  # the tests' own sound server (a null sink) and its recorder
  clang                        # libFuzzer targets; its runtime is added below
  dpkg-dev lintian desktop-file-utils scdoc systemd  # the package and its checks
)

wanted=("${run[@]}")
if [ "${1:-}" = "--tests" ]; then
  wanted+=("${tests[@]}")
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
updated=false
install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installation de : ${missing[*]}"
  if [ "$updated" = false ]; then
    "${sudo[@]}" apt-get update -q
    updated=true
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

install "${wanted[@]}"
if [ "${1:-}" = "--tests" ]; then
  # libFuzzer's runtime comes with the clang the system has: 14 on Debian
  # 12, 19 on Debian 13, 18 on Ubuntu 24.04.
  major=$(clang --version | sed -n 's/.*clang version \([0-9]*\)\..*/\1/p' | head -n 1)
  install "libclang-rt-${major}-dev"
fi
