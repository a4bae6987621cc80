// SPDX-License-Identifier: GPL-3.0-or-later
// The emission as a sound file, for a station that plays it through its own
// audio chain or for checking it in an audio editor.
#pragma once

#include "FskModulator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace navtex::audio {

// Writes the emission of `bits` to `path`, mono 16-bit PCM: FLAC when the
// name ends in ".flac" (any case), WAV otherwise. Rendered and written block
// by block. Throws std::invalid_argument for settings CheckFskSettings
// refuses, and std::runtime_error, in French and naming the path, when the
// file cannot be created or written. The sound is written beside `path`
// and takes its name once whole: an older file of that name stays intact
// if writing fails, and nothing partly written is left.
void WriteEmissionFile(const std::string& path, const FskSettings& settings, const std::vector<std::uint8_t>& bits);

// Whether WriteEmissionFile would write FLAC for this name.
bool IsFlacName(const std::string& path);

} // namespace navtex::audio
