// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as sound for the receiver on audio. The first
// byte picks the rate, the centre and the tones' order; the rest are 16-bit
// samples. Beyond the sanitizers, what it shows must hold together: nothing
// received without a phase, every '*' printed counted as lost, the message
// printed from ZCZC or (its start missed) from a line, ended one way only.
// demodulator_seeds makes real emissions to start from.
#include "Demodulator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool HoldsTogether(const navtex::Demodulator& d)
{
    const std::string printed = d.Printed();
    const long stars = static_cast<long>(std::count(printed.begin(), printed.end(), '*'));
    return d.Lost() >= 0 && d.Corrected() >= 0 && d.Lost() + d.Corrected() <= d.Received() && stars <= d.Lost() &&
           (printed.empty() || printed.compare(0, 4, "ZCZC") == 0 || d.MissedStart()) &&
           !(d.Finished() && d.SignalLost()) && (d.Phased() || (printed.empty() && d.Received() == 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    constexpr std::array<double, 4> RATES{4000, 8000, 11025, 48000};
    constexpr std::array<double, 4> CENTRES{300, 1000, 1500, 1700};
    navtex::DemodulatorSettings settings;
    settings.sampleRate = RATES[data[0] & 3];
    settings.centreHz = CENTRES[(data[0] >> 2) & 3];
    settings.reverse = (data[0] & 16) != 0;
    if (navtex::CheckDemodulatorSettings(settings))
        return 0;
    navtex::Demodulator demodulator(settings);
    std::vector<float> samples((size - 1) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, data + 1 + 2 * i, 2);
        samples[i] = static_cast<float>(v) / 32768.0f;
    }
    // In two pushes, as a sound card hands blocks over.
    const std::size_t half = samples.size() / 2;
    demodulator.Push(samples.data(), half);
    if (!HoldsTogether(demodulator))
        __builtin_trap();
    demodulator.Push(samples.data() + half, samples.size() - half);
    demodulator.Flush();
    if (!HoldsTogether(demodulator))
        __builtin_trap();
    // The receiver window starts over with the same receiver.
    demodulator.Reset();
    demodulator.Push(samples.data() + half, samples.size() - half);
    if (!HoldsTogether(demodulator))
        __builtin_trap();
    return 0;
}
