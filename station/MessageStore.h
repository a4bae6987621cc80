// SPDX-License-Identifier: GPL-3.0-or-later
// The messages in force: each warning the station broadcasts at every one
// of its slots until it is cancelled or its validity ends, kept in the
// station's file beside the journal of emissions. The broadcaster reads
// them and records what became of their sends; the window and
// navtex-broadcast add, edit and cancel them. Every call is one
// transaction, safe from any thread and any program, and throws
// JournalError when the file cannot be used.
#pragma once

#include "Journal.h"
#include "Schedule.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace navtex::station {

struct NewMessage {
    Identity identity;
    Priority priority = Priority::Routine;
    std::string text; // accepted, '\n' between lines
    std::int64_t inForceFrom = 0;
    std::optional<std::int64_t> until;
    Frequency frequency = Frequency::F518;
    std::optional<std::int64_t> versionOf{};
    std::string series{};
    std::string cancels{}; // one a line
    bool bulletin = false;
};

class MessageStore {
public:
    // In the journal's file, on its clock.
    explicit MessageStore(Journal& journal);

    std::int64_t Add(const NewMessage& message);
    // Every message, cancelled and expired ones too, newest first; each
    // with its emission's length on the air, after the station's phasing.
    std::vector<Message> All() const;
    // Those in force at `t`.
    std::vector<Message> InForce(std::int64_t t) const;
    std::optional<Message> Find(std::int64_t id) const;
    // The messages in force at `t` under this identity: one, or more when
    // several VITAL ones share 00.
    std::vector<Message> InForceAs(const Identity& identity, std::int64_t t,
                                   Frequency frequency = Frequency::F518) const;
    // The message and its versions in other languages, itself first.
    std::vector<Message> Versions(std::int64_t id) const;
    // Those in force at `t` or to come.
    std::vector<Message> InForceOrToCome(std::int64_t t) const;

    // Ends its broadcasts from `at`, and those of its versions in other
    // languages; false when it was not in force then. `by`: the message
    // whose first broadcast cancelled it.
    bool Cancel(std::int64_t id, std::int64_t at, std::optional<std::int64_t> by = {});
    // Its send under way, if any, is to stop at once (cancel --now): the
    // broadcaster looks while it sends.
    void AskCut(std::int64_t id);
    bool CutAsked(std::int64_t id) const;

    // A message not yet broadcast may still change; false once it went out.
    bool Edit(std::int64_t id, const NewMessage& message);
    // The same, its validity becoming its versions' too.
    bool EditWithVersions(std::int64_t id, const NewMessage& message);
    // `by` replaces `was` (cancelled) among its versions in other languages.
    void TakeOverVersions(std::int64_t was, std::int64_t by);
    // Its priority and end of validity, kept under its number once sent;
    // the validity is its versions' too.
    void SetPriorityAndValidity(std::int64_t id, Priority priority, std::optional<std::int64_t> until,
                                std::int64_t now);
    // Gives it another identity (the station's letter changed).
    void Renumber(std::int64_t id, const Identity& identity);

    // A send of it starts: until it ends, it counts as cut, so that a send
    // ended by a crash is known as such.
    void SendStarts(std::int64_t id, double start, bool atOnce);
    // A send of it ended (RecordAttempt). Its first broadcast gone out
    // whole cancels the warnings it names (`cancels`), on every service,
    // from its end; the journal says which cancelled which.
    void SendEnded(std::int64_t id, const Attempt& attempt);
    // Its broadcast at once is given up: it goes at its next slot.
    void GiveUpAtOnce(std::int64_t id);

    // The station's one numbering: the identity to propose for B1 B2 at
    // `now`, for a message put in force, the window and navtex-send alike.
    // The number after the last one used (gone out whole on the air, or put
    // in force and not cancelled before it went), skipping those in force
    // or to come and those on the air in the last 72 hours; files and the
    // simulated line use none. With `overflow`, when all 99 of subject A are
    // taken, the same search in L, kept for A's overflow. Nothing when none
    // is free.
    // Each service numbers its own: `frequency` is the one.
    std::optional<Identity> Propose(char station, char subject, std::int64_t now, bool overflow = true,
                                    Frequency frequency = Frequency::F518) const;

    // The latest send of each message, for the list.
    std::optional<JournalEntry> LastSend(std::int64_t id) const;

private:
    // The warnings `by` names in `cancels`, with their versions, cancelled from `at`.
    void CancelNamed(const Message& by, std::int64_t at);
    void SetVersionsValidity(std::int64_t id, std::optional<std::int64_t> until);
    double Seconds(const Identity& identity, const std::string& text, int phasing) const;

    Journal& m_journal;
    // Each text's length on the air, worked out once.
    mutable std::mutex m_cacheMutex;
    mutable std::map<std::tuple<std::string, std::string, int>, double> m_seconds;
};

// A message the station is asked to put in force.
struct MessageRequest {
    char station = 'A';
    char subject = 'A';
    std::optional<int> number; // nothing: the next free one (00 for VITAL)
    Priority priority = Priority::Routine;
    std::string text; // accepted, '\n' between lines
    std::int64_t from = 0;
    std::optional<std::int64_t> until;
    Frequency frequency = Frequency::F518;
    // Another language's version of this message: in force and valid as
    // long as it is.
    std::optional<std::int64_t> versionOf{};
    bool bulletin = false;
};

// What was put in force.
struct PutInForce {
    std::int64_t id = 0;
    Identity identity;
    bool overflowed = false; // under L, A's 99 numbers being taken
    double seconds = 0;      // on the air, phasing included
};

// Refused, with the reason in French.
class MessageRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rules of putting a message in force, the same for the window and
// navtex-broadcast: a text of nothing but spaces is refused; a number in
// force or on the air with another text in the last 72 hours is refused
// (with the next free one), a text that would not fit a slot with the
// station's phasing is refused; VITAL is numbered 00 unless a number is
// given. Throws MessageRefused, or JournalError.
PutInForce PutMessageInForce(Journal& journal, MessageStore& store, const MessageRequest& request);
// A message not yet sent changed, with the same checks; its number stays
// unless another is asked for or its subject changes. Refused once a
// send of it began.
PutInForce EditMessageInForce(Journal& journal, MessageStore& store, std::int64_t id, const MessageRequest& request);

// A message already sent, changed otherwise than in its priority or its
// validity: ships that printed it would not print the change under its
// number, so it takes a new one (the old one cancelled).
class NeedsANewNumber : public MessageRefused {
public:
    using MessageRefused::MessageRefused;
};

// What the window's « Enregistrer » does to a message in force: not yet
// sent, EditMessageInForce; sent, its priority and validity change under
// its number, and any other change is refused with NeedsANewNumber unless
// `replace`, which cancels it and puts the changed one in force under the
// next free number. `replaced` says what it was.
struct Changed {
    PutInForce put;
    std::optional<Identity> replaced;
};
Changed ChangeMessageInForce(Journal& journal, MessageStore& store, std::int64_t id, const MessageRequest& request,
                             bool replace);

// A message in force given another identity.
struct Renumbered {
    Identity was;
    Identity now;
};

// The station takes the letter `letter`. Messages in force or to come
// under another letter would go out under a letter not the station's:
// without `renumber`, refused (MessageRefused), naming them; with it,
// each takes the next free number under the new letter (00 stays 00), and
// the list says what each became. Throws JournalError.
std::vector<Renumbered> ChangeStationLetter(Journal& journal, MessageStore& store, char letter, bool renumber,
                                            Frequency frequency = Frequency::F518);

} // namespace navtex::station
