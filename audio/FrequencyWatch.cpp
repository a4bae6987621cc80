#include "FrequencyWatch.h"

#include "Demodulator.h"
#include "SoundDevice.h"

#include <chrono>
#include <memory>

namespace navtex::audio {

bool NavtexHeard(const MonitorChoice& choice, double seconds, std::string* why)
{
    try {
        DeviceRecorder recorder(choice.input);
        std::unique_ptr<Demodulator> receiver;
        bool heard = false;
        std::size_t taken = 0;
        double rate = 0;
        recorder.OnStarted([&](double r) {
            rate = r;
            receiver = std::make_unique<Demodulator>(DemodulatorSettings{r, choice.centreHz, choice.reverse});
        });
        recorder.Record([&](const float* samples, std::size_t n) {
            if (receiver) {
                receiver->Push(samples, n);
                heard = heard || receiver->Phased();
            }
            taken += n;
            return !heard && static_cast<double>(taken) < seconds * rate;
        });
        return heard;
    } catch (const std::exception& e) {
        if (why)
            *why = e.what();
        return false;
    }
}

} // namespace navtex::audio
