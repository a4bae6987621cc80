// An output that puts one emission on the air: the parallel port and its
// modulator, a sound card, a sound file. The station's send jobs, the window
// and the command line work with any of them through this interface.
#pragma once

#include "Emission.h"

#include <string>

namespace navtex {

// ClockLost and LineDisturbed are the parallel port's; OutputFailed is any
// output that failed (a port, a sound card, a file).
enum class Outcome { Completed, Cancelled, ClockLost, OutputFailed, LineDisturbed };

struct TransmissionResult {
    Outcome outcome = Outcome::Completed;
    long charactersSent = 0; // closing character included
    long total = 0;
    // For LineDisturbed: the character (counted from 1) being sent when the
    // line was found disturbed.
    long disturbedAt = 0;
    std::string reason; // French, for anything but Completed
};

// How a send that did not go out whole is told to the operator.
inline std::string CancelledAfter(long sent, long total)
{
    return "Émission annulée après " + std::to_string(sent) + " caractères sur " + std::to_string(total) +
           ". Le caractère de fin a été envoyé.";
}
inline std::string InterruptedAfter(long sent, long total)
{
    return "Émission interrompue après " + std::to_string(sent) + " caractères sur " + std::to_string(total);
}

class Output {
public:
    virtual ~Output() = default;

    // What the operator reads of it, in French: « port parallèle parport0 ».
    virtual std::string Name() const = 0;
    // Opens what the output needs; may block (a port, a device). Throws
    // std::runtime_error with a French reason and what to do.
    virtual void Prepare() = 0;
    virtual bool Ready() const = 0;
    // One whole emission on the calling thread. Never throws: every ending,
    // a failure to prepare included, is in the result.
    virtual TransmissionResult Send(const ModeBStream& stream) = 0;
    // Both thread-safe while Send runs. A cancel ends the emission at the
    // end of the character on the air, then sends CLOSING_CODE.
    virtual void RequestCancel() = 0;
    virtual long CharactersSent() const = 0;
};

} // namespace navtex
