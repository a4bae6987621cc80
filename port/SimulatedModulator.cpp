#include "SimulatedModulator.h"

#include "Registers.h"

#include <algorithm>

namespace navtex::port {

namespace {

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

SimulatedModulator::SimulatedModulator(std::uint8_t control)
    : m_control(control)
{
    DriverPath = "simulation";
}

SimulatedModulator::~SimulatedModulator()
{
    StopClock();
}

void SimulatedModulator::OpenDriver()
{
    if (m_openFailure)
        throw PortError("Impossible d'ouvrir le port « " + DriverPath + " » : " + *m_openFailure);
    m_open = true;
}

void SimulatedModulator::CountAccess()
{
    if (!m_open)
        throw PortError("Le port « " + DriverPath + " » n'est pas ouvert.");
    if (m_failAfter >= 0 && m_accesses >= m_failAfter)
        throw PortError("Le port « " + DriverPath + " » ne répond plus (accès refusé par le système).");
    ++m_accesses;
}

void SimulatedModulator::Record(PortAccess access)
{
    std::lock_guard lock(m_mutex);
    m_accessLog.push_back(access);
}

std::uint16_t SimulatedModulator::GetPortWord(std::uint16_t port)
{
    CountAccess();
    std::uint16_t value = 0;
    switch (port) {
    case DATA_PORT:
        value = static_cast<std::uint16_t>(m_data | (m_status << 8));
        break;
    case STATUS_PORT:
        value = static_cast<std::uint16_t>(m_status | (m_control << 8));
        ++m_statusReads;
        if (m_stepped && ++m_readsInPhase >= m_readsPerHalfCycle) {
            m_readsInPhase = 0;
            const bool high = m_status & CLOCK_BIT;
            if (!high) {
                m_status |= CLOCK_BIT;
            } else if (!m_edgeLimit || m_fallingEdges < *m_edgeLimit) {
                m_status &= static_cast<std::uint8_t>(~CLOCK_BIT);
                ++m_fallingEdges;
            }
        }
        break;
    case CONTROL_PORT:
        value = static_cast<std::uint16_t>(m_control | (m_eppAddress << 8));
        break;
    default:
        throw PortError("Adresse de port inattendue.");
    }
    if (m_recordReads)
        Record({PortAccess::Read, port, value});
    return value;
}

void SimulatedModulator::SetPortWord(std::uint16_t port, std::uint16_t value)
{
    CountAccess();
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    const auto high = static_cast<std::uint8_t>(value >> 8);
    switch (port) {
    case DATA_PORT:
        m_data = low;
        // The high byte lands on the status register, which is read-only.
        if (m_recordLatencies) {
            const std::int64_t latency = NowNs() - m_lastFallNs;
            std::lock_guard lock(m_mutex);
            m_latencies.emplace_back(latency);
        }
        break;
    case CONTROL_PORT:
        m_control = low;
        m_eppAddress = high;
        break;
    default:
        throw PortError("Adresse de port inattendue.");
    }
    Record({PortAccess::Write, port, value});
    if (port == DATA_PORT && onDataWrite)
        onDataWrite(value);
}

void SimulatedModulator::UseSteppedClock(bool startHigh, int readsPerHalfCycle, std::optional<long> fallingEdges)
{
    StopClock();
    m_stepped = true;
    m_readsPerHalfCycle = readsPerHalfCycle < 1 ? 1 : readsPerHalfCycle;
    m_readsInPhase = 0;
    m_edgeLimit = fallingEdges;
    m_fallingEdges = 0;
    m_statusReads = 0;
    if (startHigh)
        m_status |= CLOCK_BIT;
    else
        m_status &= static_cast<std::uint8_t>(~CLOCK_BIT);
}

std::chrono::nanoseconds SimulatedModulator::SteppedTime() const
{
    return m_statusReads * m_readDuration;
}

void SimulatedModulator::StartClock(double hz)
{
    StopClock();
    m_stepped = false;
    m_fallingEdges = 0;
    m_clockRunning = true;
    m_clock = std::thread([this, hz] { ClockThread(hz); });
}

void SimulatedModulator::StopClock()
{
    m_clockRunning = false;
    if (m_clock.joinable())
        m_clock.join();
}

void SimulatedModulator::ClockThread(double hz)
{
    using namespace std::chrono;
    const auto halfPeriod = duration_cast<nanoseconds>(duration<double>(0.5 / hz));
    // Sleeping is only precise to some tens of microseconds: spin the end.
    const auto spinMargin = microseconds(200);
    auto deadline = steady_clock::now();
    bool first = true;
    while (m_clockRunning) {
        // A late wake-up stretches this phase rather than shortening the
        // next: no phase is ever shorter than half a period.
        deadline = std::max(deadline, steady_clock::now()) + halfPeriod;
        if (deadline - steady_clock::now() > spinMargin)
            std::this_thread::sleep_until(deadline - spinMargin);
        while (steady_clock::now() < deadline)
            if (!m_clockRunning)
                return;
        if (m_status & CLOCK_BIT) {
            // Take the bit written after the previous edge, then ask for the next.
            const bool bit = m_data & 0x01;
            m_lastFallNs = NowNs();
            m_status &= static_cast<std::uint8_t>(~CLOCK_BIT);
            ++m_fallingEdges;
            if (!first && onSample)
                onSample(bit);
            first = false;
        } else {
            m_status |= CLOCK_BIT;
        }
    }
}

std::vector<PortAccess> SimulatedModulator::Accesses() const
{
    std::lock_guard lock(m_mutex);
    return m_accessLog;
}

std::vector<int> SimulatedModulator::WrittenBits() const
{
    std::vector<int> bits;
    for (const PortAccess& a : Accesses())
        if (a.kind == PortAccess::Write && a.port == DATA_PORT)
            bits.push_back(a.value & 0x01);
    return bits;
}

void SimulatedModulator::ClearRecord()
{
    std::lock_guard lock(m_mutex);
    m_accessLog.clear();
    m_latencies.clear();
}

std::vector<std::chrono::nanoseconds> SimulatedModulator::Latencies() const
{
    std::lock_guard lock(m_mutex);
    return m_latencies;
}

} // namespace navtex::port
