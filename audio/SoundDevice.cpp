// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundDevice.h"

#include "RealTime.h"
#include "SoundServer.h"
#include "SystemReason.h"

#include <fcntl.h>
#include <alsa/asoundlib.h>
#include <portaudio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace navtex::audio {

namespace {

// PortAudio's init and terminate are not thread-safe.
std::mutex& PortAudioMutex()
{
    static std::mutex m;
    return m;
}

// PortAudio's texts are in English: the common ones in French. ALSA's
// host errors are system errors, said as such.
std::string ErrorText(PaError code)
{
    if (code == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->hostApiType == paALSA && info->errorCode < 0 && info->errorCode > -4096)
            return SystemReason(static_cast<int>(-info->errorCode));
        if (info && info->errorText && *info->errorText)
            return info->errorText;
    }
    switch (code) {
    case paInvalidChannelCount:
        return "nombre de voies non pris en charge";
    case paInvalidSampleRate:
        return "fréquence d'échantillonnage non prise en charge";
    case paInvalidDevice:
        return "périphérique inconnu";
    case paInsufficientMemory:
        return "mémoire insuffisante";
    case paTimedOut:
        return "pas de réponse dans le délai";
    case paDeviceUnavailable:
        return "périphérique indisponible (occupé par un autre programme, ou débranché)";
    case paSampleFormatNotSupported:
        return "format d'échantillons non pris en charge";
    case paInternalError:
        return "erreur interne de PortAudio";
    default:
        return Pa_GetErrorText(code);
    }
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string NameList(const std::vector<const DeviceInfo*>& devices)
{
    std::string list;
    for (const DeviceInfo* d : devices)
        list += "\n  « " + d->name + " »";
    return list;
}

std::string NameList(const std::vector<DeviceInfo>& devices)
{
    std::vector<const DeviceInfo*> all;
    for (const DeviceInfo& d : devices)
        all.push_back(&d);
    return NameList(all);
}

double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Closes the stream on every path; aborts it first when still running, so
// that nothing more sounds once an error or an exception has ended the play.
class StreamHolder {
public:
    PaStream* stream = nullptr;
    bool running = false;
    ~StreamHolder()
    {
        if (!stream)
            return;
        if (running)
            Pa_AbortStream(stream);
        Pa_CloseStream(stream);
    }
};

// Releases the PTT when the play ends by an exception; the normal path
// releases by itself, so that a failed release is reported.
class ReleaseOnExit {
public:
    explicit ReleaseOnExit(Ptt* ptt) : m_ptt(ptt) {}
    ~ReleaseOnExit()
    {
        if (m_ptt && m_ptt->IsKeyed()) {
            try {
                m_ptt->Release();
            } catch (...) {
            }
        }
    }
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

private:
    Ptt* m_ptt;
};

} // namespace

namespace {

// ALSA prints its own lines (« ALSA lib pcm.c:… underrun occurred ») on
// standard error, in English, among the station's messages: what matters
// of them (a gap, a device that fails) the player finds and says itself.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

PortAudioSession::PortAudioSession()
{
    std::lock_guard lock(PortAudioMutex());
    snd_lib_error_set_handler(QuietAlsa);
    // ALSA and JACK print their probing of absent cards and servers on
    // standard error during the first initialisation; none of it is an
    // error of ours.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && devNull >= 0)
        dup2(devNull, STDERR_FILENO);
    const PaError code = Pa_Initialize();
    std::fflush(stderr);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (devNull >= 0)
        close(devNull);
    if (code != paNoError)
        throw std::runtime_error("Impossible de démarrer PortAudio (sortie son) : " + ErrorText(code) + ".");
}

PortAudioSession::~PortAudioSession()
{
    std::lock_guard lock(PortAudioMutex());
    Pa_Terminate();
}

namespace {

std::vector<DeviceInfo> ListDevices(bool input)
{
    PortAudioSession session;
    std::vector<DeviceInfo> devices;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0)
        throw std::runtime_error(std::string("PortAudio ne trouve pas les ") + (input ? "entrées" : "sorties") +
                                 " son : " + ErrorText(count) + ".");
    const PaDeviceIndex defaultDevice = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || (input ? info->maxInputChannels : info->maxOutputChannels) <= 0)
            continue;
        const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
        devices.push_back({i, info->name ? info->name : "", host && host->name ? host->name : "",
                           input ? info->maxInputChannels : info->maxOutputChannels, info->defaultSampleRate,
                           i == defaultDevice, {}});
    }
    // Through ALSA's « pulse », each of the sound server's own devices, by
    // the name the desktop gives it.
    const auto pulse = std::find_if(devices.begin(), devices.end(), [](const DeviceInfo& d) { return d.name == "pulse"; });
    if (pulse == devices.end())
        return devices;
    const DeviceInfo through = *pulse;
    if (const auto server = ListServerDevices()) {
        for (const ServerDevice& d : input ? server->sources : server->sinks) {
            const bool taken = std::any_of(devices.begin(), devices.end(),
                                           [&](const DeviceInfo& other) { return other.name == d.description; });
            devices.push_back({through.index, taken ? d.description + " (" + d.name + ")" : d.description,
                               "serveur de son", d.channels, static_cast<double>(d.sampleRate), false, d.name});
        }
    }
    return devices;
}

} // namespace

std::vector<DeviceInfo> ListOutputDevices()
{
    return ListDevices(false);
}

std::vector<DeviceInfo> ListInputDevices()
{
    return ListDevices(true);
}

namespace {

DeviceInfo ChooseDevice(const std::vector<DeviceInfo>& devices, const std::string& name, bool input)
{
    const std::string kind = input ? "entrée" : "sortie";
    const std::string kinds = input ? "Entrées" : "Sorties";
    if (devices.empty())
        throw std::runtime_error(
            "Aucune " + kind + " son n'est disponible. Vérifiez que la carte est branchée et que cet utilisateur "
            "peut l'ouvrir (groupe audio). Un service système n'atteint pas le serveur de son d'une session de "
            "bureau : donnez-lui la carte par son nom ALSA (--audio list, lancé sous le même utilisateur, les "
            "affiche ; par exemple --audio 'hw:1,0'), ou faites tourner un serveur de son pour tout le système.");
    if (name.empty()) {
        for (const DeviceInfo& d : devices)
            if (d.isDefault)
                return d;
        throw std::runtime_error(std::string("Le système n'a pas ") + (input ? "d'entrée" : "de sortie") +
                                 " son par défaut ; choisissez-en une avec --audio. " +
                                 kinds + " disponibles :" + NameList(devices));
    }
    for (const DeviceInfo& d : devices)
        if (d.name == name || (!d.serverDevice.empty() && d.serverDevice == name))
            return d;
    const std::string wanted = Lower(name);
    std::vector<const DeviceInfo*> matches;
    for (const DeviceInfo& d : devices)
        if (Lower(d.name).find(wanted) != std::string::npos)
            matches.push_back(&d);
    if (matches.size() == 1)
        return *matches.front();
    if (matches.empty())
        throw std::runtime_error("Aucune " + kind + " son ne correspond à « " + name + " ». " + kinds +
                                 " disponibles :" + NameList(devices));
    throw std::runtime_error("Plusieurs " + kind + "s son correspondent à « " + name + " » ; précisez le nom :" +
                             NameList(matches));
}

} // namespace

DeviceInfo ChooseOutputDevice(const std::vector<DeviceInfo>& devices, const std::string& name)
{
    return ChooseDevice(devices, name, false);
}

DeviceInfo ChooseInputDevice(const std::vector<DeviceInfo>& devices, const std::string& name)
{
    return ChooseDevice(devices, name, true);
}

std::string DescribeOutputDevices(const std::vector<DeviceInfo>& devices)
{
    std::string text;
    for (const DeviceInfo& d : devices) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.0f", d.defaultSampleRate);
        text += (d.isDefault ? "* « " : "  « ") + d.name + " » (" + d.hostApi + ", " +
                std::to_string(d.maxOutputChannels) + " voies, " + rate + " Hz)\n";
    }
    return text;
}

std::string DescribeInputDevices(const std::vector<DeviceInfo>& devices)
{
    return DescribeOutputDevices(devices);
}

DevicePlayer::DevicePlayer(const std::string& deviceName, PlayTiming timing)
    : m_device(ChooseOutputDevice(ListOutputDevices(), deviceName)), m_timing(timing)
{
}

PlayResult DevicePlayer::Play(SampleSource& source, Ptt* ptt, const SendControl* control,
                              std::function<void(double)> progress)
{
    const auto cancelAsked = [control] { return control && control->CancelRequested(); };
    const int rate = source.SampleRate();
    const std::string where = "la sortie son « " + m_device.name + " »";
    const std::string whereCapital = "La" + where.substr(2);
    if (rate <= 0)
        throw std::runtime_error("Fréquence d'échantillonnage invalide : " + std::to_string(rate) + " Hz.");
    const PaDeviceInfo* info = Pa_GetDeviceInfo(m_device.index);
    if (!info)
        throw std::runtime_error("PortAudio ne connaît plus " + where + ".");
    PaStreamParameters out{};
    out.device = m_device.index;
    out.channelCount = 1;
    out.sampleFormat = paFloat32;
    // A transmitter wants no gap, not a quick start.
    out.suggestedLatency = std::max(info->defaultHighOutputLatency,
                                    std::chrono::duration<double>(m_timing.buffer).count());
    PlayResult result;
    StreamHolder stream;
    PaError code = paNoError;
    {
        // A device of the sound server: the ALSA device « pulse » opens on it.
        const ServerDeviceScope server(m_device.serverDevice, false);
        const PaError supported = Pa_IsFormatSupported(nullptr, &out, rate);
        if (supported != paFormatIsSupported)
            throw std::runtime_error("Impossible d'émettre sur " + where + " en mono à " + std::to_string(rate) +
                                     " Hz : " + ErrorText(supported) + ".");
        if (cancelAsked()) {
            result.cancelled = true;
            return result;
        }
        code = Pa_OpenStream(&stream.stream, nullptr, &out, rate, paFramesPerBufferUnspecified, paClipOff, nullptr,
                             nullptr);
    }
    if (code != paNoError) {
        stream.stream = nullptr;
        throw std::runtime_error("Impossible d'ouvrir " + where + " : " + ErrorText(code) + ".");
    }

    // Raised while it plays: at normal priority on a busy machine, the
    // thread was seen held up for seconds, and the tones with it.
    const RealTimePriority priority;
    result.realTime = priority.Raised();
    const double cpuStart = ThreadCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    // Declared after the stream: an exception stops the sound, then releases.
    ReleaseOnExit release(ptt);
    if (ptt)
        ptt->Key();

    code = Pa_StartStream(stream.stream);
    if (code != paNoError)
        throw std::runtime_error("Impossible de démarrer " + where + " : " + ErrorText(code) + ".");
    stream.running = true;
    const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream.stream);
    result.outputLatency = streamInfo ? streamInfo->outputLatency : 0;
    const auto latency = static_cast<std::size_t>(result.outputLatency * rate);
    // The room of an empty device: found free again later, it ran dry.
    const long emptyRoom = Pa_GetStreamWriteAvailable(stream.stream);

    // 20 ms blocks: few calls, and progress fine enough for a display.
    const std::size_t block = std::max<std::size_t>(64, static_cast<std::size_t>(rate) / 50);
    std::vector<float> samples(block);
    const std::size_t leadSamples = static_cast<std::size_t>(m_timing.lead.count() * rate / 1000);
    std::size_t written = 0;       // lead, source and tail
    std::size_t sourceWritten = 0; // of the source
    bool sourceDone = false;
    // What the listener has heard of the source: what is written, less what
    // waits in the device and the lead before it.
    const std::size_t notYetHeard = latency + leadSamples;
    const auto heard = [&] { return sourceWritten + leadSamples > notYetHeard ? sourceWritten + leadSamples - notYetHeard : 0; };
    // Where the device ran dry last: it plays on from there, and its clock
    // no longer tells how much it still holds.
    std::optional<std::size_t> dryAt;
    const auto ranDry = [&] {
        ++result.gaps;
        dryAt = written;
        const bool inSource = written > leadSamples && !sourceDone;
        if (!inSource) {
            ++result.gapsInSilence;
            return;
        }
        if (!result.gapInSource) {
            result.gapInSource = sourceWritten;
            // The rest would be heard with a hole in it: end soon, as a
            // cancel does, so that the closing character still goes out.
            source.EndSoon(heard());
        }
    };
    // The device's clock against what was written: the slack is what was
    // written beyond what the clock says was played. Right after a write
    // that had to wait for room, the device is full; its slack then, less
    // the device's size, is where the device runs dry. The system's clock
    // and the card's drift apart by up to 0.1 %, too slowly to matter
    // between two writes: the full mark is taken again at each.
    const double streamStart = Pa_GetStreamTime(stream.stream);
    const double room = static_cast<double>(std::max(emptyRoom, 0L));
    const double tolerance = 0.005 * rate;
    std::optional<double> fullSlack;
    const auto slack = [&] {
        return static_cast<double>(written) - (Pa_GetStreamTime(stream.stream) - streamStart) * rate;
    };
    // Checked before a write, and after it since the player may have been
    // held up inside it.
    const auto checkClock = [&] {
        if (fullSlack && room > 0 && slack() < *fullSlack - room - tolerance) {
            ranDry();
            fullSlack.reset();
        }
    };
    const auto write = [&](std::size_t n) {
        const long free = Pa_GetStreamWriteAvailable(stream.stream);
        // A device whose whole room is free again has played all it had;
        // PulseAudio's ALSA device instead waits for more, and only its
        // clock tells.
        if (written > 0 && emptyRoom > 0 && free >= emptyRoom) {
            ranDry();
            fullSlack.reset();
        } else if (written > 0) {
            checkClock();
        }
        code = Pa_WriteStream(stream.stream, samples.data(), static_cast<unsigned long>(n));
        if (code == paOutputUnderflowed) {
            ranDry();
            fullSlack.reset();
        } else if (code != paNoError) {
            throw std::runtime_error(whereCapital + " a échoué pendant l'émission : " + ErrorText(code) + ".");
        }
        written += n;
        checkClock();
        if (free >= 0 && static_cast<std::size_t>(free) < n)
            fullSlack = slack();
    };
    const auto writeSilence = [&](std::chrono::milliseconds length) {
        std::fill(samples.begin(), samples.end(), 0.0F);
        for (auto left = static_cast<std::size_t>(length.count() * rate / 1000); left > 0;) {
            const std::size_t n = std::min(left, block);
            write(n);
            left -= n;
        }
    };

    writeSilence(m_timing.lead);
    bool restarted = false;
    while (true) {
        if (cancelAsked() && !result.cancelled) {
            result.cancelled = true;
            source.EndSoon(heard());
        }
        if (dryAt && !restarted && result.gapInSource) {
            // The sound server drops the first tens of milliseconds of a
            // stream that starts again: silence takes that loss, and the
            // end of the emission is heard whole after it.
            restarted = true;
            writeSilence(m_timing.lead);
        }
        const std::size_t n = std::min(source.Render(samples.data(), block), block);
        if (n == 0)
            break;
        write(n);
        sourceWritten += n;
        if (progress)
            progress(static_cast<double>(heard()) / rate);
    }
    sourceDone = true;
    // After a gap the sound server holds back what it is given until its
    // buffer fills again: the closing character and the fall would stay
    // there, unplayed, when the stream stops. Silence as long as the buffer
    // pushes them out.
    writeSilence(result.gapInSource ? m_timing.tail + m_timing.buffer +
                                          std::chrono::milliseconds(static_cast<long>(result.outputLatency * 1000))
                                    : m_timing.tail);

    // PortAudio's stop lets the device play what it holds only up to a
    // point: with half a second held, PulseAudio's device dropped the end
    // (the closing character and the fall). The device's clock says when
    // all is played; the stop comes after it.
    double held = fullSlack ? slack() - (*fullSlack - room) : slack();
    // After a gap, all written since is still to be played, and the sound
    // server waits for its buffer to fill before it starts again.
    if (dryAt)
        held = std::max(held, static_cast<double>(written - *dryAt) + result.outputLatency * rate);
    if (held > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(held / rate));
    code = Pa_StopStream(stream.stream);
    stream.running = false;
    if (code != paNoError)
        throw std::runtime_error(whereCapital + " a échoué à la fin de l'émission : " + ErrorText(code) + ".");
    result.samplesPlayed = sourceWritten;
    if (progress)
        progress(static_cast<double>(sourceWritten) / rate);
    if (ptt)
        ptt->Release();
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    result.cpuSeconds = ThreadCpuSeconds() - cpuStart;
    return result;
}

DeviceRecorder::DeviceRecorder(const std::string& deviceName, RecordSettings settings)
    : m_device(ChooseInputDevice(ListInputDevices(), deviceName)), m_settings(settings)
{
}

namespace {

// The sound between the reading thread and the sink: one thread writes,
// the other reads, neither waits for the other on the samples. Counts run
// from the start and never wrap.
class InputRing {
public:
    explicit InputRing(std::size_t capacity) : m_samples(std::max<std::size_t>(capacity, 1)) {}

    // What fits of the block; returns how much did.
    std::size_t Write(const float* block, std::size_t n)
    {
        const std::uint64_t written = m_written.load(std::memory_order_relaxed);
        const std::uint64_t read = m_read.load(std::memory_order_acquire);
        n = std::min<std::size_t>(n, m_samples.size() - static_cast<std::size_t>(written - read));
        for (std::size_t i = 0; i < n; ++i)
            m_samples[static_cast<std::size_t>((written + i) % m_samples.size())] = block[i];
        m_written.store(written + n, std::memory_order_release);
        return n;
    }

    // Up to n samples, none at or past `until`; returns how many.
    std::size_t Read(float* out, std::size_t n, std::uint64_t until)
    {
        const std::uint64_t read = m_read.load(std::memory_order_relaxed);
        const std::uint64_t end = std::min(m_written.load(std::memory_order_acquire), until);
        n = end > read ? std::min<std::size_t>(n, static_cast<std::size_t>(end - read)) : 0;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = m_samples[static_cast<std::size_t>((read + i) % m_samples.size())];
        m_read.store(read + n, std::memory_order_release);
        return n;
    }

    std::uint64_t Written() const { return m_written.load(std::memory_order_acquire); }
    std::uint64_t ReadCount() const { return m_read.load(std::memory_order_acquire); }

private:
    std::vector<float> m_samples;
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_read{0};
};

// What the reading thread tells the sink's: losses at their place in the
// sound, its end and why.
struct ReadingState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::uint64_t, InputLoss>> losses; // where in the ring's count
    bool ended = false;
    std::string failure;
    std::atomic<bool> quit{false};

    // Returns whether this is a new loss rather than more of the one just before.
    bool Lose(std::uint64_t at, const InputLoss& loss)
    {
        std::lock_guard lock(mutex);
        if (!losses.empty() && losses.back().first == at) {
            losses.back().second.seconds += loss.seconds;
            losses.back().second.exact = losses.back().second.exact && loss.exact;
            return false;
        }
        losses.emplace_back(at, loss);
        return true;
    }
    void Notify()
    {
        // Taken so that the sink's thread cannot miss it between its look
        // and its wait.
        { std::lock_guard lock(mutex); }
        changed.notify_one();
    }
};

// Stops the reading thread on every path, before the stream closes.
class ReaderJoin {
public:
    ReaderJoin(ReadingState& state, std::thread& thread) : m_state(state), m_thread(thread) {}
    ~ReaderJoin()
    {
        m_state.quit = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    ReaderJoin(const ReaderJoin&) = delete;
    ReaderJoin& operator=(const ReaderJoin&) = delete;

private:
    ReadingState& m_state;
    std::thread& m_thread;
};

// The reading thread's blocks, about 5 ms: the sink hears sound soon
// after the card, at little cost.
constexpr std::size_t READ_FRAMES = 256;
// The sink's blocks at most.
constexpr std::size_t SINK_FRAMES = 4096;

} // namespace

double DeviceRecorder::Record(const std::function<bool(const float*, std::size_t)>& sink)
{
    const std::string where = "l'entrée son « " + m_device.name + " »";
    const PaDeviceInfo* info = Pa_GetDeviceInfo(m_device.index);
    if (!info)
        throw std::runtime_error("PortAudio ne connaît plus " + where + ".");
    PaStreamParameters in{};
    in.device = m_device.index;
    in.channelCount = 1;
    in.sampleFormat = paFloat32;
    constexpr double LEAST_LATENCY = 0.05;
    in.suggestedLatency = m_settings.latency.count() > 0
                              ? std::chrono::duration<double>(m_settings.latency).count()
                              : std::max(info->defaultLowInputLatency, LEAST_LATENCY);
    // 48 kHz where the card takes it, else its own rate.
    double rate = 48000;
    StreamHolder stream;
    PaError code = paNoError;
    {
        const ServerDeviceScope server(m_device.serverDevice, true);
        if (Pa_IsFormatSupported(&in, nullptr, rate) != paFormatIsSupported)
            rate = info->defaultSampleRate;
        const PaError supported = Pa_IsFormatSupported(&in, nullptr, rate);
        if (supported != paFormatIsSupported)
            throw std::runtime_error("Impossible d'écouter " + where + " en mono : " + ErrorText(supported) + ".");
        code = Pa_OpenStream(&stream.stream, &in, nullptr, rate, paFramesPerBufferUnspecified, paClipOff, nullptr,
                             nullptr);
    }
    if (code != paNoError) {
        stream.stream = nullptr;
        throw std::runtime_error("Impossible d'ouvrir " + where + " : " + ErrorText(code) + ".");
    }
    code = Pa_StartStream(stream.stream);
    if (code != paNoError)
        throw std::runtime_error("Impossible de démarrer " + where + " : " + ErrorText(code) + ".");
    stream.running = true;
    if (const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream.stream))
        m_inputLatency = streamInfo->inputLatency;
    if (m_started)
        m_started(rate);

    const auto bufferSeconds = std::chrono::duration<double>(m_settings.buffer).count();
    InputRing ring(static_cast<std::size_t>(std::max(bufferSeconds, 0.0) * rate));
    ReadingState state;
    std::thread reader;
    const ReaderJoin join(state, reader);
    reader = std::thread([&] {
        // Raised while it reads: at normal priority on a busy machine the
        // input ran over while the receiver decoded.
        const RealTimePriority priority;
        m_readerRealTime = priority.Raised();
        std::vector<float> block(READ_FRAMES);
        // Where the card's count stood, by the system's clock, after the
        // last good read: a loss of the device is measured against it.
        std::optional<std::chrono::steady_clock::time_point> lastAt;
        double lastPosition = 0;
        std::uint64_t framesRead = 0;
        while (!m_stop && !state.quit) {
            const PaError read = Pa_ReadStream(stream.stream, block.data(), static_cast<unsigned long>(block.size()));
            const auto now = std::chrono::steady_clock::now();
            if (read != paNoError && read != paInputOverflowed) {
                std::lock_guard lock(state.mutex);
                state.failure = "L'écoute de " + where + " a échoué : " + ErrorText(read) + ".";
                break;
            }
            framesRead += block.size();
            const long waiting = std::max(Pa_GetStreamReadAvailable(stream.stream), 0L);
            const double position = static_cast<double>(framesRead) + static_cast<double>(waiting);
            // An overflow lost samples before this block; the block itself is good.
            if (read == paInputOverflowed) {
                double seconds = 0;
                if (lastAt) {
                    const double expected =
                        lastPosition + std::chrono::duration<double>(now - *lastAt).count() * rate;
                    seconds = std::max(expected - position, 0.0) / rate;
                }
                if (state.Lose(ring.Written(), {seconds, false}))
                    ++m_overflows;
            }
            lastAt = now;
            lastPosition = position;
            const std::size_t kept = ring.Write(block.data(), block.size());
            if (kept < block.size() && state.Lose(ring.Written(), {static_cast<double>(block.size() - kept) / rate, true}))
                ++m_overflows;
            state.Notify();
        }
        {
            std::lock_guard lock(state.mutex);
            state.ended = true;
        }
        state.changed.notify_one();
    });

    std::vector<float> block(SINK_FRAMES);
    while (!m_stop) {
        std::unique_lock lock(state.mutex);
        const auto ready = [&] {
            return m_stop || state.ended || ring.Written() > ring.ReadCount() ||
                   (!state.losses.empty() && state.losses.front().first <= ring.ReadCount());
        };
        // The bound only lets a stop asked by a signal be seen.
        state.changed.wait_for(lock, std::chrono::milliseconds(100), ready);
        if (!state.losses.empty() && state.losses.front().first <= ring.ReadCount()) {
            const InputLoss loss = state.losses.front().second;
            state.losses.pop_front();
            lock.unlock();
            if (m_lost)
                m_lost(loss);
            continue;
        }
        const std::uint64_t until = state.losses.empty() ? UINT64_MAX : state.losses.front().first;
        const bool ended = state.ended;
        const std::string failure = state.failure;
        lock.unlock();
        const std::size_t n = ring.Read(block.data(), block.size(), until);
        if (n > 0) {
            if (!sink(block.data(), n))
                break;
            continue;
        }
        if (ended) {
            if (!failure.empty())
                throw std::runtime_error(failure);
            break;
        }
    }
    state.quit = true;
    if (reader.joinable())
        reader.join();
    Pa_StopStream(stream.stream);
    stream.running = false;
    return rate;
}

} // namespace navtex::audio
