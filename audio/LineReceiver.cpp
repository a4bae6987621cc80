#include "LineReceiver.h"

#include <algorithm>
#include <cmath>

namespace navtex::audio {

namespace {

// A message can end in the middle of a block: the rest goes to the next
// reception, so blocks are handed over in small steps.
constexpr std::size_t STEP = 80;

} // namespace

std::string Joined(const std::string& earlier, const std::string& next)
{
    if (earlier.empty() || next.empty())
        return earlier + next;
    return earlier + '\n' + next;
}

LineReceiver::LineReceiver(SoundLine& line, std::uint64_t noiseSeed)
    : m_line(line)
    , m_noise(noiseSeed)
    , m_receiver(std::make_unique<Demodulator>(DemodulatorSettings{SoundLine::RATE, SoundLine::CENTRE_HZ, false}))
{
}


LineReceiver::Reception LineReceiver::Now(bool finished) const
{
    return {true, finished, !m_receiver->Printed().empty(), m_receiver->Received(), m_receiver->Corrected(),
            m_receiver->Lost()};
}

void LineReceiver::Listen(std::size_t samples)
{
    m_buffer.resize(samples);
    const std::size_t n = m_line.Take(m_buffer.data(), samples);
    if (n == 0)
        return;
    const double amplitude = std::pow(10.0, SoundLine::LEVEL_DBFS / 20);
    m_noise.Add(m_buffer.data(), n, NoiseForSnr(amplitude, m_snrDb, SoundLine::RATE));
    for (std::size_t done = 0; done < n;) {
        const std::size_t step = std::min(n - done, STEP);
        m_receiver->Push(m_buffer.data() + done, step);
        done += step;
        if (m_receiver->Done()) {
            m_latest = Now(m_receiver->Finished());
            std::string printed = m_receiver->Printed();
            if (!printed.empty() && printed.back() != '\n')
                printed += '\n';
            m_earlier = Joined(m_earlier, printed);
            m_receiver->Reset();
        }
    }
    if (m_receiver->Phased())
        m_latest = Now(false);
}

} // namespace navtex::audio
