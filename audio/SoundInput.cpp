// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundInput.h"
#include "SystemReason.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace navtex::audio {

namespace {

constexpr std::size_t BLOCK_FRAMES = 8192;

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// A pipe, a FIFO or a terminal cannot be read back: libsndfile needs to
// seek in most formats (FLAC among them). Its content goes to an unnamed
// temporary file first, read like any file. Returns the open descriptor.
int CopyToTemporaryFile(const std::string& path, int input)
{
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/navtex-receive-XXXXXX";
    const int copy = mkstemp(name.data());
    if (copy < 0)
        throw std::runtime_error("Impossible de garder le son lu de « " + path +
                                 " » dans un fichier temporaire : " + SystemReason(errno) + ".");
    unlink(name.c_str());
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(input, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            close(copy);
            throw std::runtime_error("La lecture de « " + path + " » a échoué : " + SystemReason(error) + ".");
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(copy, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                const int error = errno;
                close(copy);
                throw std::runtime_error("Impossible de garder le son lu de « " + path +
                                         " » dans un fichier temporaire : " + SystemReason(error) + ".");
            }
            done += w;
        }
    }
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
    struct stat status{};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        const int input = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (input < 0)
            throw std::runtime_error("Impossible d'ouvrir « " + path + " » : " + SystemReason(errno) + ".");
        int copy = -1;
        try {
            copy = CopyToTemporaryFile(path, input);
        } catch (...) {
            close(input);
            throw;
        }
        close(input);
        // libsndfile closes the copy with the file; the copy has no name left.
        raw = sf_open_fd(copy, SFM_READ, &sfInfo, SF_TRUE);
        if (raw == nullptr) {
            close(copy);
            throw std::runtime_error("« " + path + " » ne donne pas un son lisible (WAV, FLAC, OGG, AIFF...) : il "
                                     "est d'un autre format, vide ou endommagé.");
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
    std::vector<float> frames(BLOCK_FRAMES * channels);
    std::vector<float> mono(BLOCK_FRAMES);
    const auto pick = static_cast<std::size_t>(channel - 1);
    for (;;) {
        const sf_count_t n = sf_readf_float(file.get(), frames.data(), static_cast<sf_count_t>(BLOCK_FRAMES));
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
    info.damaged = sf_error(file.get()) != SF_ERR_NO_ERROR;
    return info;
}

} // namespace navtex::audio
