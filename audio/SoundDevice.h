// SPDX-License-Identifier: GPL-3.0-or-later
// Sound output through PortAudio: the list of outputs, the choice of one by
// name, and a player that sends a SampleSource to it while keying the PTT.
#pragma once

#include "Output.h"
#include "Ptt.h"
#include "SampleSource.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace navtex::audio {

struct DeviceInfo {
    int index = -1; // PortAudio's device index, valid while PortAudio stays initialised
    std::string name;
    std::string hostApi;
    int maxOutputChannels = 0; // or input channels, for a device that records
    double defaultSampleRate = 0;
    bool isDefault = false;
    // A device of the sound server, reached through ALSA's « pulse »: its
    // name there (PULSE_SINK, PULSE_SOURCE); empty for PortAudio's own.
    std::string serverDevice;
};

// Keeps PortAudio initialised while it lives (PortAudio counts its users).
// Throws std::runtime_error with a French reason when PortAudio cannot start.
class PortAudioSession {
public:
    PortAudioSession();
    ~PortAudioSession();
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;
};

// The devices that can play, in PortAudio's order.
std::vector<DeviceInfo> ListOutputDevices();

// An empty name gives the system's default output; otherwise the device of
// that exact name, or the only one whose name contains it, whatever the
// case. Throws std::runtime_error, in French, listing the names when none
// or several match.
DeviceInfo ChooseOutputDevice(const std::vector<DeviceInfo>& devices, const std::string& name);

// The outputs, one a line, for « --audio list ».
std::string DescribeOutputDevices(const std::vector<DeviceInfo>& devices);

// The same for the devices that can record.
std::vector<DeviceInfo> ListInputDevices();
DeviceInfo ChooseInputDevice(const std::vector<DeviceInfo>& devices, const std::string& name);
std::string DescribeInputDevices(const std::vector<DeviceInfo>& devices);

// Silence written around the source, timed by the device's clock. With a
// PTT, the lead lets relays and the rig settle before the first sample and
// the tail lets the last one leave the transmitter before the release.
// Both also keep the source clear of the sound path's own start and end:
// PulseAudio drops a few tens of milliseconds as a stream starts and as it
// closes.
struct PlayTiming {
    std::chrono::milliseconds lead{100};
    std::chrono::milliseconds tail{100};
    // How much sound the device holds ahead of what it plays, at least: a
    // player held up for less than this leaves no gap.
    std::chrono::milliseconds buffer{500};
};

// Where the device ran dry: everything written had been played, and it
// played silence until the next write.
enum class GapPlace { Lead, Source, Tail };

struct PlayResult {
    std::size_t samplesPlayed = 0; // of the source, lead and tail aside
    double wallSeconds = 0; // from keying to release, lead and tail included
    double cpuSeconds = 0;  // of the playing thread over the same span
    bool cancelled = false;
    // Times the device ran dry, wherever: the player was late.
    long gaps = 0;
    // The first gap in the source's sound: the source sample after which
    // the device played silence. The source was then asked to end soon.
    std::optional<std::size_t> gapInSource;
    // Gaps in the silence around the source, which harmed nothing.
    long gapsInSilence = 0;
    double outputLatency = 0; // seconds between a write and its sound, as PortAudio tells
    bool realTime = false;    // the playing thread had a real-time priority

    double CpuPercent() const { return wallSeconds > 0 ? 100 * cpuSeconds / wallSeconds : 0; }
};

class DevicePlayer {
public:
    // Throws std::runtime_error, in French, when PortAudio cannot start or
    // no output matches (see ChooseOutputDevice).
    explicit DevicePlayer(const std::string& deviceName = {}, PlayTiming timing = {});

    const DeviceInfo& Device() const { return m_device; }

    // Plays the source, mono float at its own rate, until Render returns 0.
    // The device's clock sets the pace: the writes block. With a ptt, keys
    // it before the first sample (and throws before playing anything if it
    // cannot) and releases it once the last sample has left the device,
    // on every path. progress gets the seconds already heard, after each
    // block and once at the end with the whole. Throws std::runtime_error,
    // in French, when the device fails; exceptions from the source or from
    // progress pass through after the release. One play at a time.
    //
    // A cancel on `control` (from any thread) reaches the source
    // (SampleSource::EndSoon) before its next block; one asked before the
    // stream starts plays nothing and keys nothing.
    //
    // The device must never run dry in the middle of the source: a gap in
    // the tones garbles what ships print. The player keeps the device's
    // buffer full, asks for a real-time priority while it plays, and checks
    // before each write whether the device ran dry since the last one
    // (PortAudio's underflow flag, and the device's free room back to the
    // whole buffer, which catches the gaps the flag misses). A gap in the
    // source ends it soon (EndSoon), as a cancel does.
    PlayResult Play(SampleSource& source, Ptt* ptt, const SendControl* control = nullptr,
                    std::function<void(double secondsPlayed)> progress = {});

private:
    PortAudioSession m_session;
    DeviceInfo m_device;
    PlayTiming m_timing;
};

// Sound the input lost: samples that never reached the sink, between the
// block before and the block after.
struct InputLoss {
    double seconds = 0; // how long, counted or estimated
    // Counted: the recorder's own buffer was full and dropped them. Else
    // the device ran over (PortAudio's overflow) and the length is
    // estimated from the system's clock, within a few hundredths of a
    // second; 0 when it could not be told.
    bool exact = false;
};

struct RecordSettings {
    // Sound held between the reading thread and the sink: a sink held up
    // for less than this loses nothing.
    std::chrono::milliseconds buffer{20000};
    // PortAudio's input latency asked for; zero for the device's low one,
    // but never under 50 ms: the slack the reading thread has where the
    // system grants it no real-time priority. What is printed waits far
    // longer anyway, and a reading apart from the decoding needs no more.
    std::chrono::milliseconds latency{0};
};

// A sound card's input, heard in mono float blocks, at 48 kHz where the
// card takes it, else at its own rate.
class DeviceRecorder {
public:
    // Throws std::runtime_error, in French, when PortAudio cannot start or
    // no input matches (see ChooseInputDevice).
    explicit DeviceRecorder(const std::string& deviceName = {}, RecordSettings settings = {});
    const DeviceInfo& Device() const { return m_device; }
    // Called with the rate once the stream runs, before the first block.
    void OnStarted(std::function<void(double rate)> started) { m_started = std::move(started); }
    // Called on the sink's thread where sound was lost, before the block
    // that follows the gap.
    void OnLoss(std::function<void(const InputLoss&)> lost) { m_lost = std::move(lost); }
    // Hands blocks to sink until it returns false or RequestStop is called;
    // returns the rate. Throws std::runtime_error, in French, when the
    // device fails.
    //
    // A thread of its own reads the device into a buffer (RecordSettings)
    // and the sink takes from it on the calling thread: a sink held up by a
    // busy machine loses nothing while the buffer holds. What is lost all
    // the same is said through OnLoss, where it was lost.
    double Record(const std::function<bool(const float*, std::size_t)>& sink);
    // From any thread, a signal handler included.
    void RequestStop() { m_stop = true; }
    // Times sound was lost before the sink had it (see OnLoss).
    long Overflows() const { return m_overflows; }
    // The input's latency as PortAudio gave it, in seconds, once started.
    double InputLatency() const { return m_inputLatency; }
    // Whether the reading thread had a real-time priority.
    bool ReaderRealTime() const { return m_readerRealTime; }

private:
    PortAudioSession m_session;
    DeviceInfo m_device;
    RecordSettings m_settings;
    std::function<void(double)> m_started;
    std::function<void(const InputLoss&)> m_lost;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_overflows{0};
    std::atomic<double> m_inputLatency{0};
    std::atomic<bool> m_readerRealTime{false};
};

} // namespace navtex::audio
