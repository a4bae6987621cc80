// SPDX-License-Identifier: GPL-3.0-or-later
// A station's services: the frequencies it broadcasts on. 518 kHz is the
// international service, in English; 490 kHz and 4209,5 kHz are national
// services, in the country's language (French here). Each has its own
// letter (B1) and so its own slots, its own numbering, output, monitor
// and phasing. 518 kHz is the default: a station with one service keeps
// its settings under their first names.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace navtex::station {

enum class Frequency { F518, F490, F4209 };

inline constexpr std::array<Frequency, 3> FREQUENCIES{Frequency::F518, Frequency::F490, Frequency::F4209};

// The number the station's file keeps and the sound files carry:
// 518, 490, 4209.
int FrequencyCode(Frequency f);
std::optional<Frequency> FrequencyFromCode(int code);
// « 518 kHz », « 490 kHz », « 4209,5 kHz ».
std::string FrequencyName(Frequency f);
// The language its warnings are written in: « anglais » on 518 kHz,
// « français » on the national ones.
std::string FrequencyLanguage(Frequency f);
bool InEnglish(Frequency f);
// Reads 518, 490, 4209, 4209.5 or 4209,5, with or without « kHz ».
std::optional<Frequency> ParseFrequency(std::string_view text);
// Why `text` is not a frequency the station can use (French).
std::string FrequencyRefusal(std::string_view text);

// The name under which a setting of this service is kept: the setting's
// own on 518 kHz, « key@490 » on another.
std::string ServiceSetting(const char* key, Frequency f);

} // namespace navtex::station
