// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line programs as their tests call them: arguments, then what
// goes to standard input. The test build gives each program's path.
#pragma once

#include "RunProcess.h"

#include <string>
#include <vector>

inline ProcessResult Encode(const std::vector<std::string>& args, const std::string& input = {})
{
    return RunProcess(NAVTEX_ENCODE, args, input);
}

inline ProcessResult Send(const std::vector<std::string>& args, const std::string& input = {})
{
    return RunProcess(NAVTEX_SEND, args, input);
}

// navtex-receive reading the line of navtex-encode --bits on its input.
inline ProcessResult ReceiveBits(const std::string& bits, const std::vector<std::string>& args = {})
{
    return RunProcess(NAVTEX_RECEIVE, args, bits);
}

// navtex-receive on a recording or a sound device named in its arguments.
inline ProcessResult Receive(const std::vector<std::string>& args)
{
    return RunProcess(NAVTEX_RECEIVE, args);
}
