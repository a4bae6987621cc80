// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineReceiver.h"

#include "Printout.h"

#include <algorithm>
#include <cctype>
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

LineReceiver::LineReceiver(SoundLine& line, std::uint64_t noiseSeed, ReceiverMemory::Clock clock)
    : m_line(line)
    , m_noise(noiseSeed)
    , m_receiver(std::make_unique<Demodulator>(DemodulatorSettings{SoundLine::RATE, SoundLine::CENTRE_HZ, false}))
    , m_memory(std::move(clock))
{
}

LineReceiver::Reception LineReceiver::Now() const
{
    return {true, m_receiver->Finished(), m_receiver->Received(), m_receiver->Corrected(), m_receiver->Lost()};
}

bool LineReceiver::Printing() const
{
    // As a receiver does, printed once its identity is read and accepted.
    const std::string printed = m_receiver->Printed();
    return printed.find('\n') != std::string::npos && m_memory.Peek(printed).Printed();
}

std::string LineReceiver::NotPrinting() const
{
    const std::string printed = m_receiver->Printed();
    if (printed.find('\n') == std::string::npos)
        return {};
    return m_memory.Peek(printed).why;
}

std::string LineReceiver::Paper() const
{
    // Only what a new phasing cannot take back goes on the paper while the
    // message comes; the whole of it once it ended.
    return Joined(m_earlier, Printing() ? m_receiver->Printed().substr(0, m_receiver->Settled()) : std::string());
}

void LineReceiver::ClearPaper()
{
    m_earlier.clear();
    m_latest = {};
    m_note.clear();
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
        if (m_receiver->Phased())
            m_latest.phased = true;
        if (Printing())
            m_latest = Now();
        if (!m_receiver->Done())
            continue;
        std::string printed = m_receiver->Printed();
        if (printed.empty()) {
            // A receiver prints nothing without ZCZC: never sent, or damaged in both copies.
            m_note = "Aucun début de message (ZCZC) reçu : rien n'est imprimé";
        } else if (!HoldsMessage(printed)) {
            // A lone ZCZC line, or the end of a message and nothing of it.
            std::string why = NotAMessage(printed);
            why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
            m_note = why + " : rien n'est imprimé";
        } else {
            const auto judged = m_memory.Judge(printed, m_receiver->Received(), m_receiver->Lost());
            if (judged.Printed()) {
                if (printed.back() != '\n')
                    printed += '\n';
                m_earlier = Joined(m_earlier, printed);
                m_latest = Now();
                m_note = m_receiver->Finished() ? "Message reçu jusqu'à NNNN" : "Signal perdu avant la fin du message";
            } else {
                m_note = judged.why;
            }
        }
        m_receiver->Reset();
    }
}

} // namespace navtex::audio
