// SPDX-License-Identifier: GPL-3.0-or-later
// The station's settings kept in its file, read the same way by the window,
// the programs and the broadcaster: its letter (B1), its slot table, the
// phasing its broadcasts begin with.
#pragma once

#include "Journal.h"
#include "Schedule.h"

#include <optional>
#include <string>

namespace navtex::station {

// Its letter, A to Z; nothing until chosen.
std::optional<char> StationLetter(const Journal& journal);

// Its slots: its own table when one is set, else its letter's. Nothing,
// with `why` (French) when the stored table cannot be read, when the
// station has no letter, or when its letter has no published slots.
std::optional<SlotTable> StationSlots(const Journal& journal, std::string* why);

// The phasing before each broadcast, in characters: the station's
// setting, never less than BROADCAST_PHASING_SECONDS.
int StationPhasing(const Journal& journal);
// In seconds, for the operator.
double StationPhasingSeconds(const Journal& journal);
// From BROADCAST_PHASING_SECONDS to MOST_PHASING_SECONDS; a value out of
// that range is refused with std::invalid_argument (French).
void SetStationPhasing(Journal& journal, double seconds);

// The subjects (B2) a message in force may take: those the NAVTEX Manual
// has in use (SUBJECTS), and those the station was given for its tests
// (T in some countries), kept in its file.
std::string AllowedSubjects(const Journal& journal);
// Why `subject` is refused (French), or empty when it is allowed.
std::string SubjectRefusal(const Journal& journal, char subject);
// Allows a subject the Manual marks « not used », or, with an empty list,
// allows those no more.
void SetTestSubjects(Journal& journal, const std::string& letters);

} // namespace navtex::station
