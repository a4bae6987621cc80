// The PTT through Hamlib (its dummy rig; a serial line only where none
// exists) and the sound output through PortAudio, played for real into a
// PulseAudio server the tests start themselves, with a null sink whose
// monitor is recorded and decoded back. No real device is touched.
//
// Timing is only ever checked as a lower bound (the device's clock paces
// the play), never as an upper one, so a loaded machine cannot fail them.
#include "DeviceOutput.h"
#include "Emission.h"
#include "FonctionsC.h"
#include "Ptt.h"
#include "RunProcess.h"
#include "SoundDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// ---- the PTT form -------------------------------------------------------

TEST(PttConfigTest, ReadsEveryForm)
{
    const struct {
        const char* text;
        PttConfig expected;
    } cases[] = {
        {"none", {}},
        {"NONE", {}},
        {"dummy", {PttKind::Dummy, 1, "", 0}},
        {"rts:/dev/ttyUSB0", {PttKind::Rts, 0, "/dev/ttyUSB0", 0}},
        {"DTR:/dev/ttyS1", {PttKind::Dtr, 0, "/dev/ttyS1", 0}},
        {"cat:3073:/dev/ttyUSB0", {PttKind::Cat, 3073, "/dev/ttyUSB0", 0}},
        {"cat:3073:/dev/ttyUSB0:19200", {PttKind::Cat, 3073, "/dev/ttyUSB0", 19200}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsePttConfig(c.text), c.expected) << c.text;
}

TEST(PttConfigTest, RefusesWithTheReasonAndTheFormsAccepted)
{
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "forme inconnue"},
        {"vox", "forme inconnue"},
        {"usb:/dev/ttyUSB0", "forme inconnue « usb »"},
        {"rts:", "le périphérique série manque"},
        {"dtr:", "le périphérique série manque"},
        {"cat:", "le modèle Hamlib doit être un numéro"},
        {"cat:ic7300:/dev/ttyUSB0", "le modèle Hamlib doit être un numéro"},
        {"cat:0:/dev/ttyUSB0", "le modèle Hamlib doit être un numéro"},
        {"cat:-5:/dev/ttyUSB0", "le modèle Hamlib doit être un numéro"},
        {"cat:99999999999:/dev/ttyUSB0", "le modèle Hamlib doit être un numéro"},
        {"cat:3073", "le périphérique série manque"},
        {"cat:3073:", "le périphérique série manque"},
        {"cat:3073::9600", "le périphérique série manque"},
        {"cat:3073:/dev/ttyUSB0:vite", "la vitesse doit être un nombre de bauds"},
        {"cat:3073:/dev/ttyUSB0:0", "la vitesse doit être un nombre de bauds"},
    };
    for (const auto& c : cases) {
        try {
            ParsePttConfig(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(std::string("« ") + c.text + " »"), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            EXPECT_NE(message.find("Formes admises"), std::string::npos) << message;
            EXPECT_NE(message.find("cat:MODÈLE:PÉRIPHÉRIQUE[:VITESSE]"), std::string::npos) << message;
        }
    }
}

// ---- the PTT itself -----------------------------------------------------

TEST(PttTest, DummyRigReportsWhatWasSet)
{
    Ptt ptt(ParsePttConfig("dummy"));
    ptt.Open();
    EXPECT_FALSE(ptt.ReadBack());
    ptt.Key();
    EXPECT_TRUE(ptt.IsKeyed());
    EXPECT_TRUE(ptt.ReadBack());
    ptt.Release();
    EXPECT_FALSE(ptt.IsKeyed());
    EXPECT_FALSE(ptt.ReadBack());
}

TEST(PttTest, NoneKeysNothingButKeepsTheState)
{
    Ptt ptt(ParsePttConfig("none"));
    ptt.Key();
    EXPECT_TRUE(ptt.IsKeyed());
    ptt.Release();
    EXPECT_FALSE(ptt.IsKeyed());
}

// The last change seen is read back from the rig by the destructor's release.
TEST(PttTest, DestructionReleasesAfterAnExceptionWhileKeyed)
{
    std::vector<bool> seen;
    try {
        Ptt ptt(ParsePttConfig("dummy"));
        ptt.onChange = [&](bool keyed) { seen.push_back(keyed); };
        ptt.Key();
        throw std::runtime_error("fault while on the air");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

TEST(PttTest, OpenFailuresNameTheCauseAndWhatToCheck)
{
    const struct {
        const char* config;
        std::vector<std::string> expected;
    } cases[] = {
        {"rts:/dev/ttyNAVTEX_ABSENT",
         {"RTS de /dev/ttyNAVTEX_ABSENT", "« /dev/ttyNAVTEX_ABSENT » n'existe pas", "câble", "IO error"}},
        {"dtr:/dev/null", {"DTR de /dev/null", "« /dev/null » est bien un port série"}},
        {"cat:999999:/dev/ttyUSB0", {"Modèle Hamlib inconnu : 999999", "rigctl -l"}},
    };
    for (const auto& c : cases) {
        Ptt ptt(ParsePttConfig(c.config));
        try {
            ptt.Open();
            ADD_FAILURE() << "opened " << c.config;
        } catch (const std::runtime_error& e) {
            for (const std::string& piece : c.expected)
                EXPECT_NE(std::string(e.what()).find(piece), std::string::npos) << e.what();
        }
        EXPECT_FALSE(ptt.IsKeyed());
    }
}

// ---- choosing an output -------------------------------------------------

std::vector<DeviceInfo> SomeDevices()
{
    return {
        {0, "HDA Intel PCH: ALC892 Analog (hw:0,0)", "ALSA", 2, 44100, false},
        {1, "HDA Intel PCH: HDMI 0 (hw:0,3)", "ALSA", 8, 48000, false},
        {2, "USB Audio CODEC: - (hw:1,0)", "ALSA", 2, 48000, false},
        {3, "pulse", "ALSA", 32, 44100, false},
        {4, "pulse loopback", "ALSA", 2, 44100, false},
        {5, "default", "ALSA", 32, 44100, true},
    };
}

TEST(ChooseOutputTest, ByExactNameUniquePieceOrDefault)
{
    const struct {
        const char* name;
        int index;
    } cases[] = {
        {"", 5}, {"pulse", 3}, {"usb", 2}, {"hdmi", 1}, {"ALC892", 0}, {"LOOPBACK", 4}, {"default", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseOutputDevice(SomeDevices(), c.name).index, c.index) << c.name;
}

TEST(ChooseOutputTest, RefusesNoneOrSeveralListingTheNames)
{
    auto noDefault = SomeDevices();
    noDefault.pop_back();
    const struct {
        std::vector<DeviceInfo> devices;
        const char* name;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    } cases[] = {
        {SomeDevices(), "HDA", {"Plusieurs sorties son", "« HDA Intel PCH: HDMI 0 (hw:0,3) »"}, {"USB"}},
        {SomeDevices(), "PULSE", {"Plusieurs sorties son", "« pulse »", "« pulse loopback »"}, {"HDA"}},
        {SomeDevices(), "Sound Blaster", {"Aucune sortie son ne correspond à « Sound Blaster »", "« USB Audio CODEC: - (hw:1,0) »", "« default »"}, {}},
        {noDefault, "", {"pas de sortie son par défaut", "« pulse »"}, {}},
        {{}, "pulse", {"Aucune sortie son n'est disponible"}, {}},
    };
    for (const auto& c : cases) {
        try {
            ChooseOutputDevice(c.devices, c.name);
            ADD_FAILURE() << "chose for '" << c.name << "'";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            for (const std::string& piece : c.expected)
                EXPECT_NE(message.find(piece), std::string::npos) << message;
            for (const std::string& piece : c.absent)
                EXPECT_EQ(message.find(piece), std::string::npos) << message;
        }
    }
}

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

// Starts a program with its output to files and the given environment.
// Everything is prepared before the fork: the child only calls what is
// safe there.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const std::string& outPath, const std::string& errPath)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Gone with the test, even when it crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out < 0 || err < 0)
        _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// This process's environment, with some variables set or taken out.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& set,
                                     const std::vector<std::string>& unset = {})
{
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& s) { return s.first == name; });
        if (!replaced && std::find(unset.begin(), unset.end(), name) == unset.end())
            result.push_back(entry);
    }
    for (const auto& [name, value] : set)
        result.push_back(name + "=" + value);
    return result;
}

void StopProcess(pid_t& pid, int signal)
{
    if (pid <= 0)
        return;
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uintmax_t FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// Waits for a condition, a bounded number of times: the bound only keeps a
// broken run from hanging; a slow machine just waits longer.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds bound = 20s)
{
    const auto deadline = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class PulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"/usr/bin/pulseaudio", "/usr/bin/pactl", "/usr/bin/parec"})
            if (!Executable(tool))
                GTEST_SKIP() << "PulseAudio cannot start: " << tool << " is missing (packages pulseaudio, pulseaudio-utils)";
        char dir[] = "/tmp/navtex-pulse-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // The client in this process talks to our server only, and never
        // starts one of its own in the user's home.
        const std::string clientConf = dir_ + "/client.conf";
        std::ofstream(clientConf) << "autospawn = no\n";
        setenv("PULSE_CLIENTCONFIG", clientConf.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + dir_ + "/native").c_str(), 1);

        // Its own runtime, state and home, so that as root too it neither
        // finds nor disturbs another server.
        std::vector<std::pair<std::string, std::string>> own;
        for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "XDG_CONFIG_HOME"})
            own.emplace_back(name, dir_);
        const std::string log = dir_ + "/server.log";
        server_ = Spawn({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                         "--system=no", "--realtime=no", "--high-priority=no", "--log-target=stderr", "-L",
                         "module-null-sink sink_name=navtex_test rate=48000 channels=1 format=float32le", "-L",
                         "module-native-protocol-unix socket=" + dir_ + "/native auth-anonymous=1"},
                        Environment(own, {"DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"}), log, log);
        ASSERT_GT(server_, 0);
        bool exited = false;
        const bool ready = WaitFor([&] {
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
                         << ReadText(dir_ + "/server.log");
    }

    void TearDown() override
    {
        StopProcess(recorder_, SIGINT);
        StopProcess(server_, SIGTERM);
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_CLIENTCONFIG");
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    // Records the null sink's monitor into a file, from before the play.
    void StartRecording()
    {
        recording_ = dir_ + "/recording.raw";
        recorder_ = Spawn({"/usr/bin/parec", "--device=navtex_test.monitor", "--format=float32le", "--rate=48000",
                           "--channels=1", "--latency-msec=20"},
                          Environment({}), recording_, dir_ + "/parec.log");
        ASSERT_TRUE(WaitFor([&] { return FileSize(recording_) > 0; })) << ReadText(dir_ + "/parec.log");
    }

    // Stops once the monitor has gone on for a while past the play, so
    // that the end of the sound is in the file, however late parec runs.
    std::vector<float> StopRecording()
    {
        const auto atEnd = FileSize(recording_);
        EXPECT_TRUE(WaitFor([&] { return FileSize(recording_) > atEnd + RATE * sizeof(float) / 4; }));
        StopProcess(recorder_, SIGINT);
        std::ifstream in(recording_, std::ios::binary);
        std::vector<float> samples(FileSize(recording_) / sizeof(float));
        in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
        return samples;
    }

    std::string dir_;
    std::string recording_;
    pid_t server_ = -1;
    pid_t recorder_ = -1;
};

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
    EXPECT_EQ(result.samplesPlayed, source.Total());
    EXPECT_FALSE(result.cancelled);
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
    EXPECT_DOUBLE_EQ(progress.back(), total);

    ExpectTones(recording, source.Bits());
}

// A cancel from another thread: the source shortens itself, the player
// plays what it still gives, then releases.
TEST_F(PulseTest, CancelEndsWhereTheSourceChoosesAndReleases)
{
    DevicePlayer player("pulse");
    ToneSource source(Pattern(400)); // 4 s, cut after about half a second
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
    EXPECT_LT(source.Total(), 400 * SAMPLES_PER_BIT);
    EXPECT_FALSE(ptt.IsKeyed());
    EXPECT_FALSE(ptt.ReadBack());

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

// The figure for the README: run with --gtest_also_run_disabled_tests.
// The station's sound-card output: a whole emission, then one cancelled
// from another thread, as the window's "Annuler" does. What the null sink
// played is decoded here with the test's own filters and compared with the
// emission's bits.
TEST_F(PulseTest, StationOutputSendsTheEmissionAndCancels)
{
    const navtex::Emission emission = navtex::MakeEmission(navtex::Identity{}, "GALE 8");
    const auto& characters = emission.characters;
    const auto& bits = emission.bits;
    navtex::FskSettings settings; // 1000 Hz centre: 915 and 1085 Hz
    navtex::audio::DeviceOutput output("pulse", settings, ParsePttConfig("dummy"));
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
    ASSERT_EQ(whole.outcome, navtex::Outcome::Completed) << whole.reason;
    EXPECT_EQ(whole.charactersSent, static_cast<long>(characters.size()));
    EXPECT_EQ(first.Sent(), static_cast<long>(characters.size()));
    EXPECT_EQ(decode(recording, bits.size()), std::vector<int>(bits.begin(), bits.end()));

    // Cancelled once 30 characters are on the air: the character under way
    // ends, then the seven 1-bits of the closing character.
    std::atomic<bool> stop{false};
    navtex::SendControl second;
    std::thread canceller([&] {
        while (!stop && second.Sent() < 30)
            std::this_thread::sleep_for(5ms);
        second.RequestCancel();
    });
    StartRecording();
    const navtex::TransmissionResult cancelled = output.Send(emission, second);
    stop = true;
    canceller.join();
    const auto cut = StopRecording();
    ASSERT_EQ(cancelled.outcome, navtex::Outcome::Cancelled) << cancelled.reason;
    EXPECT_NE(cancelled.reason.find("Émission annulée après"), std::string::npos) << cancelled.reason;
    const long sent = cancelled.charactersSent;
    EXPECT_GE(sent, 31);
    EXPECT_LT(sent, static_cast<long>(characters.size()));
    std::vector<int> expected(bits.begin(), bits.begin() + (sent - 1) * 7);
    expected.insert(expected.end(), 7, 1);
    EXPECT_EQ(decode(cut, expected.size()), expected);
}

// navtex-send on the sound card, as a script runs it: the whole emission
// is status 0; Ctrl-C cancels it as "Annuler" does, status 1 with the
// reason, and the closing character ends what was played.
TEST_F(PulseTest, NavtexSendPlaysAndCtrlCCancels)
{
    const std::string out = dir_ + "/send.out";
    const std::string err = dir_ + "/send.err";
    auto run = [&](bool interrupt) {
        // Under the leak checker, the program needs the slow unwinder to
        // name ALSA's plugin in tests/lsan.supp, as this process does.
        const char* lsan = std::getenv("LSAN_OPTIONS");
        const std::string options = std::string(lsan ? lsan : "") + (lsan ? ":" : "") + "fast_unwind_on_malloc=0";
        pid_t pid = Spawn({NAVTEX_SEND, "--audio", "pulse", "--ptt", "dummy", "GALE 8"},
                          Environment({{"LSAN_OPTIONS", options}}), out, err);
        if (interrupt) {
            // Once the tones are heard, however slowly the program started.
            EXPECT_TRUE(WaitFor([&] {
                std::ifstream in(recording_, std::ios::binary);
                float x = 0;
                while (in.read(reinterpret_cast<char*>(&x), sizeof x))
                    if (std::fabs(x) > 0.2F)
                        return true;
                return false;
            }));
            std::this_thread::sleep_for(300ms);
            kill(pid, SIGINT);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << ReadText(err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    StartRecording();
    EXPECT_EQ(run(false), 0) << ReadText(err);
    EXPECT_EQ(ReadText(out), "");
    StopRecording();

    StartRecording();
    EXPECT_EQ(run(true), 1);
    const std::string reason = ReadText(err);
    EXPECT_NE(reason.find("Émission annulée après"), std::string::npos) << reason;
    EXPECT_NE(reason.find("Le caractère de fin a été envoyé"), std::string::npos) << reason;
    const auto recording = StopRecording();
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

// A station checking its own transmitter: navtex-receive listens to the
// null sink's monitor while navtex-send plays into the sink.
TEST_F(PulseTest, NavtexReceiveHearsWhatNavtexSendPlays)
{
    const std::string out = dir_ + "/receive.out";
    const std::string err = dir_ + "/receive.err";
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const std::string options = std::string(lsan ? lsan : "") + (lsan ? ":" : "") + "fast_unwind_on_malloc=0";
    const pid_t receiver = Spawn({NAVTEX_RECEIVE, "--audio", "pulse"},
                                 Environment({{"LSAN_OPTIONS", options}, {"PULSE_SOURCE", "navtex_test.monitor"}}), out,
                                 err);
    ASSERT_GT(receiver, 0);
    // Listening before the tones start.
    ASSERT_TRUE(WaitFor([&] { return ReadText(err).find("Ctrl-C pour arrêter") != std::string::npos; }))
        << ReadText(err);
    const std::string sendErr = dir_ + "/send.err";
    const pid_t sender = Spawn({NAVTEX_SEND, "--audio", "pulse", "GALE 8 NW, VIS 2NM."},
                               Environment({{"LSAN_OPTIONS", options}}), dir_ + "/send.out", sendErr);
    ASSERT_GT(sender, 0);
    int sendStatus = 0;
    waitpid(sender, &sendStatus, 0);
    EXPECT_TRUE(WIFEXITED(sendStatus) && WEXITSTATUS(sendStatus) == 0) << ReadText(sendErr);
    // The receiver ends by itself at the end of the NNNN line.
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(receiver, &status, WNOHANG) == receiver; }, 30s);
    if (!ended) {
        kill(receiver, SIGINT);
        waitpid(receiver, &status, 0);
    }
    EXPECT_TRUE(ended) << ReadText(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(err);
    EXPECT_EQ(ReadText(out), "ZCZC YA00\nGALE 8 NW, VIS 2NM.\n\nNNNN\n") << ReadText(err);
}

TEST_F(PulseTest, DISABLED_CpuOfATenSecondPlay)
{
    DevicePlayer player("pulse");
    ToneSource source(Pattern(1000));
    Ptt ptt(ParsePttConfig("dummy"));
    const PlayResult result = player.Play(source, &ptt);
    std::printf("%.2f s played, %.3f s of processor in %.2f s: %.2f %% of one core, %ld gaps, latency %.0f ms\n",
                static_cast<double>(result.samplesPlayed) / RATE, result.cpuSeconds, result.wallSeconds,
                result.CpuPercent(), result.gaps, result.outputLatency * 1000);
}

} // namespace
