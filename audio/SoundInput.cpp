// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundInput.h"
#include "SystemReason.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace navtex::audio {

namespace {

constexpr std::size_t BLOCK_FRAMES = 8192;
// A stream is asked for little at a time: a decoder (FLAC, OGG) waits until
// it has all that is asked, and the end of a message must not wait behind
// a block that the writer has not finished.
constexpr std::size_t STREAM_BLOCK_FRAMES = 256;
// No header announces this many frames (a day at 384 kHz is 2^35).
constexpr long long UNKNOWN_LENGTH = 1LL << 40;

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

std::string Unreadable(const std::string& path)
{
    return "« " + path + " » ne donne pas un son lisible (WAV, FLAC, OGG, AIFF...) : il est d'un autre format, vide "
                         "ou endommagé.";
}

// A pipe, a FIFO or a device, read as it comes: libsndfile reads it through
// this as if it were a file. While the header is read, everything is kept
// (up to HEAD_LIMIT), so that libsndfile may go back within it; after, only
// what is not yet read. Going back further fails, as on a damaged file.
class Stream {
public:
    // Far more than the header of any sound file holds; beyond it, what
    // is read is no sound libsndfile streams.
    static constexpr std::size_t HEAD_LIMIT = 1 << 20;
    static constexpr std::size_t FORGET_BYTES = 1 << 16;

    explicit Stream(int fd)
        : m_fd(fd)
    {
    }
    ~Stream() { close(m_fd); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // The header is read: from here on a read gives what has come, in
    // whole units of `unit` bytes from here (a frame of samples), or, with
    // `unit` 0, waits for all that is asked.
    void Opened(std::size_t unit)
    {
        m_opening = false;
        m_unit = unit;
        m_unitFrom = m_pos;
        Forget();
    }

    // The first `n` bytes, or fewer at the end of the stream, kept to be
    // read again.
    std::string_view First(std::size_t n)
    {
        while (m_buffer.size() < n && Fill())
            ;
        return {m_buffer.data(), std::min(n, m_buffer.size())};
    }

    int Error() const { return m_error; }
    int Descriptor() const { return m_fd; }
    // While the header is read: all that came, from the first byte.
    const std::vector<char>& Head() const { return m_buffer; }

    sf_count_t Read(void* out, sf_count_t wanted)
    {
        if (!m_opening)
            Forget();
        if (wanted <= 0 || m_pos < m_base)
            return 0;
        const auto want = static_cast<std::size_t>(wanted);
        const auto offset = [this] { return static_cast<std::size_t>(m_pos - m_base); };
        std::size_t give = 0;
        if (m_opening || m_unit == 0) {
            // Past a part of the header it skipped (the samples, to look
            // for more of the header after them), libsndfile gets what has
            // come, without waiting: the stream may go on for hours.
            while (!(m_opening && m_skipped) && m_buffer.size() < offset() + want && Fill())
                ;
            give = m_buffer.size() > offset() ? std::min(want, m_buffer.size() - offset()) : 0;
        } else {
            // What has come, to the end of a whole frame: libsndfile counts
            // what a read gives in samples and frames and drops the rest.
            const auto whole = [&] {
                const std::size_t available = m_buffer.size() > offset() ? m_buffer.size() - offset() : 0;
                const std::size_t upTo = std::min(want, available);
                if (m_eof)
                    return upTo;
                const auto end = static_cast<std::size_t>(m_pos - m_unitFrom) + upTo;
                return upTo - end % m_unit;
            };
            while ((give = whole()) == 0 && Fill())
                ;
        }
        if (give > 0)
            std::memcpy(out, m_buffer.data() + offset(), give);
        m_pos += static_cast<sf_count_t>(give);
        m_readTo = std::max(m_readTo, m_pos);
        if (!m_opening)
            Forget();
        return static_cast<sf_count_t>(give);
    }

    sf_count_t Seek(sf_count_t offset, int whence)
    {
        sf_count_t to = -1;
        if (whence == SEEK_SET)
            to = offset;
        else if (whence == SEEK_CUR)
            to = m_pos + offset;
        // The end of a stream is not known, and what is behind is gone.
        if (to < m_base)
            return -1;
        m_skipped = to > m_readTo && to >= m_base + static_cast<sf_count_t>(m_buffer.size());
        m_pos = to;
        return m_pos;
    }

    sf_count_t Tell() const { return m_pos; }

private:
    // More bytes from the descriptor; false at its end, on an error, or
    // past the header's limit.
    bool Fill()
    {
        if (m_eof)
            return false;
        if (m_opening && m_buffer.size() >= HEAD_LIMIT)
            return false;
        char chunk[1 << 16];
        for (;;) {
            const ssize_t n = read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.insert(m_buffer.end(), chunk, chunk + n);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                m_error = errno;
            m_eof = true;
            return false;
        }
    }

    // What was read is let go, a chunk at a time (not at every read, which
    // would move the rest each time), and what was skipped.
    void Forget()
    {
        const auto done = static_cast<std::size_t>(std::max<sf_count_t>(m_pos - m_base, 0));
        const std::size_t drop = std::min(done, m_buffer.size());
        if (drop < FORGET_BYTES && drop < m_buffer.size())
            return;
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(drop));
        m_base += static_cast<sf_count_t>(drop);
        // Skipped past what was read: read and let go as it comes.
        while (m_pos > m_base && Fill()) {
            const std::size_t more = std::min(static_cast<std::size_t>(m_pos - m_base), m_buffer.size());
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(more));
            m_base += static_cast<sf_count_t>(more);
        }
    }

    int m_fd;
    std::vector<char> m_buffer; // bytes from m_base on
    sf_count_t m_base = 0;
    sf_count_t m_pos = 0;
    bool m_eof = false;
    int m_error = 0;
    bool m_opening = true;
    sf_count_t m_readTo = 0; // the furthest libsndfile read
    bool m_skipped = false;  // it went past what it read and what came
    std::size_t m_unit = 0;
    sf_count_t m_unitFrom = 0;
};

Stream& Of(void* user) { return *static_cast<Stream*>(user); }

SF_VIRTUAL_IO StreamIo()
{
    SF_VIRTUAL_IO io{};
    // Its length is not known: as long as can be, as libsndfile takes a pipe.
    io.get_filelen = [](void*) -> sf_count_t { return std::numeric_limits<sf_count_t>::max(); };
    io.seek = [](sf_count_t offset, int whence, void* user) { return Of(user).Seek(offset, whence); };
    io.read = [](void* out, sf_count_t n, void* user) { return Of(user).Read(out, n); };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* user) { return Of(user).Tell(); };
    return io;
}

// Bytes of one frame of samples, for the encodings read sample by sample;
// 0 for those read by blocks (ADPCM, GSM...), which must come whole.
std::size_t FrameBytes(const SF_INFO& info)
{
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
        return 1; // their decoders take bytes as they come
    default:
        break;
    }
    std::size_t sample = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        sample = 1;
        break;
    case SF_FORMAT_PCM_16:
        sample = 2;
        break;
    case SF_FORMAT_PCM_24:
        sample = 3;
        break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        sample = 4;
        break;
    case SF_FORMAT_DOUBLE:
        sample = 8;
        break;
    default:
        return 0;
    }
    return sample * static_cast<std::size_t>(std::max(info.channels, 1));
}

// How a stream is read, from the first bytes of its header. The formats
// libsndfile reads from start to end once past their header are read as
// they come. The rarer ones it reads by going back and forth in the file,
// or up to the file's length, are kept in an unnamed temporary file first,
// as far as the room allowed for it, and read from there. What starts as no
// sound file is refused at once.
enum class Reading { AsItComes, Copied, NotSound };

constexpr std::size_t MAGIC_BYTES = 12;

Reading ReadingOf(std::string_view head)
{
    const auto starts = [&](std::string_view magic, std::size_t at = 0) { return head.substr(at, magic.size()) == magic; };
    const auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
    // WAV, RF64, BW64, Sony Wave64, AIFF, AU, CAF, FLAC, OGG, MP3 (with an
    // ID3 tag, which FLAC may have too, or from a frame).
    for (std::string_view magic : {"RIFF", "RIFX", "RF64", "BW64", "riff", ".snd", "dns.", "caff", "fLaC", "OggS", "ID3"})
        if (starts(magic))
            return Reading::AsItComes;
    if (starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8)))
        return Reading::AsItComes;
    if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0)
        return Reading::AsItComes;
    // Amiga IFF, VOC, NIST SPHERE, MATLAB 5, PVF, AVR, PAF, XI, WVE, MIDI
    // sample dump, IRCAM (both byte orders), MPC 2000.
    for (std::string_view magic : {"FORM", "Creative Voi", "NIST", "MATL", "PVF1", "2BIT", " paf", "fap ",
                                   "Extended Ins", "ALaw", "\xF0\x7E"})
        if (starts(magic))
            return Reading::Copied;
    if ((byte(0) == 0x64 && byte(1) == 0xA3 && byte(3) == 0) || (byte(0) == 0 && byte(2) == 0xA3 && byte(3) == 0x64))
        return Reading::Copied;
    if (byte(0) == 0x01 && byte(1) == 0x04) // Akai MPC 2000
        return Reading::Copied;
    return Reading::NotSound;
}

constexpr std::uintmax_t COPY_LIMIT = std::uintmax_t{1} << 30;
// Left free in the temporary folder, for the rest of the machine.
constexpr std::uintmax_t COPY_MARGIN = std::uintmax_t{256} << 20;

int CopyToTemporaryFile(const std::string& path, Stream& stream)
{
    const char* folder = std::getenv("TMPDIR");
    const std::string where = folder && *folder ? folder : "/tmp";
    std::string name = where + "/navtex-receive-XXXXXX";
    const int copy = mkstemp(name.data());
    if (copy < 0)
        throw std::runtime_error("Impossible de garder le son lu de « " + path +
                                 " » dans un fichier temporaire : " + SystemReason(errno) + ".");
    unlink(name.c_str());
    struct statvfs folderRoom{};
    std::uintmax_t limit = COPY_LIMIT;
    if (fstatvfs(copy, &folderRoom) == 0) {
        const std::uintmax_t free = static_cast<std::uintmax_t>(folderRoom.f_bavail) * folderRoom.f_frsize;
        limit = std::min(limit, free > COPY_MARGIN ? free - COPY_MARGIN : 0);
    }
    if (limit == 0) {
        close(copy);
        throw std::runtime_error("Impossible de garder le son lu de « " + path + " » dans un fichier temporaire : « " +
                                 where + " » n'a plus la place.");
    }
    std::uintmax_t kept = 0;
    bool cut = false;
    const auto keep = [&](const char* data, std::size_t n) {
        const std::size_t room = static_cast<std::size_t>(std::min<std::uintmax_t>(n, limit - kept));
        cut = cut || room < n;
        for (std::size_t done = 0; done < room;) {
            const ssize_t w = write(copy, data + done, room - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                const int error = errno;
                close(copy);
                throw std::runtime_error("Impossible de garder le son lu de « " + path +
                                         " » dans un fichier temporaire : " + SystemReason(error) + ".");
            }
            done += static_cast<std::size_t>(w);
        }
        kept += room;
    };
    keep(stream.Head().data(), stream.Head().size());
    std::vector<char> buffer(1 << 16);
    while (!cut) {
        const ssize_t n = read(stream.Descriptor(), buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            close(copy);
            throw std::runtime_error("La lecture de « " + path + " » a échoué : " + SystemReason(error) + ".");
        }
        keep(buffer.data(), static_cast<std::size_t>(n));
    }
    if (cut)
        std::cerr << "navtex-receive : « " << path << " » est d'un format qui se lit en revenant en arrière : il est "
                  << "gardé dans un fichier temporaire de « " << where << " », arrêté à "
                  << kept / (1024 * 1024) << " Mo, la place permise ; seul ce début est écouté.\n";
    lseek(copy, 0, SEEK_SET);
    return copy;
}

} // namespace

SoundFileInfo ReadSoundFile(const std::string& path, int channel,
                            const std::function<void(const SoundFileInfo&)>& ready,
                            const std::function<bool(const float*, std::size_t)>& sink)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw std::runtime_error("« " + path + " » est un dossier, pas un fichier son.");
    SF_INFO sfInfo{};
    SNDFILE* raw = nullptr;
    std::unique_ptr<Stream> stream;
    SF_VIRTUAL_IO io = StreamIo();
    struct stat status{};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        const int input = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (input < 0)
            throw std::runtime_error("Impossible d'ouvrir « " + path + " » : " + SystemReason(errno) + ".");
        stream = std::make_unique<Stream>(input);
        const Reading reading = ReadingOf(stream->First(MAGIC_BYTES));
        if (stream->Error() != 0)
            throw std::runtime_error("La lecture de « " + path + " » a échoué : " + SystemReason(stream->Error()) +
                                     ".");
        if (reading == Reading::NotSound)
            throw std::runtime_error(Unreadable(path));
        if (reading == Reading::AsItComes) {
            raw = sf_open_virtual(&io, SFM_READ, &sfInfo, stream.get());
            if (raw == nullptr)
                throw std::runtime_error(stream->Error() != 0 ? "La lecture de « " + path + " » a échoué : " +
                                                                    SystemReason(stream->Error()) + "."
                                                              : Unreadable(path));
            stream->Opened(FrameBytes(sfInfo));
        } else {
            const int copy = CopyToTemporaryFile(path, *stream);
            stream.reset();
            // libsndfile closes the copy with the file; the copy has no name left.
            raw = sf_open_fd(copy, SFM_READ, &sfInfo, SF_TRUE);
            if (raw == nullptr) {
                close(copy);
                throw std::runtime_error(Unreadable(path));
            }
        }
    } else {
        raw = sf_open(path.c_str(), SFM_READ, &sfInfo);
    }
    if (raw == nullptr) {
        // libsndfile's reasons are in English: say what the operator can check.
        errno = 0;
        if (std::FILE* plain = std::fopen(path.c_str(), "rb")) {
            std::fclose(plain);
            throw std::runtime_error("Le fichier « " + path + " » n'est pas un fichier son lisible (WAV, FLAC, OGG, "
                                     "AIFF...) : il est d'un autre format, vide ou endommagé.");
        }
        const int error = errno;
        throw std::runtime_error("Impossible d'ouvrir le fichier son « " + path + " » : " +
                                 (error == ENOENT   ? std::string("il n'existe pas")
                                  : error == EACCES ? std::string("lecture non autorisée")
                                  : error == EISDIR ? std::string("c'est un dossier")
                                                    : SystemReason(error)) +
                                 ".");
    }
    std::unique_ptr<SNDFILE, SndFileCloser> file(raw);
    SoundFileInfo info;
    info.sampleRate = sfInfo.samplerate;
    info.channels = sfInfo.channels;
    info.frames = static_cast<long long>(sfInfo.frames);
    // Read as it comes, a format whose header gives no length takes the
    // stream's, which is not known.
    if (stream && info.frames >= UNKNOWN_LENGTH)
        info.frames = 0;
    if (sfInfo.channels <= 0 || sfInfo.channels > 1024)
        throw std::runtime_error("Le fichier son « " + path + " » annonce " + std::to_string(sfInfo.channels) +
                                 " voies : il est sans doute endommagé.");
    if (channel < 1 || channel > sfInfo.channels)
        throw std::runtime_error("Le fichier son « " + path + " » n'a pas de voie " + std::to_string(channel) +
                                 " : il en a " + std::to_string(sfInfo.channels) + ".");
    if (ready)
        ready(info);
    // Floats come out in [-1, 1] whatever the file holds.
    sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const auto channels = static_cast<std::size_t>(sfInfo.channels);
    const std::size_t block = stream ? STREAM_BLOCK_FRAMES : BLOCK_FRAMES;
    std::vector<float> frames(block * channels);
    std::vector<float> mono(block);
    const auto pick = static_cast<std::size_t>(channel - 1);
    for (;;) {
        const sf_count_t n = sf_readf_float(file.get(), frames.data(), static_cast<sf_count_t>(block));
        if (n <= 0)
            break;
        info.framesRead += n;
        for (sf_count_t i = 0; i < n; ++i)
            mono[static_cast<std::size_t>(i)] = frames[static_cast<std::size_t>(i) * channels + pick];
        if (!sink(mono.data(), static_cast<std::size_t>(n))) {
            info.stoppedEarly = true;
            break;
        }
    }
    info.damaged = sf_error(file.get()) != SF_ERR_NO_ERROR || (stream && stream->Error() != 0);
    return info;
}

} // namespace navtex::audio
