#!/usr/bin/env bash
# Installs the Debian packages the station needs to build, run and test.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev                 # the window
  libieee1284-3-dev            # real parallel ports
  libsndfile1-dev              # sound files (WAV, FLAC)
  portaudio19-dev              # sound cards
  libasound2-plugins           # ALSA's pulse device, for PortAudio under PulseAudio or PipeWire
  libhamlib-dev                # keying the transmitter (PTT)
  libliquid-dev                # the receiver's filters, mixers and resampler
  libsqlite3-dev               # the journal of emissions
  pulseaudio pulseaudio-utils  # the tests' own sound server (a null sink) and its recorder
  googletest libgtest-dev      # core tests
  clang libclang-rt-14-dev     # libFuzzer targets
  fonts-liberation2            # the window's 11-pixel sans font
  xvfb xauth                   # running the window without a display
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installation de : ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
