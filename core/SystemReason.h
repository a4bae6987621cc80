// SPDX-License-Identifier: GPL-3.0-or-later
// The system's reasons as a French operator reads them: the common ones
// in French (the machine's own language may not be), the rest as the
// system gives them.
#pragma once

#include <string>

namespace navtex {

// For an errno value: « le disque est plein », « accès refusé »…
std::string SystemReason(int error);

} // namespace navtex
