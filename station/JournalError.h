// SPDX-License-Identifier: GPL-3.0-or-later
// The station's file (the journal of emissions, its settings, the messages
// in force) could not be opened, read or written.
#pragma once

#include <stdexcept>

namespace navtex::station {

// The message is French and names the file and the reason.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace navtex::station
