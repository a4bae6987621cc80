#include "SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace navtex::audio {

namespace {

constexpr std::size_t BLOCK_SAMPLES = 4096;

// Closes the file on every path out, exceptions included.
struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

[[noreturn]] void FailWriting(const std::string& path, const std::string& why)
{
    std::remove(path.c_str());
    throw std::runtime_error("L'écriture du fichier « " + path + " » a échoué (" + why +
                             ") : vérifiez la place libre sur le disque, puis recommencez.");
}

} // namespace

bool IsFlacName(const std::string& path)
{
    static constexpr std::string_view SUFFIX = ".flac";
    if (path.size() < SUFFIX.size())
        return false;
    return std::equal(SUFFIX.begin(), SUFFIX.end(), path.end() - static_cast<std::ptrdiff_t>(SUFFIX.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

void WriteEmissionFile(const std::string& path, const FskSettings& settings, const std::vector<std::uint8_t>& bits)
{
    // Built first, so that refused settings leave no empty file behind.
    FskModulator modulator(settings, bits);

    SF_INFO info{};
    info.samplerate = settings.sampleRate;
    info.channels = 1;
    info.format = (IsFlacName(path) ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    SNDFILE* raw = sf_open(path.c_str(), SFM_WRITE, &info);
    if (raw == nullptr)
        throw std::runtime_error("Impossible de créer le fichier « " + path + " » (" + sf_strerror(nullptr) +
                                 ") : vérifiez que le dossier existe et que vous avez le droit d'y écrire.");
    std::unique_ptr<SNDFILE, SndFileCloser> file(raw);
    // A full-scale sample must saturate, not wrap round to the other sign.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    std::array<float, BLOCK_SAMPLES> block;
    while (const std::size_t n = modulator.Render(block.data(), block.size())) {
        const auto wanted = static_cast<sf_count_t>(n);
        if (sf_write_float(file.get(), block.data(), wanted) != wanted) {
            const std::string why = sf_strerror(file.get());
            file.reset();
            FailWriting(path, why);
        }
    }
    // FLAC flushes its last frames on closing: that can fail too.
    if (sf_close(file.release()) != 0)
        FailWriting(path, "fermeture du fichier");
}

} // namespace navtex::audio
