// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundFile.h"

#include "SystemReason.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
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

[[noreturn]] void FailWriting(const std::string& path, const std::string& written, const std::string& why)
{
    // Only the working file is ours to remove: a pipe or a device given by
    // name is left as it was.
    if (written != path)
        std::remove(written.c_str());
    throw std::runtime_error("L'écriture du fichier « " + path + " » a échoué (" + why +
                             ") : vérifiez la place libre sur le disque, puis recommencez." +
                             (written != path ? " Le fichier qui portait ce nom, s'il y en avait un, est resté intact."
                                              : std::string()));
}

// Where the sound is written before it takes its name: beside it, so that
// the rename is atomic, and an older file of that name stays whole until
// the new one is. A pipe or a device is written to directly.
std::string WorkingName(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return path;
    static std::atomic<int> count{0};
    return path + ".en-cours-" + std::to_string(getpid()) + "-" + std::to_string(count++);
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
    const std::string written = WorkingName(path);
    errno = 0;
    SNDFILE* raw = sf_open(written.c_str(), SFM_WRITE, &info);
    if (raw == nullptr) {
        const int error = errno;
        // Made, then found unwritable (a full disk): not left behind.
        if (written != path)
            std::remove(written.c_str());
        throw std::runtime_error("Impossible de créer le fichier « " + path + " » (" +
                                 (error != 0 ? SystemReason(error) : std::string(sf_strerror(nullptr))) +
                                 ") : vérifiez que le dossier existe et que vous avez le droit d'y écrire.");
    }
    std::unique_ptr<SNDFILE, SndFileCloser> file(raw);
    // A full-scale sample must saturate, not wrap round to the other sign.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    std::array<float, BLOCK_SAMPLES> block;
    while (const std::size_t n = modulator.Render(block.data(), block.size())) {
        const auto wanted = static_cast<sf_count_t>(n);
        errno = 0;
        if (sf_write_float(file.get(), block.data(), wanted) != wanted) {
            const int error = errno;
            const std::string why = error != 0 ? SystemReason(error) : std::string(sf_strerror(file.get()));
            file.reset();
            FailWriting(path, written, why);
        }
    }
    // FLAC flushes its last frames on closing: that can fail too.
    errno = 0;
    if (sf_close(file.release()) != 0)
        FailWriting(path, written, errno != 0 ? SystemReason(errno) : "fermeture du fichier");
    if (written != path && std::rename(written.c_str(), path.c_str()) != 0)
        FailWriting(path, written, SystemReason(errno));
}

} // namespace navtex::audio
