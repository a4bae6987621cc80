// SPDX-License-Identifier: GPL-3.0-or-later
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
    // Whatever the callback captured may already be gone. The sampling
    // thread calls it under m_sampleMutex.
    {
        std::lock_guard lock(m_sampleMutex);
        onSample = nullptr;
    }
    StopClock();
}

void SimulatedModulator::OpenDriver()
{
    if (onOpen)
        onOpen();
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
    const std::uint8_t status = m_timed ? StatusNow() : m_status.load();
    std::uint16_t value = 0;
    switch (port) {
    case DATA_PORT:
        value = static_cast<std::uint16_t>(m_data | (status << 8));
        break;
    case STATUS_PORT:
        value = static_cast<std::uint16_t>(status | (m_control << 8));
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
        // The high byte lands on the status register, which is read-only.
        if (m_timed)
            RecordWrite(low);
        else
            m_data = low;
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

void SimulatedModulator::RecordWrite(std::uint8_t value)
{
    m_writing = true;
    const std::int64_t now = NowNs();
    m_data = value;
    const std::size_t head = m_ringHead.load(std::memory_order_relaxed);
    if (head - m_ringTail.load(std::memory_order_acquire) < RING_SIZE) {
        m_ring[head % RING_SIZE] = (static_cast<std::uint64_t>(now) << 1) | (value & 0x01u);
        m_ringHead.store(head + 1, std::memory_order_release);
    } else {
        m_overrun = true;
    }
    m_writing = false;
    if (m_recordLatencies) {
        // Back to the start of the half-cycle in which the clock last fell.
        const long phase = PhaseAt(now);
        if (phase >= 2) {
            const long fall = phase - phase % 2;
            const auto fallNs = m_startNs + static_cast<std::int64_t>(static_cast<double>(fall) / m_phasesPerNs);
            std::lock_guard lock(m_mutex);
            m_latencies.emplace_back(now - fallNs);
        }
    }
}

std::uint8_t SimulatedModulator::StatusNow() const
{
    const bool high = PhaseAt(NowNs()) % 2 != 0;
    const std::uint8_t others = m_status & static_cast<std::uint8_t>(~CLOCK_BIT);
    return high ? static_cast<std::uint8_t>(others | CLOCK_BIT) : others;
}

long SimulatedModulator::PhaseAt(std::int64_t ns) const
{
    if (ns < m_startNs)
        return 0;
    return static_cast<long>(static_cast<double>(ns - m_startNs) * m_phasesPerNs);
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

std::chrono::nanoseconds SimulatedModulator::Now() const
{
    return m_stepped ? SteppedTime() : PortIO::Now();
}

void SimulatedModulator::SendStarts()
{
    if (!m_timed)
        return;
    std::lock_guard lock(m_sampleMutex);
    SampleLocked();
    ResetSendCounts(NowNs());
}

void SimulatedModulator::ResetSendCounts(std::int64_t sendStartNs)
{
    m_sendStartNs = sendStartNs;
    m_anyWrite = false;
    m_quietEdges = 0;
    m_bitsTaken = 0;
    m_quietFrom = -1;
    m_firstMissed = -1;
    m_skippedEdges = 0;
}

long SimulatedModulator::FirstMissedBit()
{
    if (!m_timed)
        return -1;
    std::lock_guard lock(m_sampleMutex);
    SampleLocked();
    if (m_firstMissed >= 0)
        return m_firstMissed;
    // Edges that found no new bit, with a write still on its way to the
    // next edge: that write came after them, late.
    if (m_quietEdges > 0 && m_ringHead.load() != m_ringTail.load())
        return m_quietFrom;
    return -1;
}

void SimulatedModulator::StartClock(double hz)
{
    StopClock();
    m_stepped = false;
    m_fallingEdges = 0;
    m_ring.assign(RING_SIZE, 0);
    m_ringHead = 0;
    m_ringTail = 0;
    m_overrun = false;
    m_nextFall = 2;
    m_lineBit = m_data & 0x01;
    ResetSendCounts(0);
    {
        // Room for a long transmission, touched now: growing a vector or
        // touching a fresh page in mid-send can take longer than a clock cycle.
        std::lock_guard lock(m_mutex);
        const std::size_t room = std::size_t{1} << 17;
        const std::size_t accesses = m_accessLog.size();
        m_accessLog.resize(accesses + room);
        m_accessLog.resize(accesses);
        if (m_recordLatencies) {
            const std::size_t latencies = m_latencies.size();
            m_latencies.resize(latencies + room);
            m_latencies.resize(latencies);
        }
    }
    m_phasesPerNs = 2.0 * hz / 1e9;
    // The clock is low until it starts, then rises half a period later. It
    // starts a little after the sampling thread, so that the thread's
    // start-up does not fall in the first cycles.
    m_startNs = NowNs() + START_LEAD.count();
    m_timed = true;
    m_sampling = true;
    m_sampler = std::thread([this] { SamplingThread(); });
}

void SimulatedModulator::StopClock()
{
    if (!m_timed)
        return;
    {
        std::lock_guard lock(m_stopMutex);
        m_sampling = false;
    }
    m_stopSampling.notify_all();
    if (m_sampler.joinable())
        m_sampler.join();
    // A write may still be on its way: wait for it, then hand over the last bits.
    while (m_writing)
        std::this_thread::yield();
    Sample();
    // The clock holds the level it had.
    m_status = StatusNow();
    m_timed = false;
}

void SimulatedModulator::SamplingThread()
{
    std::unique_lock lock(m_stopMutex);
    while (!m_stopSampling.wait_for(lock, SAMPLING_INTERVAL, [this] { return !m_sampling; }))
        Sample();
}

void SimulatedModulator::Sample()
{
    std::lock_guard sampleLock(m_sampleMutex);
    SampleLocked();
}

void SimulatedModulator::SampleLocked()
{
    // The time is taken before looking at m_writing: a write not yet in
    // the ring then either was timed after `now` or has already entered it.
    const std::int64_t now = NowNs();
    if (m_writing)
        return; // the next round will see it
    const long phaseNow = PhaseAt(now);
    std::size_t tail = m_ringTail.load(std::memory_order_relaxed);
    const std::size_t head = m_ringHead.load(std::memory_order_acquire);
    for (; m_nextFall <= phaseNow; m_nextFall += 2) {
        // D0 at this edge: the last write made in an earlier half-cycle.
        bool written = false;
        for (; tail != head; ++tail) {
            const std::uint64_t entry = m_ring[tail % RING_SIZE];
            const auto at = static_cast<std::int64_t>(entry >> 1);
            if (PhaseAt(at) >= m_nextFall)
                break;
            m_lineBit = entry & 1;
            // Writes of an earlier send say nothing of this one.
            written = written || at >= m_sendStartNs;
        }
        if (written) {
            if (m_anyWrite && m_quietEdges > 0) {
                m_skippedEdges += m_quietEdges;
                if (m_firstMissed < 0)
                    m_firstMissed = m_quietFrom;
            }
            m_anyWrite = true;
            m_quietEdges = 0;
            ++m_bitsTaken;
        } else if (m_anyWrite) {
            if (m_quietEdges++ == 0)
                m_quietFrom = m_bitsTaken;
        }
        m_ringTail.store(tail, std::memory_order_release);
        ++m_fallingEdges;
        if (m_nextFall > 2 && onSample)
            onSample(m_lineBit);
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
