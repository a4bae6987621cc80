// SPDX-License-Identifier: GPL-3.0-or-later
// The output the operator chose last in "Autre sortie…", kept between runs
// (Qt's settings of the user, ~/.config/navtex-station/station.conf): the
// window opens on it when the command line names none, rather than on a
// port the machine may not have.
#pragma once

#include "StationOutputs.h"

#include <optional>

// The choice kept, if any and still valid as a choice (Check()).
std::optional<navtex::OutputChoice> LastOutput();
// Keeps `choice` (a port, a sound card with its PTT, a file; the
// simulated line is the simulation's, never kept).
void RememberOutput(const navtex::OutputChoice& choice);
