// What the station's command-line programs share: the message text as the
// window takes it (an argument or the one line of standard input, checked
// exactly as the window checks it), refusals and output.
#pragma once

#include "Identity.h"

#include <string>

namespace navtex::cli {

inline constexpr int EXIT_WRITE_FAILED = 1;
inline constexpr int EXIT_REFUSED = 2;

struct MessageText {
    std::string ascii;   // the accepted text, to encode
    std::string refusal; // French, when refused
};

// `text` is the argument; with `fromStandardInput` ("-") the one line of
// standard input is read instead, never more than a text can take.
MessageText TakeText(const std::string& program, const std::string& text, bool fromStandardInput);

// The value of --id at argv[i + 1] (i moves past it) into *id; false with
// the French reason in *refusal when it is missing or not two letters and
// two digits.
bool TakeIdentity(int argc, char** argv, int& i, Identity* id, std::string* refusal);

// "program : reason" on standard error; returns EXIT_REFUSED.
int Refuse(const std::string& program, const std::string& reason);

// Writes all of `out` to standard output; a full disk or a closed file is
// said on standard error and returns EXIT_WRITE_FAILED, else 0.
int Print(const std::string& program, const std::string& out);

} // namespace navtex::cli
