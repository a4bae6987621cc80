// SPDX-License-Identifier: GPL-3.0-or-later
// The sound output through PortAudio, played for real into a PulseAudio
// server the tests start themselves, with a null sink whose monitor is
// recorded and decoded back; the PTT is Hamlib's dummy rig. No real device
// is touched.
//
// A busy machine can hold up the player past what the device holds, and a
// send may then end honestly as a disturbed line: a test accepts that, and
// checks that it was said, never that the machine kept up. Timing is only
// ever checked as a lower bound, and sound is waited for by counting it,
// never by sleeping.
#include "Channel.h"
#include "DeviceOutput.h"
#include "Emission.h"
#include "FonctionsC.h"
#include "FskModulator.h"
#include "Ptt.h"
#include "RunProcess.h"
#include "SoundDevice.h"
#include "SoundServer.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

// ALSA loads its pulse plugin, and libpulse with it, and unloads them at
// PortAudio's end: what their initialisers keep for the life of the process
// then shows as leaked. Those reports only name ALSA when the leak checker
// unwinds through the libraries' frames, which needs the slow unwinder.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:snd_dlopen\n"; }

using namespace navtex::audio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// ---- a known signal -----------------------------------------------------

constexpr int RATE = 48000;
constexpr int BAUD = 100;
constexpr std::size_t SAMPLES_PER_BIT = RATE / BAUD;
constexpr double ONE_HZ = 1085;
constexpr double ZERO_HZ = 915;
constexpr float AMPLITUDE = 0.5F;

std::vector<int> Pattern(std::size_t count)
{
    // A fixed pseudo-random pattern: runs of every short length.
    std::vector<int> bits;
    unsigned lfsr = 0x5A;
    for (std::size_t i = 0; i < count; ++i) {
        bits.push_back(static_cast<int>(lfsr & 1U));
        const unsigned feedback = ((lfsr >> 0) ^ (lfsr >> 1)) & 1U; // x^7 + x^6 + 1
        lfsr = (lfsr >> 1) | (feedback << 6);
    }
    return bits;
}

// Tones at 100 baud, phase continuous, starting at full amplitude so that
// the first sample marks the start in the recording.
class ToneSource : public SampleSource {
public:
    explicit ToneSource(std::vector<int> bits) : bits_(std::move(bits)), end_(bits_.size() * SAMPLES_PER_BIT) {}

    int SampleRate() const override { return RATE; }

    std::size_t Render(float* out, std::size_t max) override
    {
        ++calls;
        if (calls == throwAtCall)
            throw std::logic_error("source fault");
        if (rendered == 0 && onFirst)
            onFirst();
        if (rendered >= stallAt && !stalled) {
            stalled = true;
            std::this_thread::sleep_for(stall);
        }
        std::size_t n = 0;
        for (; n < max && rendered < end_; ++n, ++rendered) {
            const double hz = bits_[rendered / SAMPLES_PER_BIT] ? ONE_HZ : ZERO_HZ;
            out[n] = AMPLITUDE * static_cast<float>(std::cos(phase_));
            phase_ = std::fmod(phase_ + 2 * std::numbers::pi * hz / RATE, 2 * std::numbers::pi);
        }
        if (n == 0 && onEnd)
            onEnd();
        return n;
    }

    // Ends after the bit following the one being heard.
    void EndSoon(std::size_t samplesPlayed) override
    {
        cancelledAt = samplesPlayed;
        renderedAtCancel = rendered;
        end_ = std::min(end_, std::max(rendered, (samplesPlayed / SAMPLES_PER_BIT + 2) * SAMPLES_PER_BIT));
        end_ = (end_ + SAMPLES_PER_BIT - 1) / SAMPLES_PER_BIT * SAMPLES_PER_BIT;
    }

    std::size_t Total() const { return end_; }
    const std::vector<int>& Bits() const { return bits_; }

    std::size_t rendered = 0;
    int calls = 0;
    int throwAtCall = -1;
    std::optional<std::size_t> cancelledAt;
    std::size_t renderedAtCancel = 0;
    std::function<void()> onFirst;
    std::function<void()> onEnd;
    // Held up once, as a busy machine holds up a player.
    std::size_t stallAt = SIZE_MAX;
    std::chrono::milliseconds stall{0};
    bool stalled = false;

private:
    std::vector<int> bits_;
    std::size_t end_;
    double phase_ = 0;
};

double Goertzel(const float* x, std::size_t n, double hz)
{
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / RATE);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Finds the first tone in the recording and checks each bit's tone, its
// strength (no gap), and the silence after the last bit.
void ExpectTones(const std::vector<float>& recording, const std::vector<int>& bits)
{
    std::size_t start = 0;
    while (start < recording.size() && std::fabs(recording[start]) < AMPLITUDE / 2)
        ++start;
    ASSERT_LT(start, recording.size()) << "no sound recorded";
    ASSERT_GE(recording.size(), start + (bits.size() + 1) * SAMPLES_PER_BIT) << "recording ends too soon";
    // A full tone over n samples has a Goertzel power near (A n / 2)².
    const std::size_t margin = SAMPLES_PER_BIT / 10;
    const std::size_t n = SAMPLES_PER_BIT - 2 * margin;
    const double full = std::pow(AMPLITUDE * static_cast<double>(n) / 2, 2);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const float* window = recording.data() + start + i * SAMPLES_PER_BIT + margin;
        const double one = Goertzel(window, n, ONE_HZ);
        const double zero = Goertzel(window, n, ZERO_HZ);
        const double wanted = bits[i] ? one : zero;
        const double other = bits[i] ? zero : one;
        EXPECT_GT(wanted, 0.7 * full) << "bit " << i << " weak";
        EXPECT_GT(wanted, 20 * other) << "bit " << i << " should be " << bits[i];
    }
    const std::size_t after = start + bits.size() * SAMPLES_PER_BIT;
    float loudest = 0;
    for (std::size_t i = after + 2; i < after + SAMPLES_PER_BIT; ++i)
        loudest = std::max(loudest, std::fabs(recording[i]));
    EXPECT_LT(loudest, 0.01F) << "sound after the last bit";
}

// ---- a PulseAudio server of the test's own -------------------------------

bool Executable(const char* path) { return access(path, X_OK) == 0; }

std::uintmax_t FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// The sanitizers' options for a program the test starts: it needs the slow
// unwinder for tests/lsan.supp to name ALSA's plugin, as this process does.
std::vector<std::string> ProgramEnvironment(std::vector<std::pair<std::string, std::string>> set = {})
{
    const char* lsan = std::getenv("LSAN_OPTIONS");
    set.emplace_back("LSAN_OPTIONS", std::string(lsan ? lsan : "") + (lsan ? ":" : "") + "fast_unwind_on_malloc=0");
    return EnvironmentWith(set);
}

class PulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"/usr/bin/pulseaudio", "/usr/bin/pactl", "/usr/bin/parec"})
            if (!Executable(tool))
                GTEST_SKIP() << "PulseAudio cannot start: " << tool << " is missing (packages pulseaudio, pulseaudio-utils)";
        dir_ = std::make_unique<TempFolder>("navtex-pulse");
        // The client in this process talks to our server only, and never
        // starts one of its own in the user's home.
        const std::string clientConf = In("client.conf");
        std::ofstream(clientConf) << "autospawn = no\n";
        setenv("PULSE_CLIENTCONFIG", clientConf.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + In("native")).c_str(), 1);
        // Its own locks too: tests on other servers run beside it, and each
        // opens a device of the same name.
        if (const char* locks = std::getenv("NAVTEX_LOCK_DIR"))
            locksBefore_ = locks;
        setenv("NAVTEX_LOCK_DIR", dir_->Path().c_str(), 1);

        // Its own runtime, state and home, so that as root too it neither
        // finds nor disturbs another server. Without shared memory: a
        // client stopped while it held a block made the server abort
        // (memblock.c, n_imported > 0), and the tests judge the station,
        // not the sound server.
        std::vector<std::pair<std::string, std::string>> own;
        for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "XDG_CONFIG_HOME"})
            own.emplace_back(name, dir_->Path().string());
        const std::string log = In("server.log");
        server_ = SpawnProcess({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                "--use-pid-file=no", "--system=no", "--realtime=no", "--high-priority=no",
                                "--disable-shm=yes", "--log-target=stderr", "-L",
                                "module-null-sink sink_name=navtex_test rate=48000 channels=1 format=float32le", "-L",
                                "module-native-protocol-unix socket=" + In("native") + " auth-anonymous=1"},
                               EnvironmentWith(own, {"DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"}), log, log);
        ASSERT_GT(server_, 0);
        bool exited = false;
        const bool ready = WaitUntil([&] {
            if (waitpid(server_, nullptr, WNOHANG) == server_) {
                exited = true;
                server_ = -1;
                return true;
            }
            return RunProcess("/usr/bin/pactl", {"info"}).status == 0;
        });
        if (exited || !ready)
            GTEST_SKIP() << "PulseAudio cannot start (" << (exited ? "it exited" : "no answer to pactl info")
                         << "); its log:\n"
                         << ReadFile(log);
        // The station's default input is what its output plays: the off-air
        // check hears its own sends.
        ASSERT_EQ(RunProcess("/usr/bin/pactl", {"set-default-source", "navtex_test.monitor"}).status, 0);
    }

    void TearDown() override
    {
        StopProcess(recorder_, SIGINT);
        StopProcess(server_, SIGTERM);
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_CLIENTCONFIG");
        if (locksBefore_)
            setenv("NAVTEX_LOCK_DIR", locksBefore_->c_str(), 1);
        else
            unsetenv("NAVTEX_LOCK_DIR");
        dir_.reset();
    }

    std::string In(const std::string& name) const { return *dir_ / name; }

    // Records the null sink's monitor into a file, from before the play.
    void StartRecording()
    {
        // A new file each time: the one before ends quiet, and read before
        // the new recorder has truncated it, it would pass for this one.
        recording_ = In("recording-" + std::to_string(++recordings_) + ".raw");
        recorder_ = SpawnProcess({"/usr/bin/parec", "--device=navtex_test.monitor", "--format=float32le",
                                  "--rate=48000", "--channels=1", "--latency-msec=100"},
                                 EnvironmentWith({}), recording_, In("parec.log"));
        // Until the monitor has been quiet for a fifth of a second: the end
        // of a send before may still be on its way through the server.
        ASSERT_TRUE(WaitUntil([&] {
            std::ifstream in(recording_, std::ios::binary);
            std::vector<float> samples(FileSize(recording_) / sizeof(float));
            in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
            const std::size_t quiet = RATE / 5;
            return samples.size() >= quiet &&
                   std::all_of(samples.end() - quiet, samples.end(), [](float x) { return std::fabs(x) < 0.01F; });
        })) << ReadFile(In("parec.log"));
    }

    // Stops once the monitor has gone on for a quarter of a second past the
    // play and has been quiet for a fifth of a second after a tone: the
    // server hands the monitor its samples in blocks, some way behind what
    // the player counts as played, so the end of the sound is in the file
    // however late it comes. A recording that never holds a tone is taken
    // as it is after the waiting bound.
    std::vector<float> StopRecording()
    {
        const auto atEnd = FileSize(recording_);
        std::ifstream in(recording_, std::ios::binary);
        bool tone = false;
        std::size_t quiet = 0;
        const bool ended = WaitUntil([&] {
            float x = 0;
            in.clear();
            while (in.read(reinterpret_cast<char*>(&x), sizeof x)) {
                tone |= std::fabs(x) > 0.2F;
                quiet = std::fabs(x) < 0.01F ? quiet + 1 : 0;
            }
            // A part of a sample read stays for the next look.
            in.clear();
            in.seekg(-static_cast<std::streamoff>(in.gcount()), std::ios::cur);
            return FileSize(recording_) > atEnd + RATE * sizeof(float) / 4 && tone && quiet >= RATE / 5;
        });
        EXPECT_TRUE(ended || !tone) << "the monitor never went quiet after the sound";
        StopProcess(recorder_, SIGINT);
        std::ifstream whole(recording_, std::ios::binary);
        std::vector<float> samples(FileSize(recording_) / sizeof(float));
        whole.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
        return samples;
    }

    // Whether the recording so far holds a tone.
    bool ToneRecorded() const
    {
        std::ifstream in(recording_, std::ios::binary);
        float x = 0;
        while (in.read(reinterpret_cast<char*>(&x), sizeof x))
            if (std::fabs(x) > 0.2F)
                return true;
        return false;
    }

    // navtex-send in the background, its journal in the test's folder.
    pid_t StartSend(const std::vector<std::string>& args)
    {
        std::vector<std::string> all{NAVTEX_SEND};
        all.insert(all.end(), args.begin(), args.end());
        return SpawnProcess(all, ProgramEnvironment({{"XDG_DATA_HOME", dir_->Path().string()}}), In("send.out"),
                            In("send.err"));
    }
    std::string SendErrors() const { return ReadFile(In("send.err")); }
    // What navtex-journal says of the sends, from the same journal.
    std::string Journal() const
    {
        return RunProcessWith(NAVTEX_JOURNAL, {}, {{"XDG_DATA_HOME", dir_->Path().string()}}).out;
    }

    std::unique_ptr<TempFolder> dir_;
    std::optional<std::string> locksBefore_;
    std::string recording_;
    int recordings_ = 0;
    pid_t server_ = -1;
    pid_t recorder_ = -1;
};

// ---- the player -----------------------------------------------------------

TEST_F(PulseTest, ListsTheServerAndRefusesAnUnknownName)
{
    const auto devices = ListOutputDevices();
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](const DeviceInfo& d) { return d.name == "pulse"; }))
        << DescribeOutputDevices(devices);
    try {
        DevicePlayer player("navtex no such card");
        ADD_FAILURE() << "found a card that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("« pulse »"), std::string::npos) << e.what();
    }
}

// The whole pattern on the sink, the PTT keyed before the first sample and
// released once the last has left, progress never ahead of the writes.
TEST_F(PulseTest, PlaysThePatternBetweenKeyAndRelease)
{
    std::vector<std::pair<bool, Clock::time_point>> changes; // outlives the PTT, whose destructor reports
    DevicePlayer player("pulse");
    ToneSource source(Pattern(60));
    Ptt ptt(ParsePttConfig("dummy"));
    ptt.onChange = [&](bool keyed) { changes.emplace_back(keyed, Clock::now()); };
    std::optional<bool> keyedAtFirst;
    source.onFirst = [&] { keyedAtFirst = ptt.ReadBack(); };
    Clock::time_point sourceEnd{};
    source.onEnd = [&] { sourceEnd = Clock::now(); };
    std::vector<double> progress;
    bool aheadOfWrites = false;

    StartRecording();
    const auto start = Clock::now();
    const PlayResult result = player.Play(source, &ptt, nullptr, [&](double seconds) {
        aheadOfWrites |= seconds * RATE > static_cast<double>(source.rendered);
        progress.push_back(seconds);
    });
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const auto recording = StopRecording();

    const double total = static_cast<double>(source.Total()) / RATE;
    // Paced by the device: no faster than the sound itself.
    EXPECT_GE(result.wallSeconds, total);
    EXPECT_LE(result.wallSeconds, wall);
    EXPECT_GT(result.cpuSeconds, 0);
    EXPECT_LT(result.cpuSeconds, result.wallSeconds);

    ASSERT_TRUE(keyedAtFirst.has_value());
    EXPECT_TRUE(*keyedAtFirst);
    ASSERT_FALSE(changes.empty());
    EXPECT_FALSE(changes.back().first);
    EXPECT_FALSE(ptt.IsKeyed());
    EXPECT_GE(changes.back().second - sourceEnd, PlayTiming{}.tail);

    ASSERT_FALSE(progress.empty());
    EXPECT_FALSE(aheadOfWrites);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.front(), 0);
    EXPECT_DOUBLE_EQ(progress.back(), static_cast<double>(result.samplesPlayed) / RATE);

    // A machine too busy to keep the device fed is said; only then may the
    // tones differ.
    if (result.gapInSource)
        return;
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.samplesPlayed, source.Total());
    ExpectTones(recording, source.Bits());
}

// A player held up for longer than the device holds: the device ran dry in
// the middle of the tones, the player says so and asks the source to end
// soon; the sound before the gap went out as it was.
TEST_F(PulseTest, APlayerHeldUpInTheTonesFindsTheGap)
{
    DevicePlayer player("pulse");
    ToneSource source(Pattern(300));
    // 1,5 s, three times what the device holds, once 1 s of tones is written.
    source.stallAt = RATE;
    source.stall = 1500ms;
    Ptt ptt(ParsePttConfig("dummy"));
    StartRecording();
    const PlayResult result = player.Play(source, &ptt);
    StopRecording();
    ASSERT_TRUE(result.gapInSource.has_value()) << "gaps: " << result.gaps;
    EXPECT_EQ(*result.gapInSource, static_cast<std::size_t>(RATE)) << "the gap falls after what was written";
    ASSERT_TRUE(source.cancelledAt.has_value()) << "the source was told to end";
    EXPECT_LT(source.Total(), 300 * SAMPLES_PER_BIT);
    EXPECT_FALSE(ptt.IsKeyed());
}

// A cancel from another thread: the source shortens itself, the player
// plays what it still gives, then releases. One asked before the play
// keys and plays nothing.
TEST_F(PulseTest, CancelEndsWhereTheSourceChoosesAndReleases)
{
    DevicePlayer player("pulse");
    {
        ToneSource early(Pattern(100));
        std::vector<bool> seen; // outlives the PTT, whose destructor reports
        Ptt ptt(ParsePttConfig("dummy"));
        ptt.onChange = [&](bool keyed) { seen.push_back(keyed); };
        navtex::SendControl cancelled;
        cancelled.RequestCancel();
        const PlayResult none = player.Play(early, &ptt, &cancelled);
        EXPECT_TRUE(none.cancelled);
        EXPECT_EQ(none.samplesPlayed, 0u);
        EXPECT_EQ(early.calls, 0);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 0) << "keyed for nothing";
    }

    ToneSource source(Pattern(200)); // 2 s, cut after about half a second
    Ptt ptt(ParsePttConfig("dummy"));
    std::mutex m;
    std::condition_variable halfSecond;
    bool reached = false;
    navtex::SendControl control;
    std::thread canceller([&] {
        std::unique_lock lock(m);
        halfSecond.wait_for(lock, 30s, [&] { return reached; });
        control.RequestCancel();
    });

    StartRecording();
    PlayResult result;
    try {
        result = player.Play(source, &ptt, &control, [&](double seconds) {
            if (seconds >= 0.5) {
                std::lock_guard lock(m);
                reached = true;
                halfSecond.notify_one();
            }
        });
    } catch (...) {
        {
            std::lock_guard lock(m);
            reached = true;
        }
        halfSecond.notify_one();
        canceller.join();
        throw;
    }
    canceller.join();
    const auto recording = StopRecording();

    EXPECT_TRUE(result.cancelled);
    ASSERT_TRUE(source.cancelledAt.has_value());
    EXPECT_GE(*source.cancelledAt, RATE / 2);
    EXPECT_LE(*source.cancelledAt, source.renderedAtCancel);
    EXPECT_EQ(result.samplesPlayed, source.Total());
    EXPECT_LT(source.Total(), 200 * SAMPLES_PER_BIT);
    EXPECT_FALSE(ptt.IsKeyed());
    EXPECT_FALSE(ptt.ReadBack());
    if (result.gapInSource)
        return;
    const std::vector<int> heard(source.Bits().begin(), source.Bits().begin() + source.Total() / SAMPLES_PER_BIT);
    ExpectTones(recording, heard);
}

// A fault from the source or from the progress callback passes through,
// the PTT is released, and the device plays again afterwards.
TEST_F(PulseTest, FaultReleasesAndLeavesTheDeviceUsable)
{
    DevicePlayer player("pulse");
    for (const bool inProgress : {false, true}) {
        SCOPED_TRACE(inProgress ? "progress throws" : "source throws");
        ToneSource faulty(Pattern(100));
        if (!inProgress)
            faulty.throwAtCall = 10;
        std::vector<bool> seen; // outlives the PTT, whose destructor reports
        Ptt ptt(ParsePttConfig("dummy"));
        ptt.onChange = [&](bool keyed) { seen.push_back(keyed); };
        int blocks = 0;
        EXPECT_THROW(player.Play(faulty, &ptt, nullptr,
                                 [&](double) {
                                     if (inProgress && ++blocks == 10)
                                         throw std::logic_error("display fault");
                                 }),
                     std::logic_error);
        EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
        EXPECT_FALSE(ptt.ReadBack());
    }
    ToneSource after(Pattern(10));
    EXPECT_EQ(player.Play(after, nullptr).samplesPlayed, after.Total());
}

// A PTT that cannot key stops the play before a single sample.
TEST_F(PulseTest, PttFailurePlaysNothing)
{
    DevicePlayer player("pulse");
    ToneSource source(Pattern(10));
    Ptt ptt(ParsePttConfig("dtr:/dev/null"));
    try {
        player.Play(source, &ptt);
        ADD_FAILURE() << "played without a PTT";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("DTR de /dev/null"), std::string::npos) << e.what();
    }
    EXPECT_EQ(source.calls, 0);
}

// ---- the station's output --------------------------------------------------

// The station's sound-card output: a whole emission, then one cancelled
// from another thread, as the window's "Annuler" does. What the null sink
// played is decoded here with the test's own filters and compared with the
// emission's bits.
TEST_F(PulseTest, StationOutputSendsTheEmissionAndCancels)
{
    const navtex::Emission emission = navtex::MakeEmission(navtex::Identity{}, "OK");
    const auto& bits = emission.bits;
    navtex::FskSettings settings; // 1000 Hz centre: 915 and 1085 Hz
    DeviceOutput output("pulse", settings, ParsePttConfig("dummy"));
    output.Prepare();
    EXPECT_NE(output.Name().find("carte son « pulse »"), std::string::npos) << output.Name();

    // Where the first bit begins: the rise makes the very first samples small.
    auto decode = [](const std::vector<float>& recording, std::size_t count) {
        std::size_t start = 0;
        while (start < recording.size() && std::fabs(recording[start]) < 0.05F)
            ++start;
        start -= std::min<std::size_t>(start, 20); // the rise reaches 0.05 within 20 samples at 48 kHz
        std::vector<int> heard;
        const std::size_t margin = SAMPLES_PER_BIT / 5;
        for (std::size_t i = 0; i < count && start + (i + 1) * SAMPLES_PER_BIT <= recording.size(); ++i) {
            const float* window = recording.data() + start + i * SAMPLES_PER_BIT + margin;
            const std::size_t n = SAMPLES_PER_BIT - 2 * margin;
            heard.push_back(Goertzel(window, n, ONE_HZ) > Goertzel(window, n, ZERO_HZ) ? 1 : 0);
        }
        return heard;
    };

    StartRecording();
    navtex::SendControl first;
    const navtex::TransmissionResult whole = output.Send(emission, first);
    const auto recording = StopRecording();
    if (whole.outcome == navtex::Outcome::LineDisturbed) {
        EXPECT_NE(whole.reason.find("la ligne a été perturbée"), std::string::npos) << whole.reason;
    } else {
        ASSERT_EQ(whole.outcome, navtex::Outcome::Completed) << whole.reason;
        EXPECT_EQ(whole.charactersSent, emission.Total());
        EXPECT_EQ(first.Sent(), emission.Total());
        EXPECT_EQ(decode(recording, bits.size()), std::vector<int>(bits.begin(), bits.end()));
    }

    // Cancelled once 10 characters are on the air: the character under way
    // ends, then the seven 1-bits of the closing character.
    std::atomic<bool> stop{false};
    navtex::SendControl second;
    std::thread canceller([&] {
        while (!stop && second.Sent() < 10)
            std::this_thread::sleep_for(5ms);
        second.RequestCancel();
    });
    StartRecording();
    const navtex::TransmissionResult cancelled = output.Send(emission, second);
    stop = true;
    canceller.join();
    const auto cut = StopRecording();
    if (cancelled.outcome == navtex::Outcome::LineDisturbed)
        return;
    ASSERT_EQ(cancelled.outcome, navtex::Outcome::Cancelled) << cancelled.reason;
    EXPECT_NE(cancelled.reason.find("Émission annulée après"), std::string::npos) << cancelled.reason;
    EXPECT_NE(cancelled.reason.find("0 caractère du texte sur 2"), std::string::npos) << cancelled.reason;
    const long sent = cancelled.charactersSent;
    EXPECT_GE(sent, 11);
    EXPECT_LT(sent, emission.Total());
    std::vector<int> expected(bits.begin(), bits.begin() + (sent - 1) * navtex::BITS_PER_CHARACTER);
    expected.insert(expected.end(), navtex::BITS_PER_CHARACTER, 1);
    EXPECT_EQ(decode(cut, expected.size()), expected);
}

// ---- navtex-send, as a script runs it ---------------------------------------

// The station hears its own send: navtex-send --monitor on the sink's
// monitor says "reçu conforme" and exits 0, and navtex-receive, listening to
// the same monitor, prints the message and ends at the NNNN line.
TEST_F(PulseTest, NavtexSendIsHeardAsSentByTheStationAndByNavtexReceive)
{
    const pid_t receiver = SpawnProcess({NAVTEX_RECEIVE, "--audio", "pulse"},
                                        ProgramEnvironment({{"PULSE_SOURCE", "navtex_test.monitor"}}),
                                        In("receive.out"), In("receive.err"));
    ASSERT_GT(receiver, 0);
    // Listening before the tones start.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(In("receive.err")).find("Ctrl-C pour arrêter") != std::string::npos; }))
        << ReadFile(In("receive.err"));
    const int status = WaitProcess(StartSend({"--audio", "pulse", "--monitor", "GALE 8 NW, VIS 2NM."}));
    const std::string err = SendErrors();
    int receiveStatus = -1;
    const bool ended = WaitUntil([&] {
        int s = 0;
        if (waitpid(receiver, &s, WNOHANG) != receiver)
            return false;
        receiveStatus = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        return true;
    });
    if (!ended) {
        pid_t stuck = receiver;
        StopProcess(stuck, SIGINT);
    }
    if (status == 1) {
        // A machine too busy to keep the device fed: said, and journaled so.
        EXPECT_NE(err.find("la ligne a été perturbée"), std::string::npos) << err;
        return;
    }
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("Contrôle à l'écoute : reçu conforme"), std::string::npos) << err;
    EXPECT_NE(Journal().find("écoute : Contrôle à l'écoute : reçu conforme"), std::string::npos) << Journal();
    EXPECT_TRUE(ended) << ReadFile(In("receive.err"));
    EXPECT_EQ(receiveStatus, 0) << ReadFile(In("receive.err"));
    EXPECT_EQ(ReadFile(In("receive.out")), "ZCZC YA00\nGALE 8 NW, VIS 2NM.\n\nNNNN\n") << ReadFile(In("receive.err"));
}

// The sound server's devices by their own names: the send goes to the
// sink named and the check listens to the source named, not to the
// server's defaults (here another sink, silent).
TEST_F(PulseTest, TheServersDevicesAreChosenByTheirNames)
{
    // The test's sink is "Null Output" to the server; the other one "Autre".
    ASSERT_EQ(RunProcess("/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=navtex_other", "rate=48000",
                                            "channels=1", "sink_properties=device.description=Autre"})
                  .status,
              0);
    ASSERT_EQ(RunProcess("/usr/bin/pactl", {"set-default-sink", "navtex_other"}).status, 0);
    ASSERT_EQ(RunProcess("/usr/bin/pactl", {"set-default-source", "navtex_other.monitor"}).status, 0);
    const ProcessResult listed = RunProcessWith(NAVTEX_SEND, {"--audio", "list"}, {});
    EXPECT_NE(listed.out.find("« Null Output » (serveur de son, 1 voies, 48000 Hz)"), std::string::npos)
        << listed.out;
    const ProcessResult inputs = RunProcessWith(NAVTEX_SEND, {"--monitor", "list"}, {});
    EXPECT_NE(inputs.out.find("serveur de son"), std::string::npos) << inputs.out;

    StartRecording();
    const int status =
        WaitProcess(StartSend({"--audio", "null output", "--monitor", "navtex_test.monitor", "GALE 8"}));
    const std::vector<float> samples = StopRecording();
    if (status == 1) {
        EXPECT_NE(SendErrors().find("la ligne a été perturbée"), std::string::npos) << SendErrors();
        return;
    }
    EXPECT_EQ(status, 0) << SendErrors();
    EXPECT_NE(SendErrors().find("reçu conforme"), std::string::npos) << SendErrors();
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](float x) { return std::fabs(x) > 0.2F; }))
        << "nothing reached the sink named";
}

// The sink muted for 1,5 s in the middle of the text: the player cannot see
// it, only the check can, and it names the characters lost.
TEST_F(PulseTest, AMutedSinkFailsTheOffAirCheck)
{
    StartRecording();
    const pid_t sender = StartSend({"--audio", "pulse", "--monitor", "GALE WARNING 8 NW, VIS 2NM, SEA ROUGH."});
    // By the sound recorded: 4,5 s of tones is past the phasing and ZCZC.
    std::size_t toneAt = 0;
    ASSERT_TRUE(WaitUntil([&] {
        if (!ToneRecorded())
            return false;
        toneAt = toneAt ? toneAt : FileSize(recording_);
        return true;
    }));
    const auto recorded = [&](double seconds) {
        return WaitUntil([&] { return FileSize(recording_) >= toneAt + static_cast<std::size_t>(seconds * RATE) * sizeof(float); });
    };
    ASSERT_TRUE(recorded(4.5));
    ASSERT_EQ(RunProcess("/usr/bin/pactl", {"set-sink-mute", "navtex_test", "1"}).status, 0);
    const bool muted = recorded(6.0);
    RunProcess("/usr/bin/pactl", {"set-sink-mute", "navtex_test", "0"});
    ASSERT_TRUE(muted);
    const int status = WaitProcess(sender);
    StopRecording();
    const std::string err = SendErrors();
    if (status == 1) {
        EXPECT_NE(err.find("la ligne a été perturbée"), std::string::npos) << err;
        return;
    }
    EXPECT_EQ(status, 4) << err;
    EXPECT_NE(err.find("Contrôle à l'écoute : "), std::string::npos) << err;
    EXPECT_NE(err.find(" perdus, le premier au caractère "), std::string::npos) << err;
    EXPECT_NE(err.find("Entendu :"), std::string::npos) << err;
}

// navtex-send stopped for 3 s in the middle of its tones: the device ran
// dry, the send ends as a disturbed line (status 1) and the journal says so.
TEST_F(PulseTest, ASendStoppedInItsTonesIsReportedDisturbed)
{
    StartRecording();
    const pid_t sender = StartSend({"--audio", "pulse", "--ptt", "dummy", "GALE WARNING 8 NW, VIS 2NM."});
    std::size_t toneAt = 0;
    ASSERT_TRUE(WaitUntil([&] {
        if (!ToneRecorded())
            return false;
        toneAt = FileSize(recording_);
        return true;
    }));
    ASSERT_TRUE(WaitUntil([&] { return FileSize(recording_) >= toneAt + RATE * sizeof(float); }));
    kill(sender, SIGSTOP);
    // The stop itself is what is tested: three times what the device holds.
    std::this_thread::sleep_for(3s);
    kill(sender, SIGCONT);
    const int status = WaitProcess(sender);
    const std::vector<float> samples = StopRecording();
    const std::string err = SendErrors();
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("la ligne a été perturbée au caractère"), std::string::npos) << err;
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << "the sound library's own lines reach the operator: " << err;
    // After the gap, the end: the rest of the character, the closing
    // character (seven B bits, the upper tone) and the fall.
    const auto loud = [](float x) { return std::fabs(x) > 0.2F; };
    const std::size_t last = static_cast<std::size_t>(std::find_if(samples.rbegin(), samples.rend(), loud).base() -
                                                      samples.begin());
    std::size_t quiet = 0;
    std::size_t afterGap = 0;
    for (std::size_t i = 0; i < last; ++i) {
        quiet = loud(samples[i]) ? 0 : quiet + 1;
        if (quiet > RATE)
            afterGap = i + 1;
    }
    ASSERT_GT(afterGap, 0u) << "the stop left no gap in the recording";
    const std::size_t toneAfter = last - afterGap;
    EXPECT_GE(toneAfter, static_cast<std::size_t>(0.07 * RATE)) << "nothing played after the gap";
    const auto power = [&](std::size_t from, std::size_t n, double hz) {
        const double k = 2 * std::cos(2 * std::numbers::pi * hz / RATE);
        double s1 = 0, s2 = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            const double s0 = samples[i] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    };
    if (toneAfter >= static_cast<std::size_t>(0.07 * RATE)) {
        const std::size_t n = static_cast<std::size_t>(0.05 * RATE);
        const std::size_t from = last - n - static_cast<std::size_t>(0.008 * RATE); // before the fall's ramp
        EXPECT_GT(power(from, n, 1085), 10 * power(from, n, 915)) << "the closing character is the upper tone";
    }
    EXPECT_NE(err.find("Le message doit être émis de nouveau"), std::string::npos) << err;
    const std::string journal = Journal();
    EXPECT_NE(journal.find("ligne perturbée"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("terminée"), std::string::npos) << journal;
}

// Ctrl-C cancels as "Annuler" does: status 1 with the reason, and the
// closing character ends what was played.
TEST_F(PulseTest, NavtexSendCtrlCCancels)
{
    StartRecording();
    const pid_t sender = StartSend({"--audio", "pulse", "--ptt", "dummy", "GALE 8"});
    ASSERT_TRUE(WaitUntil([&] { return ToneRecorded(); }));
    kill(sender, SIGINT);
    const int status = WaitProcess(sender);
    const auto recording = StopRecording();
    const std::string err = SendErrors();
    EXPECT_EQ(status, 1) << err;
    if (err.find("la ligne a été perturbée") != std::string::npos)
        return;
    EXPECT_NE(err.find("Émission annulée après"), std::string::npos) << err;
    EXPECT_NE(err.find("Le caractère de fin a été envoyé"), std::string::npos) << err;
    // What was played ends with the seven 1-bits of the closing character:
    // its last 70 ms on the higher tone, then silence.
    std::size_t last = recording.size();
    while (last > 0 && std::fabs(recording[last - 1]) < 0.05F)
        --last;
    ASSERT_GT(last, 7 * SAMPLES_PER_BIT);
    const std::size_t n = 5 * SAMPLES_PER_BIT;
    const float* closing = recording.data() + last - SAMPLES_PER_BIT - n;
    EXPECT_GT(Goertzel(closing, n, ONE_HZ), 20 * Goertzel(closing, n, ZERO_HZ));
}

// A PTT that cannot be keyed stops the send before any sound: nothing went
// out, and the reason says so rather than counting characters.
TEST_F(PulseTest, APttThatCannotBeKeyedSendsNothing)
{
    const int status = WaitProcess(StartSend({"--audio", "pulse", "--ptt", "dtr:/dev/null", "GALE 8"}));
    const std::string err = SendErrors();
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("Rien n'a été émis : "), std::string::npos) << err;
    EXPECT_NE(err.find("DTR de /dev/null"), std::string::npos) << err;
    EXPECT_EQ(err.find("caractères sur"), std::string::npos) << err;
}

// navtex-send killed in the middle of its tones: the journal keeps it as
// interrupted, with a count of what had gone out, not nothing.
TEST_F(PulseTest, AKilledSendLeavesATrueCount)
{
    StartRecording();
    const pid_t sender = StartSend({"--audio", "pulse", "GALE WARNING 8 NW, VIS 2NM."});
    // Three seconds of tones recorded, then the count had time to be written.
    std::size_t toneAt = 0;
    ASSERT_TRUE(WaitUntil([&] {
        if (!ToneRecorded())
            return false;
        toneAt = FileSize(recording_);
        return true;
    }));
    ASSERT_TRUE(WaitUntil([&] { return FileSize(recording_) >= toneAt + 3 * RATE * sizeof(float); }));
    kill(sender, SIGKILL);
    WaitProcess(sender);
    StopRecording();
    const std::string journal = Journal();
    const std::size_t at = journal.find("YA00  interrompue, ");
    ASSERT_NE(at, std::string::npos) << journal;
    const long sent = std::stol(journal.substr(at + std::string("YA00  interrompue, ").size()));
    // About 40 characters in 3 s; at least one second's worth was written.
    EXPECT_GE(sent, 14) << journal;
}

// A live broadcaster keys a message "at once" only when it ends before the
// next 10-minute slot, another station's. With less than 2 minutes of this
// one left, the next one is waited for; the letter returned is one whose
// own slot is two hours away.
char LetterWithRoomToSendNow()
{
    using namespace std::chrono;
    const auto unixNow = [] { return duration_cast<seconds>(system_clock::now().time_since_epoch()).count(); };
    if (unixNow() % 600 > 480)
        std::this_thread::sleep_for(seconds(600 - unixNow() % 600 + 1));
    return static_cast<char>('A' + ((unixNow() % 14400) / 600 + 12) % 24);
}

// The broadcaster as systemd runs it: it says it is ready and alive on the
// notification socket, sends a VITAL message at once, and SIGTERM ends the
// send under way cleanly (its character, then the closing character), as
// "Annuler" does, with the journal saying so.
TEST_F(PulseTest, TheBroadcasterStopsCleanlyOnSigterm)
{
    const char letter = LetterWithRoomToSendNow();
    const std::vector<std::pair<std::string, std::string>> station{{"NAVTEX_STATION_FILE", In("station.sqlite")}};
    ASSERT_EQ(RunProcessWith(NAVTEX_BROADCAST, {"station", std::string(1, letter)}, station).status, 0);
    ASSERT_EQ(RunProcessWith(NAVTEX_BROADCAST, {"add", "--priority", "vital", "MAYDAY RELAY POSITION 47N 003W"},
                             station)
                  .status,
              0);
    // systemd's notification socket, the test's own.
    const std::string socketPath = In("notify");
    const int listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string notified;
    const auto receive = [&] {
        char datagram[512];
        for (ssize_t n; (n = recv(listener, datagram, sizeof datagram, 0)) > 0;)
            notified += std::string(datagram, static_cast<std::size_t>(n)) + "\n";
    };

    StartRecording();
    auto environment = ProgramEnvironment({{"NAVTEX_STATION_FILE", In("station.sqlite")},
                                           {"NOTIFY_SOCKET", socketPath},
                                           {"WATCHDOG_USEC", "1000000"}});
    Spawned broadcaster({NAVTEX_BROADCAST, "run", "--audio", "pulse", "--ptt", "dummy"}, environment, In("run.out"),
                        In("run.err"));
    ASSERT_GT(broadcaster.Pid(), 0);
    ASSERT_TRUE(WaitUntil([&] {
        receive();
        return notified.find("READY=1") != std::string::npos;
    })) << ReadFile(In("run.err"));
    ASSERT_TRUE(WaitUntil([&] { return ToneRecorded(); })) << ReadFile(In("run.out")) << ReadFile(In("run.err"));
    // Alive while it sends: the watchdog hears from it.
    EXPECT_TRUE(WaitUntil([&] {
        receive();
        return notified.find("WATCHDOG=1") != std::string::npos;
    }));
    const int status = broadcaster.Stop(SIGTERM);
    receive();
    close(listener);
    StopRecording();
    EXPECT_EQ(status, 0) << ReadFile(In("run.err"));
    EXPECT_NE(notified.find("STOPPING=1"), std::string::npos) << notified;
    const std::string journal =
        RunProcessWith(NAVTEX_JOURNAL, {}, {{"NAVTEX_STATION_FILE", In("station.sqlite")}}).out;
    // Stopped at the end of a character, the closing one sent; or, on a
    // machine too busy, said disturbed: never left as running or interrupted.
    const std::string vital = std::string(1, letter) + "A00";
    EXPECT_TRUE(journal.find(vital + "  annulée") != std::string::npos ||
                journal.find(vital + "  ligne perturbée") != std::string::npos)
        << journal;
    EXPECT_NE(journal.find("Le caractère de fin a été envoyé"), std::string::npos) << journal;
}

// Every name of one output locks the same output: the system's default,
// ALSA's « default » and « pulse », the sink by its description and by its
// server name; another sink is another output.
TEST_F(PulseTest, OneLockForEachPhysicalOutput)
{
    ASSERT_EQ(RunProcess("/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=navtex_other", "rate=48000",
                                            "channels=1", "sink_properties=device.description=Autre"})
                  .status,
              0);
    const navtex::FskSettings settings;
    const auto key = [&](const std::string& name) { return DeviceOutput(name, settings, {}).LockKey(); };
    const std::string same = key("");
    EXPECT_EQ(same, "audio-serveur-navtex_test");
    for (const char* name : {"default", "pulse", "Null Output", "navtex_test"})
        EXPECT_EQ(key(name), same) << name;
    EXPECT_EQ(key("Autre"), "audio-serveur-navtex_other");
    // Cards by their ALSA names, whatever the server does.
    EXPECT_EQ(PhysicalOutput("", "HDA Intel PCH: ALC892 Analog (hw:0,0)"), "carte-0");
    EXPECT_EQ(PhysicalOutput("", "plughw:CARD=1,DEV=0"), "carte-1");
    EXPECT_EQ(PhysicalOutput("", "hw:12,3"), "carte-12");
}

// Writes float samples as a WAV file navtex-receive reads.
void WriteWav(const std::string& path, const std::vector<float>& samples)
{
    std::ofstream out(path, std::ios::binary);
    const auto word = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    out.write("RIFF", 4);
    word(36 + data, 4);
    out.write("WAVEfmt ", 8);
    word(16, 4);
    word(3, 2); // IEEE float
    word(1, 2);
    word(RATE, 4);
    word(RATE * 4, 4);
    word(4, 2);
    word(32, 2);
    out.write("data", 4);
    word(data, 4);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(data));
}

// Another station is on the frequency when a VITAL message comes: the
// broadcaster, listening, waits for that station's NNNN and a clear
// frequency, then keys. What the sink carried prints both messages whole,
// one after the other: nothing went on the air over the other station.
TEST_F(PulseTest, AVitalWaitsForAnotherStationOnTheFrequency)
{
    using namespace std::chrono;
    const char letter = LetterWithRoomToSendNow();
    const std::vector<std::pair<std::string, std::string>> station{{"NAVTEX_STATION_FILE", In("station.sqlite")}};
    ASSERT_EQ(RunProcessWith(NAVTEX_BROADCAST, {"station", std::string(1, letter)}, station).status, 0);
    Spawned broadcaster({NAVTEX_BROADCAST, "run", "--audio", "pulse", "--monitor", "navtex_test.monitor"},
                        ProgramEnvironment(station), In("run.out"), In("run.err"));
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(In("run.out")).find("Diffusion sur") != std::string::npos; }))
        << ReadFile(In("run.err"));

    StartRecording();
    // The other station: its own transmitter (its own locks) on the same
    // frequency, 10 s of phasing and its text.
    const std::string otherText = "NAVIGATIONAL WARNING 42, WRECK IN POSITION 47-30N 003-10W";
    std::filesystem::create_directory(In("other"));
    Spawned other({NAVTEX_SEND, "--audio", "pulse", "--phasing", "10", "--id", "XA05", otherText},
                  ProgramEnvironment({{"XDG_DATA_HOME", In("other")}, {"NAVTEX_LOCK_DIR", In("other")}}),
                  In("other.out"), In("other.err"));
    ASSERT_TRUE(WaitUntil([&] { return ToneRecorded(); })) << ReadFile(In("other.err"));
    std::this_thread::sleep_for(seconds(4));
    ASSERT_EQ(RunProcessWith(NAVTEX_BROADCAST, {"add", "--priority", "vital", "MAYDAY RELAY POSITION 47N 003W"},
                             station)
                  .status,
              0);
    const int otherStatus = other.Wait();
    const auto journal = [&] {
        return RunProcessWith(NAVTEX_JOURNAL, {}, {{"NAVTEX_STATION_FILE", In("station.sqlite")}}).out;
    };
    const std::string vital = std::string(1, letter) + "A00";
    ASSERT_TRUE(WaitUntil([&] {
        const std::string j = journal();
        return j.find(vital + "  terminée") != std::string::npos || j.find(vital + "  ligne perturbée") != std::string::npos;
    }, minutes(3))) << journal() << ReadFile(In("run.out")) << ReadFile(In("run.err"));
    EXPECT_EQ(broadcaster.Stop(SIGTERM), 0);
    const std::vector<float> samples = StopRecording();
    const std::string said = ReadFile(In("run.out"));
    if (otherStatus == 1 || journal().find(vital + "  ligne perturbée") != std::string::npos) {
        // A machine too busy to feed a device: said so, and nothing proven.
        return;
    }
    ASSERT_EQ(otherStatus, 0) << ReadFile(In("other.err"));
    EXPECT_NE(said.find("un autre signal NAVTEX est sur la fréquence"), std::string::npos) << said;
    // Between the other station's fall and the VITAL's first tone, the
    // frequency was left quiet for the time the broadcaster waits for it.
    const auto loud = [](float x) { return std::fabs(x) > 0.2F; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    std::size_t longest = 0;
    std::size_t quiet = 0;
    for (auto it = first; it < last; ++it) {
        quiet = std::fabs(*it) < 0.01F ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    const double gap = static_cast<double>(longest) / RATE;
    EXPECT_GE(gap, 4.0) << "the VITAL keyed " << gap << " s after the other station's end";
    WriteWav(In("air.wav"), samples);
    const ProcessResult heard = RunProcess(NAVTEX_RECEIVE, {"--wav", In("air.wav")});
    EXPECT_EQ(heard.out, "ZCZC XA05\n" + otherText + "\n\nNNNN\n\nZCZC " + vital +
                             "\nMAYDAY RELAY POSITION 47N 003W\n\nNNNN\n")
        << heard.err << said;
}

// A message cancelled while it is on the air: the send under way goes to
// its NNNN, and cancel says so; with --now it stops at once, the closing
// character sent, and cancel says where.
TEST_F(PulseTest, ACancelDuringASendSaysWhatBecomesOfIt)
{
    using namespace std::chrono;
    const char letter = LetterWithRoomToSendNow();
    const std::vector<std::pair<std::string, std::string>> station{{"NAVTEX_STATION_FILE", In("station.sqlite")}};
    const auto broadcast = [&](const std::vector<std::string>& args) {
        return RunProcessWith(NAVTEX_BROADCAST, args, station);
    };
    ASSERT_EQ(broadcast({"station", std::string(1, letter)}).status, 0);
    Spawned broadcaster({NAVTEX_BROADCAST, "run", "--audio", "pulse"}, ProgramEnvironment(station), In("run.out"),
                        In("run.err"));
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(In("run.out")).find("Diffusion sur") != std::string::npos; }))
        << ReadFile(In("run.err"));
    const auto journal = [&] { return RunProcessWith(NAVTEX_JOURNAL, {}, station).out; };
    const std::string vital = std::string(1, letter) + "A00";
    ASSERT_EQ(broadcast({"add", "--priority", "vital", "MAYDAY RELAY POSITION 47N 003W"}).status, 0);
    ASSERT_TRUE(WaitUntil([&] { return journal().find(vital + "  en cours") != std::string::npos; })) << journal();
    const ProcessResult cancelled = broadcast({"cancel", vital});
    EXPECT_EQ(cancelled.status, 0) << cancelled.err;
    EXPECT_NE(cancelled.out.find("se poursuit jusqu'à son NNNN ; il ne repartira plus ensuite"), std::string::npos)
        << cancelled.out;
    ASSERT_TRUE(WaitUntil([&] { return journal().find(vital + "  en cours") == std::string::npos; }, minutes(1)));
    const std::string afterFirst = journal();
    if (afterFirst.find(vital + "  ligne perturbée") != std::string::npos)
        return; // a machine too busy to feed the device: said, nothing proven
    EXPECT_NE(afterFirst.find(vital + "  terminée"), std::string::npos) << afterFirst;

    const std::string important = std::string(1, letter) + "A01";
    ASSERT_EQ(broadcast({"add", "--priority", "important", "DRIFTING CONTAINER POSITION 47-30N 003-10W, "
                                                           "DANGEROUS TO NAVIGATION"})
                  .status,
              0);
    ASSERT_TRUE(WaitUntil([&] { return journal().find(important + "  en cours") != std::string::npos; })) << journal();
    const ProcessResult now = broadcast({"cancel", "--now", important});
    EXPECT_EQ(now.status, 0) << now.err;
    EXPECT_NE(now.out.find("Son émission en cours est arrêtée : annulée"), std::string::npos) << now.out;
    EXPECT_EQ(broadcaster.Stop(SIGTERM), 0) << ReadFile(In("run.err"));
    const std::string after = journal();
    EXPECT_NE(after.find(important + "  annulée"), std::string::npos) << after;
    EXPECT_NE(after.find("Le caractère de fin a été envoyé"), std::string::npos) << after;
}

// The player's share of a processor, for docs/bench.md: run with
// --gtest_also_run_disabled_tests.
TEST_F(PulseTest, DISABLED_CpuOfATenSecondPlay)
{
    DevicePlayer player("pulse");
    ToneSource source(Pattern(1000));
    Ptt ptt(ParsePttConfig("dummy"));
    const PlayResult result = player.Play(source, &ptt);
    std::printf("%.2f s played, %.3f s of processor in %.2f s: %.2f %% of one core, %ld gaps, latency %.0f ms, "
                "real-time %s\n",
                static_cast<double>(result.samplesPlayed) / RATE, result.cpuSeconds, result.wallSeconds,
                result.CpuPercent(), result.gaps, result.outputLatency * 1000, result.realTime ? "yes" : "no");
}

} // namespace

// ---- navtex-receive listening live ------------------------------------------

// An emission as a player pulls it, for the tests that listen to it.
class EmissionSource : public SampleSource {
public:
    explicit EmissionSource(const navtex::Emission& emission) : modulator_(navtex::FskSettings{}, emission.bits) {}
    int SampleRate() const override { return RATE; }
    std::size_t Render(float* out, std::size_t max) override { return modulator_.Render(out, max); }

private:
    navtex::FskModulator modulator_;
};

// navtex-receive --audio on the sink's monitor, with the tests' own
// settings in its environment, while navtex-send plays `text`: its exit
// status, standard output and standard error, or nothing when the send
// itself was disturbed by a busy machine (said so, as the send's tests
// check).
struct LiveReception {
    int status = -1;
    std::string out;
    std::string err;
};

// The message as navtex-receive prints it.
std::string Framed(const std::string& text)
{
    return "ZCZC YA00\n" + text + "\n\nNNNN\n";
}

// Long enough that the decoding is held up, once its header is printed,
// while the text is still on the air.
const char* const LONG_TEXT = "CAUTION: WRECK IN 49-12N 002-34W, DANGEROUS TO SHIPPING.";

// The loss line that a busy machine may also bring, the device not read in time.
constexpr const char* DEVICE_LOSS = "l'entrée n'a pas été lue à temps";
constexpr const char* LOSS = "navtex-receive : des échantillons ont été perdus à l'entrée son (";

class LiveReceiveTest : public PulseTest {
protected:
    std::optional<LiveReception> Receive(const std::string& text, std::vector<std::pair<std::string, std::string>> env)
    {
        env.emplace_back("PULSE_SOURCE", "navtex_test.monitor");
        Spawned receiver({NAVTEX_RECEIVE, "--audio", "pulse"}, ProgramEnvironment(env), In("receive.out"),
                         In("receive.err"));
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(In("receive.err")).find("Ctrl-C") != std::string::npos; }))
            << ReadFile(In("receive.err"));
        const int sent = WaitProcess(StartSend({"--audio", "pulse", text}));
        if (sent == 1 && SendErrors().find("la ligne a été perturbée") != std::string::npos)
            return std::nullopt;
        EXPECT_EQ(sent, 0) << SendErrors();
        // The end of the message, heard, ends the listening; the bound only
        // keeps a broken run from hanging.
        int status = -1;
        const bool ended = WaitUntil([&] {
            int s = 0;
            if (waitpid(receiver.Pid(), &s, WNOHANG) != receiver.Pid())
                return false;
            status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
            return true;
        });
        if (!ended)
            receiver.Stop(SIGINT);
        else
            receiver.Wait();
        EXPECT_TRUE(ended) << ReadFile(In("receive.err"));
        return LiveReception{status, ReadFile(In("receive.out")), ReadFile(In("receive.err"))};
    }
};

// A decoding held up for seconds in the middle of the message, as a busy
// machine holds it up, loses nothing: the input is read meanwhile.
TEST_F(LiveReceiveTest, ADecodingHeldUpStillPrintsTheMessageExactly)
{
    const auto heard = Receive(LONG_TEXT, {{"NAVTEX_TEST_HOLD_DECODING_SECONDS", "4"}});
    if (!heard)
        return;
    EXPECT_EQ(heard->status, 0) << heard->err;
    if (heard->err.find(DEVICE_LOSS) != std::string::npos) {
        // The machine was too busy to read the device itself: said, and
        // nothing printed wrong.
        EXPECT_EQ(navtex::TallyPrinted(heard->out, Framed(LONG_TEXT)).wrong, 0) << heard->out;
        return;
    }
    EXPECT_EQ(heard->out, Framed(LONG_TEXT)) << heard->err;
    EXPECT_EQ(heard->err.find(LOSS), std::string::npos) << heard->err;
}

// Held up longer than its input's buffer holds, the decoding loses sound:
// said in French with how much, and what it took prints as '*', never as
// another character, none left out.
TEST_F(LiveReceiveTest, SoundLostIsSaidAndPrintsStars)
{
    const auto heard = Receive(LONG_TEXT, {{"NAVTEX_TEST_HOLD_DECODING_SECONDS", "3"},
                                           {"NAVTEX_TEST_INPUT_BUFFER_SECONDS", "0.5"}});
    if (!heard)
        return;
    EXPECT_EQ(heard->status, 0) << heard->err;
    EXPECT_NE(heard->err.find(LOSS), std::string::npos) << heard->err;
    const navtex::PrintedTally tally = navtex::TallyPrinted(heard->out, Framed(LONG_TEXT));
    EXPECT_EQ(tally.wrong, 0) << heard->out;
    EXPECT_GT(tally.marked, 0) << heard->out;
    // Unless a busy machine also lost sound at the device, of a length
    // then only estimated: some two and a half seconds, counted, and a
    // star for each character they took.
    if (heard->err.find(DEVICE_LOSS) == std::string::npos) {
        EXPECT_NE(heard->err.find(" s ; le décodage avait trop de retard) : les caractères de ce moment "
                                  "s'impriment « * »."),
                  std::string::npos)
            << heard->err;
        EXPECT_EQ(tally.missing, 0) << heard->out;
    }
    // The message goes on after the gap, to its end.
    EXPECT_EQ(heard->out.substr(heard->out.size() - 6), "\nNNNN\n") << heard->out;
}

// How long sound takes from the sink to a recorder's sink on the monitor,
// for a few input latencies; then where each character of navtex-receive
// --audio's standard output comes, against the moment its second copy
// ended on the sink, for the figures in docs/receiver.md. Prints them,
// checks nothing of time.
TEST_F(PulseTest, DISABLED_DelayOfLivePrinting)
{
    const std::string text = "CAUTION: NAVIGATIONAL WARNING 123, WRECK IN 49-12N 002-34W, DANGEROUS TO SHIPPING. "
                             "AVOID BY 1NM. VESSELS KEEP CLEAR OF THE AREA.";
    const navtex::Emission emission = navtex::MakeEmission(navtex::Identity{}, text);
    // When the sink played a moment of the emission: the first progress
    // past it, less what it had gone past.
    using Heard = std::vector<std::pair<Clock::time_point, double>>;
    const auto playedAt = [](const Heard& heard, double seconds) {
        for (const auto& [at, s] : heard)
            if (s >= seconds)
                return at - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s - seconds));
        return heard.back().first;
    };
    for (const int latencyMs : {10, 0, 10, 0, 200}) {
        RecordSettings settings;
        settings.latency = std::chrono::milliseconds(latencyMs);
        DeviceRecorder recorder("navtex_test.monitor", settings);
        // Each block's arrival and the samples before it; where the tone began.
        std::vector<std::pair<Clock::time_point, std::size_t>> blocks;
        std::size_t samples = 0;
        std::optional<std::size_t> toneStart;
        std::thread listening([&] {
            recorder.Record([&](const float* x, std::size_t n) {
                for (std::size_t i = 0; i < n && !toneStart; ++i)
                    if (std::fabs(x[i]) > 0.2F)
                        toneStart = samples + i;
                samples += n;
                blocks.emplace_back(Clock::now(), samples);
                return true;
            });
        });
        std::this_thread::sleep_for(500ms);
        Heard heard;
        DevicePlayer player("pulse");
        const navtex::Emission shortOne = navtex::MakeEmission(navtex::Identity{}, "OK");
        EmissionSource source(shortOne);
        player.Play(source, nullptr, nullptr, [&](double seconds) { heard.emplace_back(Clock::now(), seconds); });
        recorder.RequestStop();
        listening.join();
        ASSERT_TRUE(toneStart);
        // Two seconds into the emission, well past the device's own buffer.
        const std::size_t wanted = *toneStart + 2 * RATE;
        const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.second > wanted; });
        ASSERT_NE(block, blocks.end());
        std::printf("latency asked %d ms (0: the recorder's own choice), given %.1f ms, reader real-time %s: sound "
                    "reaches the recorder's sink %.1f ms after the sink played it\n",
                    latencyMs, recorder.InputLatency() * 1000, recorder.ReaderRealTime() ? "yes" : "no",
                    std::chrono::duration<double, std::milli>(block->first - playedAt(heard, 2.0)).count());
    }
    std::vector<double> delays;
    for (int run = 0; run < 3; ++run) {
        const std::string out = In("live-" + std::to_string(run) + ".out");
        const std::string err = In("live-" + std::to_string(run) + ".err");
        Spawned receiver({NAVTEX_RECEIVE, "--audio", "pulse"},
                         ProgramEnvironment({{"PULSE_SOURCE", "navtex_test.monitor"}}), out, err);
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(err).find("Ctrl-C") != std::string::npos; }));
        // The moment each byte of standard output came, looked for every millisecond.
        std::vector<Clock::time_point> printedAt;
        std::atomic<bool> done{false};
        std::thread watch([&] {
            while (!done) {
                const std::size_t size = FileSize(out);
                while (printedAt.size() < size)
                    printedAt.push_back(Clock::now());
                std::this_thread::sleep_for(1ms);
            }
        });
        Heard heard;
        DevicePlayer player("pulse");
        EmissionSource source(emission);
        player.Play(source, nullptr, nullptr, [&](double seconds) { heard.emplace_back(Clock::now(), seconds); });
        const int status = receiver.Wait();
        std::this_thread::sleep_for(20ms);
        done = true;
        watch.join();
        const std::string printed = ReadFile(out);
        EXPECT_EQ(status, 0) << ReadFile(err);
        const std::size_t header = printed.find('\n') + 1;
        ASSERT_EQ(printed.substr(header, text.size()), text) << printed << ReadFile(err);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const double end = static_cast<double>(emission.textDone[i]) * navtex::BITS_PER_CHARACTER / navtex::NAVTEX_BAUD;
            delays.push_back(std::chrono::duration<double>(printedAt[header + i] - playedAt(heard, end)).count());
        }
        std::vector<double> all = delays;
        std::sort(all.begin(), all.end());
        std::printf("after run %d, %zu characters: delay from the second copy to standard output: median %.3f s, "
                    "least %.3f s, most %.3f s\n",
                    run + 1, all.size(), all[all.size() / 2], all.front(), all.back());
        std::fflush(stdout);
    }
}
