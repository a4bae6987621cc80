// The messages in force: each warning the station broadcasts at every one
// of its slots until it is cancelled or its validity ends, kept in the
// station's file beside the journal of emissions. The broadcaster reads
// and marks them; the window and navtex-broadcast add, edit and cancel
// them. Every call is one transaction, safe from any thread and any
// program, and throws JournalError when the file cannot be used.
#pragma once

#include "Journal.h"
#include "Schedule.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace navtex::station {

struct NewMessage {
    Identity identity;
    Priority priority = Priority::Routine;
    std::string text; // accepted, '\n' between lines
    std::int64_t inForceFrom = 0;
    std::optional<std::int64_t> until;
};

class MessageStore {
public:
    // In the journal's file, on its clock.
    explicit MessageStore(Journal& journal);

    std::int64_t Add(const NewMessage& message);
    // Every message, cancelled and expired ones too, newest first; each
    // with its emission's length on the air.
    std::vector<Message> All() const;
    // Those in force at `t`.
    std::vector<Message> InForce(std::int64_t t) const;
    std::optional<Message> Find(std::int64_t id) const;
    // The message in force at `t` under this identity, if any.
    std::optional<Message> InForceAs(const Identity& identity, std::int64_t t) const;

    // Ends its broadcasts from `at`; false when it was not in force then.
    bool Cancel(std::int64_t id, std::int64_t at);
    // A message not yet broadcast may still change; false once it went out.
    bool Edit(std::int64_t id, const NewMessage& message);
    // A broadcast of it ended: `whole` when it went out whole; `immediate`
    // for the broadcast at once of a VITAL or IMPORTANT message, which is
    // done whatever its outcome, or moved to the next slot.
    void MarkBroadcast(std::int64_t id, std::int64_t start, bool immediate, bool whole);

    // The identity to propose for B1 B2 at `now`: the number after the
    // last one used, skipping those in force and those on the air in the
    // last 72 hours; when all 99 of subject A are taken, the same search
    // in L, kept for A's overflow. Nothing when none is free.
    std::optional<Identity> Propose(char station, char subject, std::int64_t now) const;

    // The latest send of each message, for the list.
    std::optional<JournalEntry> LastSend(std::int64_t id) const;

private:
    Journal& m_journal;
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
// navtex-broadcast: a number in force or on the air with another text in
// the last 72 hours is refused (with the next free one), a text that would
// not fit a slot with its phasing is refused; VITAL is numbered 00 unless
// a number is given. Throws MessageRefused, or JournalError.
PutInForce PutMessageInForce(Journal& journal, MessageStore& store, const MessageRequest& request);

} // namespace navtex::station
