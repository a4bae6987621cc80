// SPDX-License-Identifier: GPL-3.0-or-later
// A modulator on a simulated parallel port at 0x378: it drives a clock on
// status bit 7 and takes the bit on D0. Its clock is either stepped by the
// status reads themselves (deterministic, for tests) or free-running in real
// time at a chosen rate. It records the accesses made to it.
#pragma once

#include "PortIO.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace navtex::port {

struct PortAccess {
    enum Kind { Read, Write } kind;
    std::uint16_t port;
    std::uint16_t value;
    bool operator==(const PortAccess&) const = default;
};

class SimulatedModulator : public PortIO {
public:
    explicit SimulatedModulator(std::uint8_t control = 0xE4);
    ~SimulatedModulator() override;
    SimulatedModulator(const SimulatedModulator&) = delete;
    SimulatedModulator& operator=(const SimulatedModulator&) = delete;

    void OpenDriver() override;
    bool IsOpen() const override { return m_open; }
    std::uint16_t GetPortWord(std::uint16_t port) override;
    void SetPortWord(std::uint16_t port, std::uint16_t value) override;
    std::chrono::nanoseconds Now() const override;
    bool ClockRunsOnItsOwn() const override { return !m_stepped; }
    void SendStarts() override;
    long FirstMissedBit() override;

    // Stepped clock: the clock bit changes after every `readsPerHalfCycle`
    // reads of the status register, starting at `startHigh`. After
    // `fallingEdges` changes from 1 to 0 it holds its level (a lost clock).
    void UseSteppedClock(bool startHigh, int readsPerHalfCycle = 1,
                         std::optional<long> fallingEdges = std::nullopt);
    // Each status read moves the stepped clock's time on by this much.
    void SetReadDuration(std::chrono::nanoseconds duration) { m_readDuration = duration; }
    // Time as the stepped clock sees it: status reads times their duration.
    std::chrono::nanoseconds SteppedTime() const;

    // Free-running clock in real time. The clock level is worked out from
    // the steady clock at each status read, so the clock costs nothing
    // between reads and no thread competes with the transmitter for the
    // processors. At each change from 1 to 0 the modulator takes the bit that
    // D0 held at that instant; its sampling thread works these out from the
    // time-stamped D0 writes, up to SAMPLING_INTERVAL behind the line.
    void StartClock(double hz);
    // Stops the clock after handing over the bits of every falling edge so far.
    void StopClock();
    // Called from the sampling thread with each bit taken from D0, in line
    // order, from the second falling edge on (the first finds no bit yet).
    std::function<void(bool bit)> onSample;
    // True if the sampling thread fell so far behind that D0 writes were
    // dropped: the bits handed over since are not the line's.
    bool Overrun() const { return m_overrun; }
    // Falling edges with no D0 write since the one before, between the
    // first and the latest write handed over. During one send these are
    // the edges the transmitter missed, the modulator taking a bit twice:
    // the mark of a machine that stopped the transmitter for a clock phase.
    // Counted from the latest SendStarts(), or from the start of the clock.
    long SkippedEdges() const { return m_skippedEdges; }

    // Recording. Writes are always recorded; reads only when asked (a
    // free-running clock is polled millions of times).
    void RecordReads(bool on) { m_recordReads = on; }
    std::vector<PortAccess> Accesses() const;
    std::vector<int> WrittenBits() const; // D0 of each write at the data register
    void ClearRecord();
    long FallingEdges() const { return m_fallingEdges; }
    // Time from the latest falling edge to each data write, free-running clock only.
    // Room for 131 072 of them is reserved when the clock starts.
    void RecordLatencies(bool on) { m_recordLatencies = on; }
    std::vector<std::chrono::nanoseconds> Latencies() const;

    // Faults.
    void FailOpen(std::string reason) { m_openFailure = std::move(reason); }
    // Called as the port opens (tests use it for a port slow to open).
    std::function<void()> onOpen;
    void FailAfterAccesses(long accesses) { m_failAfter = accesses; }
    // Called after each data write, with the value written (tests use it to
    // act at a chosen point of a transmission).
    std::function<void(std::uint16_t value)> onDataWrite;

    std::uint8_t Control() const { return m_control; }
    std::uint8_t Data() const { return m_data; }

private:
    void CountAccess();
    void SamplingThread();
    // Hands over the bits of the falling edges that are certainly past.
    void Sample();
    void SampleLocked(); // with m_sampleMutex held
    // The counts of one send's edges, from writes made from this time on.
    void ResetSendCounts(std::int64_t sendStartNs);
    long PhaseAt(std::int64_t ns) const;
    std::uint8_t StatusNow() const; // the status register, clock level from the time
    void Record(PortAccess access);
    void RecordWrite(std::uint8_t value);

    bool m_open = false;
    std::optional<std::string> m_openFailure;
    long m_failAfter = -1;
    long m_accesses = 0;

    std::atomic<std::uint8_t> m_data{0};
    std::atomic<std::uint8_t> m_status{0};
    std::uint8_t m_control;
    std::uint8_t m_eppAddress = 0x00; // the byte at 0x37B

    // Stepped clock.
    bool m_stepped = false;
    int m_readsPerHalfCycle = 1;
    int m_readsInPhase = 0;
    std::optional<long> m_edgeLimit;
    long m_statusReads = 0;
    std::chrono::nanoseconds m_readDuration{1000};

    static constexpr std::chrono::nanoseconds START_LEAD = std::chrono::milliseconds(5);
    // Each wake-up of the sampling thread may interrupt the transmitter on a
    // busy machine, so it wakes seldom; the ring holds the writes meanwhile.
    static constexpr std::chrono::milliseconds SAMPLING_INTERVAL{50};
    // Free-running clock: half-cycle number n starts at m_startNs + n / m_phasesPerNs;
    // the clock is high in odd half-cycles and falls at the start of even ones.
    std::atomic<bool> m_timed{false};
    std::int64_t m_startNs = 0;
    double m_phasesPerNs = 0;
    std::thread m_sampler;
    std::atomic<bool> m_sampling{false};
    std::mutex m_stopMutex;
    std::condition_variable m_stopSampling;
    std::mutex m_sampleMutex; // one Sample() at a time
    long m_nextFall = 2;      // half-cycle of the next falling edge to hand over
    bool m_lineBit = false;   // D0 as the modulator sees it
    bool m_anyWrite = false;
    long m_quietEdges = 0;    // edges without a write since the latest one with
    long m_bitsTaken = 0;     // new bits taken in this send
    long m_quietFrom = -1;    // m_bitsTaken when the current quiet run began
    long m_firstMissed = -1;  // the bit of this send at the first skipped edge
    std::int64_t m_sendStartNs = 0; // writes before this belong to an earlier send
    std::atomic<long> m_skippedEdges{0};
    // D0 writes on their way to the sampling thread: one writer (the
    // transmitter), one reader. Each entry is (time in ns << 1) | D0.
    static constexpr std::size_t RING_SIZE = std::size_t{1} << 18;
    std::vector<std::uint64_t> m_ring;
    std::atomic<std::size_t> m_ringHead{0}; // next slot the writer fills
    std::atomic<std::size_t> m_ringTail{0}; // next slot the reader takes
    // Set while a write is between taking its time and entering the ring:
    // the sampling thread then waits, or it could miss a write older than
    // an edge it hands over.
    std::atomic<bool> m_writing{false};
    std::atomic<bool> m_overrun{false};

    std::atomic<long> m_fallingEdges{0};
    bool m_recordReads = false;
    bool m_recordLatencies = false;
    mutable std::mutex m_mutex;
    std::vector<PortAccess> m_accessLog;
    std::vector<std::chrono::nanoseconds> m_latencies;
};

} // namespace navtex::port
