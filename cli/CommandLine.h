// SPDX-License-Identifier: GPL-3.0-or-later
// What the station's command-line programs share: one way of reading
// options, the message text as the window takes it (an argument or the one
// line of standard input, checked exactly as the window checks it), the
// output options, refusals and output.
//
// A small parser of our own rather than a library: the programs need every
// refusal in French with the value quoted safely, an option given twice
// refused, "--" ending the options, "-" standing for standard input and an
// output device that may be left out (--audio [DEVICE]); getopt_long gives
// none of the messages and neither of the last two.
#pragma once

#include "Identity.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace navtex::cli {

inline constexpr int EXIT_WRITE_FAILED = 1;
inline constexpr int EXIT_REFUSED = 2;

// An argument that is not an option.
struct Argument {
    std::string text;
    bool afterDashes = false; // after "--": never an option, "-" is itself
};

class Parser {
public:
    // Takes a value and returns why it is refused (French), or nothing.
    using Take = std::function<std::string(const std::string& value)>;

    explicit Parser(std::string program);

    // --name, with its other spelling (-h) if any.
    Parser& Flag(const std::string& name, std::function<void()> seen, const std::string& alias = {});
    // --help and -h: reading stops there, whatever follows.
    Parser& Help();
    // Said after « option inconnue » (how to give a text that starts with a dash).
    Parser& UnknownHint(std::string hint);
    // --name VALUE. A missing value is refused with « l'option --name
    // demande `what` (par exemple --name `example`) ». With `numeric`, the
    // next argument is the value even when it starts with a minus (-6, -inf).
    Parser& Value(const std::string& name, const std::string& what, const std::string& example, Take take,
                  bool numeric = false);
    // --name [VALUE]: the next argument is its value when it is not an
    // option, unless it is the last argument and `leaveLast` (the message
    // text comes last); « list » is always its value.
    Parser& OptionalValue(const std::string& name, bool leaveLast,
                          std::function<std::string(const std::optional<std::string>& value)> take);

    // The arguments that are not options, in order; a refusal (French) when
    // an option is unknown, given twice, lacks its value or refuses it.
    struct Result {
        std::vector<Argument> arguments;
        std::string refusal;
        bool help = false; // --help was asked for
    };
    Result Parse(int argc, char** argv) const;

private:
    struct Option {
        std::string name;
        std::string alias;
        enum class Kind { Flag, Value, OptionalValue, Help } kind = Kind::Flag;
        std::string what;
        std::string example;
        bool numeric = false;
        bool leaveLast = false;
        std::function<void()> seen;
        Take take;
        std::function<std::string(const std::optional<std::string>&)> takeOptional;
    };
    const Option* Find(const std::string& arg) const;

    std::string m_program;
    std::string m_unknownHint;
    std::vector<Option> m_options;
};

struct MessageText {
    std::string ascii;   // the accepted text, to encode
    std::string refusal; // French, when refused
};

// `text` is the argument; with `fromStandardInput` ("-") the one line of
// standard input is read instead, never more than a text can take.
MessageText TakeText(const std::string& program, const std::string& text, bool fromStandardInput);

// --id B1B2B3B4 into *id; anything but two letters and two digits is refused.
void IdentityOption(Parser& parser, Identity* id);

// "program : reason" on standard error; returns EXIT_REFUSED.
int Refuse(const std::string& program, const std::string& reason);

// Writes all of `out` to standard output; a full disk or a closed file is
// said on standard error and returns EXIT_WRITE_FAILED, else 0.
int Print(const std::string& program, const std::string& out);

} // namespace navtex::cli
