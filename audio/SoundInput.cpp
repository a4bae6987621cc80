#include "SoundInput.h"
#include "SystemReason.h"

#include <sndfile.h>

#include <cerrno>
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

} // namespace

SoundFileInfo ReadSoundFile(const std::string& path, int channel,
                            const std::function<void(const SoundFileInfo&)>& ready,
                            const std::function<bool(const float*, std::size_t)>& sink)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw std::runtime_error("« " + path + " » est un dossier, pas un fichier son.");
    SF_INFO sfInfo{};
    SNDFILE* raw = sf_open(path.c_str(), SFM_READ, &sfInfo);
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
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw std::runtime_error("La lecture du fichier son « " + path + " » a échoué après " +
                                 std::to_string(info.framesRead) + " échantillons : le fichier est endommagé.");
    return info;
}

} // namespace navtex::audio
