// SPDX-License-Identifier: GPL-3.0-or-later
// What a ship's NAVTEX receiver does with each message it decoded, as
// receivers must: it prints a message only from the stations (B1) and of
// the subjects (B2) the crew selected, A, B, D and L being always accepted;
// it prints a message once, and for 72 hours discards a repeat of an
// identity it received well; 00 is printed every time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace navtex {

class ReceiverMemory {
public:
    // Unix time, UTC, in seconds; tests and simulations put their own here.
    using Clock = std::function<std::int64_t()>;

    explicit ReceiverMemory(Clock clock = {});

    // The stations accepted, letters A to Z; empty for all.
    void SelectStations(const std::string& letters);
    // The subjects accepted besides A, B, D and L; empty for all.
    void SelectSubjects(const std::string& letters);
    // Every reception printed, repeats and others included: for checking a
    // transmitter.
    void PrintEverything(bool all) { m_all = all; }
    const std::string& Stations() const { return m_stations; }
    const std::string& Subjects() const { return m_subjects; }

    enum class Verdict { Print, Repeat, OtherStation, OtherSubject, NotIdentified };
    struct Judgement {
        Verdict verdict = Verdict::Print;
        std::string identity; // B1 B2 B3 B4 as printed, when readable
        // French, for what is not printed: « BA01 déjà reçu il y a 2 h :
        // non réimprimé ».
        std::string why;
        bool Printed() const { return verdict == Verdict::Print; }
    };

    // A message as decoded, from ZCZC (the receiver's printout), with the
    // characters lost in it. A message whose identity cannot be read is
    // printed: nothing says it is a repeat. But one joined in the middle,
    // whose ZCZC line was never heard, is not printed while stations or
    // subjects are selected (unless everything is printed): nothing says
    // it is of one chosen. One received with few losses (4 % at most) is
    // remembered.
    Judgement Judge(const std::string& printed, long received, long lost);
    // The same verdict for a message still being received (its first line
    // is enough), remembering nothing: whether to print it as it comes.
    Judgement Peek(const std::string& printed) const;

    // The identities remembered, with when they were received.
    std::size_t Remembered() const { return m_seen.size(); }

private:
    std::int64_t Now() const;

    Clock m_clock;
    std::string m_stations;
    std::string m_subjects;
    bool m_all = false;
    std::map<std::string, std::int64_t> m_seen; // identity → received at
};

// The printout as a receiver's printer gives it: lines of at most `width`
// characters, longer ones carried on to the next line.
std::string PrinterLines(const std::string& printed, std::size_t width = 40);

} // namespace navtex
