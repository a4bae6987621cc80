#include "Transmitter.h"

#include "Registers.h"

namespace navtex {

namespace {

constexpr int PHASING_PAIRS = 10;
// The clock's time is read only every so many polls, to keep the poll
// loop down to the port read itself.
constexpr unsigned POLLS_PER_TIME_CHECK = 64;

struct ClockLost {
    bool afterCancel;
};
struct CancelledBetweenCharacters {};

} // namespace

void PreparePort(port::PortIO& port)
{
    port.OpenDriver();
    const std::uint16_t control = port.GetPortWord(port::CONTROL_PORT);
    // 0x00DF: bit 5 and the high byte (0x37B) cleared.
    port.SetPortWord(port::CONTROL_PORT, control & 0x00DF);
}

long CharactersOnTheLine(const std::array<std::uint8_t, MODE_B_BUFFER_SIZE>& modeB)
{
    return 4 * PHASING_PAIRS + static_cast<long>(EndMarkPosition(modeB)) + 1;
}

std::chrono::nanoseconds Transmitter::SteadyTime()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

Transmitter::Transmitter(port::PortIO& port, TimeSource now)
    : m_port(port)
    , m_now(std::move(now))
{
}

void Transmitter::WaitClockEdge()
{
    const auto start = m_now();
    unsigned polls = 0;
    auto checkTime = [&] {
        if (++polls % POLLS_PER_TIME_CHECK != 0)
            return;
        const auto silent = m_now() - start;
        if (silent >= CLOCK_TIMEOUT)
            throw ClockLost{false};
        if (m_cancel && silent >= CANCEL_GRACE)
            throw ClockLost{true};
    };
    while (!(m_port.GetPortWord(port::STATUS_PORT) & port::CLOCK_BIT))
        checkTime();
    while (m_port.GetPortWord(port::STATUS_PORT) & port::CLOCK_BIT)
        checkTime();
}

void Transmitter::SendCharacter()
{
    for (std::uint8_t mask = 0x40; mask != 0; mask >>= 1) {
        // Worked out before the wait, so that the write follows the edge at once.
        const std::uint16_t level = (CurrentChar & mask) ? port::D0_HIGH : port::D0_LOW;
        WaitClockEdge();
        m_port.SetPortWord(port::DATA_PORT, level);
    }
    ++m_sent;
}

void Transmitter::CheckCancelBetweenCharacters()
{
    if (m_cancel)
        throw CancelledBetweenCharacters{};
}

void Transmitter::SendPhasing()
{
    for (int i = 0; i < PHASING_PAIRS; ++i) {
        CheckCancelBetweenCharacters();
        CurrentChar = DX_PHASING;
        SendCharacter();
        CheckCancelBetweenCharacters();
        CurrentChar = RX_PHASING;
        SendCharacter();
    }
}

void Transmitter::TransmitMessage(const std::array<std::uint8_t, MODE_B_BUFFER_SIZE>& modeB)
{
    SendPhasing();
    for (std::size_t i = 0; i < modeB.size() && modeB[i] != END_MARK; ++i) {
        CheckCancelBetweenCharacters();
        CurrentChar = modeB[i];
        SendCharacter();
    }
    CurrentChar = CLOSING_CODE;
    SendCharacter();
}

TransmissionResult Transmitter::Send(const std::array<std::uint8_t, MODE_B_BUFFER_SIZE>& modeB)
{
    TransmissionResult result;
    result.total = CharactersOnTheLine(modeB);
    m_sent = 0;
    auto stoppedAt = [&] {
        return " après " + std::to_string(m_sent) + " caractères sur " + std::to_string(result.total) + ".";
    };
    try {
        try {
            SendPhasing();
            TransmitMessage(modeB);
        } catch (const CancelledBetweenCharacters&) {
            // The modulator still gets the usual end of an emission.
            CurrentChar = CLOSING_CODE;
            SendCharacter();
            result.outcome = Outcome::Cancelled;
            result.reason = "Emission annulée" + stoppedAt() + " Le caractère de fin a été envoyé.";
        }
    } catch (const ClockLost& lost) {
        if (lost.afterCancel) {
            result.outcome = Outcome::Cancelled;
            result.reason = "Emission annulée" + stoppedAt() +
                            " L'horloge du modulateur ne battait plus : le caractère de fin n'a pas été envoyé.";
        } else {
            result.outcome = Outcome::ClockLost;
            result.reason = "Emission interrompue" + stoppedAt() +
                            "\nL'horloge du modulateur (ligne Busy, broche 11 du port parallèle) n'a "
                            "pas changé d'état pendant 2 secondes. Vérifiez que le modulateur est sous "
                            "tension, que le câble est branché et que son horloge est en marche.";
        }
    } catch (const port::PortError& e) {
        result.outcome = Outcome::PortFailed;
        result.reason = "Emission interrompue" + stoppedAt() + "\n" + e.what();
    }
    result.charactersSent = m_sent;
    // A cancel asked for before the send began still counts; once it has
    // ended, the next send starts afresh.
    m_cancel = false;
    return result;
}

} // namespace navtex
