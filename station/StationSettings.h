// SPDX-License-Identifier: GPL-3.0-or-later
// The station's settings kept in its file, read the same way by the window,
// the programs and the broadcaster: its letter (B1), its slot table, the
// phasing its broadcasts begin with.
#pragma once

#include "Journal.h"
#include "Schedule.h"
#include "Service.h"

#include <optional>
#include <string>
#include <vector>

namespace navtex::station {

// Its letter, A to Z, on the service `f`; nothing until chosen.
std::optional<char> StationLetter(const Journal& journal, Frequency f = Frequency::F518);
// Gives the service `f` its letter (ChangeStationLetter keeps the messages'
// numbers right).
void SetStationLetter(Journal& journal, char letter, Frequency f = Frequency::F518);

// The services the station runs: those with a letter, 518 kHz first; 518
// kHz alone for a station that has none yet.
std::vector<Frequency> StationServices(const Journal& journal);

// Its slots: its own table when one is set, else its letter's. Nothing,
// with `why` (French) when the stored table cannot be read, when the
// station has no letter, or when its letter has no published slots.
std::optional<SlotTable> StationSlots(const Journal& journal, std::string* why, Frequency f = Frequency::F518);

// The phasing before each broadcast, in characters: the station's
// setting, never less than BROADCAST_PHASING_SECONDS.
int StationPhasing(const Journal& journal, Frequency f = Frequency::F518);
// In seconds, for the operator.
double StationPhasingSeconds(const Journal& journal, Frequency f = Frequency::F518);
// From BROADCAST_PHASING_SECONDS to MOST_PHASING_SECONDS; a value out of
// that range is refused with std::invalid_argument (French).
void SetStationPhasing(Journal& journal, double seconds, Frequency f = Frequency::F518);

// The output a service broadcasts on, and its monitor, as the options of
// navtex-broadcast run (« --audio », « hw:1 », « --monitor »); empty when
// none is kept. `run` without an output sends each service on its own.
std::vector<std::string> StationOutputWords(const Journal& journal, Frequency f);
void SetStationOutputWords(Journal& journal, Frequency f, const std::vector<std::string>& words);

// Two services on one transmitter: refused when their slots meet, since one
// transmitter sends one service at a time. `output` names each service's
// transmitter (empty: none kept); why it is refused (French), or empty.
std::string SharedTransmitterRefusal(const std::vector<std::pair<Frequency, std::string>>& transmitters,
                                     const std::vector<std::pair<Frequency, SlotTable>>& tables);
// The same for the station's settings as they stand, with `changed`'s
// table or transmitter in place of the kept one.
std::string SharedTransmitterRefusal(const Journal& journal, std::optional<std::pair<Frequency, SlotTable>> table = {},
                                     std::optional<std::pair<Frequency, std::string>> transmitter = {});
// The transmitter output words name (« port parport0 », « carte son hw:1 »),
// empty for files or none: what SharedTransmitterRefusal compares.
std::string TransmitterOf(const std::vector<std::string>& words);
// Whether two slot tables have a moment in common.
bool SlotsMeet(const SlotTable& a, const SlotTable& b);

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
