// SPDX-License-Identifier: GPL-3.0-or-later
// The output options that navtex-station, navtex-send and navtex-broadcast
// share: --port, --wav, --audio and the audio settings.
#pragma once

#include "CommandLine.h"
#include "StationOutputs.h"

#include <string>

namespace navtex::cli {

// The audio options, as --help shows them (French).
extern const char* const AUDIO_OPTIONS_HELP;
// --monitor, as --help shows it (French).
extern const char* const MONITOR_OPTIONS_HELP;

// Declares --port, --wav, --audio [DEVICE] (« list » lists the devices),
// --centre, --rate, --level, --reverse, --ptt and --monitor [INPUT],
// filling `choice`. With `textLast`, a value right after --audio or
// --monitor that is the last argument is the message text, not a device.
void OutputOptions(Parser& parser, OutputChoice& choice, bool textLast);

// A number as an operator types it: "-6", "-6,5", "-6.5", or with the
// typographic minus "−6,5". Nothing when it is not a finite number.
std::optional<double> ParseNumber(std::string text);

// « --audio list » and « --monitor list »: the devices on standard output,
// or nothing when neither was asked for; the exit status.
std::optional<int> ListDevicesIfAsked(const std::string& program, const OutputChoice& choice);

} // namespace navtex::cli
