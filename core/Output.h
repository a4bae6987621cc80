// SPDX-License-Identifier: GPL-3.0-or-later
// An output that puts one emission on the air: the parallel port and its
// modulator, a sound card, a sound file, the simulated line. The station's
// send jobs, the window, the command line and the broadcaster work with any
// of them through this interface.
#pragma once

#include "Emission.h"
#include "OffAirCheck.h"

#include <atomic>
#include <optional>
#include <string>

namespace navtex {

// ClockLost and LineDisturbed are the parallel port's, LineDisturbed the
// sound card's too; OutputFailed is any output that failed (a port, a sound
// card, a file); Busy a send refused, nothing sent, because another sender
// of the station held the transmitter.
enum class Outcome { Completed, Cancelled, ClockLost, OutputFailed, LineDisturbed, Busy };

struct TransmissionResult {
    Outcome outcome = Outcome::Completed;
    long charactersSent = 0; // closing character included
    long total = 0;
    // For LineDisturbed: the character (counted from 1) being sent when the
    // line was found disturbed.
    long disturbedAt = 0;
    std::string reason; // French, for anything but Completed
    // A fault in the silence around the emission, which harmed nothing but
    // is worth a note (French); empty when none.
    std::string note;
    // What the station heard of it, when it listened.
    std::optional<OffAirCheck> offAir;
};

// One send, shared by the thread that sends and those that watch it. Made
// by whoever starts the send, before anything else, so that a cancel asked
// at any moment, the output still opening included, is never lost.
class SendControl {
public:
    // From any thread, a signal handler's watcher included.
    void RequestCancel() { m_cancel = true; }
    bool CancelRequested() const { return m_cancel; }
    // The characters on the air so far, closing character included.
    long Sent() const { return m_sent; }
    void SetSent(long sent) { m_sent = sent; }

private:
    std::atomic<bool> m_cancel{false};
    std::atomic<long> m_sent{0};
};

// « 40 caractères sur 101 (0 caractère du texte sur 6) »: the emission's
// characters out, and what ships received of the text.
std::string HowFar(const Emission& emission, long sent);
// How a send that did not go out whole is told to the operator, with how
// much of the message ships received. `sent` counts the closing character.
// « Émission annulée après 40 caractères sur 101 (0 caractère du texte
// sur 6). Le caractère de fin a été envoyé. »
std::string CancelledAfter(const Emission& emission, long sent);
// « Émission interrompue après … » then `why` on its own line; « Rien n'a
// été émis : why » when nothing went out.
std::string Interrupted(const Emission& emission, long sent, const std::string& why);
// A line found disturbed at `character` (counted from 1): ships may print
// garbage, the message must go out again. `cause` says what happened.
std::string DisturbedLine(const Emission& emission, long character, const std::string& cause);
// The result of a send cancelled before its first character.
TransmissionResult CancelledBeforeStart(const Emission& emission);

class Output {
public:
    virtual ~Output() = default;

    // What the operator reads of it, in French: « port parallèle parport0 ».
    virtual std::string Name() const = 0;
    // Whether what it sends reaches ships: a transmitter on the port or the
    // sound card does; a file or the simulated line does not, and so uses
    // no serial number.
    virtual bool OnAir() const = 0;
    // The name of the lock that keeps two senders off this transmitter at
    // once (« port-parport0 »); empty for an output that reaches no air.
    virtual std::string LockKey() const { return {}; }
    // Opens what the output needs; may block (a port, a device). Throws
    // std::runtime_error with a French reason and what to do.
    virtual void Prepare() = 0;
    // One whole emission on the calling thread, prepared first if need be.
    // Never throws: every ending, a failure to prepare included, is in the
    // result. A cancel ends the emission at the end of the character on the
    // air, then sends CLOSING_CODE; one asked before the first character
    // sends nothing.
    virtual TransmissionResult Send(const Emission& emission, SendControl& control) = 0;
};

} // namespace navtex
