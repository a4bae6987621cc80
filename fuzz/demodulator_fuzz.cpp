// libFuzzer target: any bytes as sound for the receiver on audio. The first
// byte picks the rate, the centre and the tones' order; the rest are 16-bit
// samples. Beyond the sanitizers, what it shows must hold together.
#include "Demodulator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
    demodulator.Push(samples.data() + half, samples.size() - half);
    demodulator.Flush();
    const std::string printed = demodulator.Printed();
    const bool consistent = demodulator.Lost() >= 0 && demodulator.Corrected() >= 0 &&
                            demodulator.Lost() + demodulator.Corrected() <= demodulator.Received() &&
                            (printed.empty() || printed.compare(0, 4, "ZCZC") == 0) &&
                            !(demodulator.Finished() && demodulator.SignalLost()) &&
                            (demodulator.Phased() || (printed.empty() && demodulator.Received() == 0));
    if (!consistent)
        __builtin_trap();
    return 0;
}
