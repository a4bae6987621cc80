// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-receive: what a ship's NAVTEX receiver prints, from the bits of a
// line, from a sound file, or from a sound card.
#include "Demodulator.h"
#include "SystemReason.h"
#include "TextCheck.h"
#include "FrenchNumber.h"
#include "Nmea.h"
#include "NmeaOutput.h"
#include "Printout.h"
#include "Receiver.h"
#include "ReceiverMemory.h"
#include "SoundDevice.h"
#include "SoundInput.h"

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

namespace {

constexpr const char* HELP = R"(Usage : navtex-receive [NMEA] < BITS
        navtex-receive --wav FICHIER [--centre HZ] [--reverse] [--channel N]
                       [NMEA]
        navtex-receive --audio [PÉRIPHÉRIQUE] [--centre HZ] [--reverse] [NMEA]
        navtex-receive --audio list
        navtex-receive --wav-dir DOSSIER [--frequency KHZ] [--centre HZ]
NMEA :  --nmea [DESTINATION] [--baud N] [--frequency KHZ]

Affiche ce qu'imprimerait un récepteur NAVTEX en mode B : le message de
ZCZC à la fin de la ligne NNNN. Un caractère perdu dans ses deux
exemplaires s'imprime « * ». Une ligne ZCZC sans rien de lu après elle,
ou une fin (NNNN) sans rien de lu avant elle, n'est pas un message : elle
n'est pas imprimée.

Sans option, lit sur l'entrée standard les bits d'une ligne, sous forme de
caractères 0 et 1 (tout autre caractère est ignoré ; le flux peut commencer
n'importe où, même au milieu d'un caractère). Si un bit se perd ou s'ajoute
sur la ligne, le récepteur retrouve la phase des caractères et poursuit.

  --wav FICHIER   écoute un fichier son (WAV, FLAC, ... ; 16 ou 24 bits ou
                  flottants ; de 4 000 à 384 000 Hz) et imprime chacun des
                  messages qu'il contient, une ligne vide entre deux. Un
                  tube, une FIFO ou /dev/stdin est écouté au fil de ce qui
                  arrive ; ce qui ne commence pas comme un son est refusé.
  --wav-dir DOSSIER
                  écoute une journée simulée d'une station (navtex-broadcast
                  run --wav-dir) comme un récepteur calé sur une fréquence :
                  ses émissions sur --frequency (518 par défaut, 490 ou
                  4209,5), dans l'ordre où elles sont parties ; un message
                  déjà imprimé ne l'est pas de nouveau
  --audio [NOM]   écoute une entrée son (l'entrée par défaut sans nom ; un
                  nom ou une partie de nom ; « list » affiche les entrées).
                  Le message s'imprime au fil de la réception (un
                  caractère environ 2,4 s après son second exemplaire) ;
                  l'écoute s'arrête à la fin du message (NNNN), ou par
                  Ctrl-C. Du son perdu à l'entrée (carte lue trop tard,
                  décodage en retard de plus de 20 s) est signalé sur la
                  sortie d'erreur ; ses caractères s'impriment « * ».
                  Sur le son, un évanouissement ne termine pas le message :
                  ce qu'il a emporté s'imprime « * » au retour du signal.
                  Le message se termine à NNNN, à un nouveau phasage, ou
                  après 15 s sans signal. Un message pris en cours
                  s'imprime à partir de sa ligne suivante, avec une note.
  --centre HZ     fréquence centrale attendue, de 300 à 3 000 Hz (1 000 Hz
                  par défaut) ; le signal est cherché jusqu'à 100 Hz de
                  part et d'autre.
  --reverse       tons inversés : B (bit 1) sur la tonalité basse. Sans
                  cette option, des tons inversés (un récepteur sur
                  l'autre bande latérale) sont reconnus au phasage.
  --channel N     voie du fichier à écouter (1 par défaut).
  --stations LETTRES
                  n'imprime que les messages de ces stations (B1), par
                  exemple « EK » ; toutes par défaut.
  --subjects LETTRES
                  n'imprime que les messages de ces objets (B2), par exemple
                  « EV » ; A, B, D et L sont toujours imprimés, comme le
                  doivent les récepteurs ; tous par défaut.
  --all           imprime chaque message reçu, répétitions comprises : pour
                  contrôler un émetteur.
  --nmea [DESTINATION]
                  donne aussi chaque message imprimé aux instruments du bord
                  (ECDIS, traceur de cartes, passerelle intégrée) en phrases
                  NMEA 0183 $CRNRX (IEC 61162-1). Sans destination (ou
                  « - »), sur la sortie standard, qui ne porte alors que les
                  phrases ; « udp:HÔTE:PORT » : un datagramme UDP par phrase,
                  par exemple udp:192.168.1.255:10110 ; le chemin d'une ligne
                  série, par exemple /dev/ttyUSB0 : 8 bits, sans parité, 1 bit
                  d'arrêt. L'impression reste alors sur la sortie standard.
  --baud N        vitesse de la ligne série : 4 800 bauds par défaut
                  (IEC 61162-1), 38 400 pour une ligne rapide (IEC 61162-2).
  --frequency KHZ fréquence reçue : celle des émissions écoutées avec
                  --wav-dir, et celle que disent les phrases NMEA : 490, 518
                  ou 4209,5. Sans elle, des bits ou un fichier sont dits « non
                  reçus sur l'air » et, sur une entrée son, la fréquence est
                  laissée vide.
  --              fin des options.

Comme un récepteur de navire, navtex-receive n'imprime qu'une fois un
message reçu sans perte notable (4 % de caractères perdus au plus) : une
répétition du même identifiant (B1 B2 B3 B4) dans les 72 heures est écartée,
une note le dit sur la sortie d'erreur. Le numéro 00 s'imprime à chaque
fois. Avec --stations ou --subjects, un message pris en cours, dont
l'identité n'a pas été reçue, n'est pas imprimé : rien ne dit qu'il est
d'une station ou d'un objet choisi (--all l'imprime). Avec --audio et un
choix de stations ou d'objets, l'écoute continue jusqu'au premier message
imprimé.

Les phrases NMEA d'un message disent son identifiant (vide s'il n'a pas
été lu), un numéro de 00 à 99 qui distingue les messages, la fréquence,
l'heure et la date UTC de la fin de sa réception (pour un fichier : de son
décodage), son nombre de caractères et de caractères perdus, et l'état A
(reçu entier jusqu'à NNNN, sans perte) ou V ; puis le texte entre la ligne
ZCZC et la ligne NNNN, chaque fin de ligne écrite ^0D^0A.

Exemples : navtex-encode --bits "GALE 8" | navtex-receive
           navtex-send --wav x.wav "GALE 8" && navtex-receive --wav x.wav
           navtex-receive --audio --frequency 518 --nmea udp:10.0.0.255:10110

Codes de retour :
  0  un message au moins a été imprimé (s'il est incomplet, une note le
     dit sur la sortie d'erreur) ;
  1  aucune synchronisation (phasing) trouvée, fichier ou entrée son
     illisible, écriture impossible sur la sortie standard ou envoi
     impossible des phrases NMEA ;
  2  option refusée ;
  3  synchronisation trouvée, mais aucun début de message (ZCZC), ou
     rien de lu après lui (ou, message pris en cours, avant sa fin) ;
  4  messages reçus, mais aucun imprimé : d'autres stations ou d'autres
     objets que ceux choisis, pris en cours sans leur identité, ou déjà
     reçus.
)";

// The exit statuses listed in HELP.
constexpr int PRINTED = 0;
constexpr int NO_PHASING = 1;
constexpr int FAILED = 1;
constexpr int REFUSED = 2;
constexpr int NO_MESSAGE = 3;
constexpr int NOT_SELECTED = 4;

constexpr const char* PROGRAM = "navtex-receive";

// Writes and flushes standard output; on failure says why and returns false.
bool Write(const std::string& text)
{
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (written && std::fflush(stdout) == 0)
        return true;
    const int error = errno;
    std::cerr << PROGRAM << " : écriture impossible sur la sortie standard : "
              << (error != 0 ? navtex::SystemReason(error) : std::string("erreur inconnue")) << ".\n";
    return false;
}

// Where each message printed goes besides the printout, with --nmea.
struct Outputs {
    bool printout = true; // on standard output, unless the sentences are
    std::unique_ptr<navtex::cli::NmeaOutput> nmea;
    std::optional<int> frequencyIndex;
    int sequence = 0; // of the next message, 00 to 99
};
Outputs g_outputs;

// The printout, on standard output unless the NMEA sentences go there.
bool Print(const std::string& text)
{
    return !g_outputs.printout || Write(text);
}

// A message printed, as NRX sentences for the ship's instruments, received
// now; on failure says why and returns false.
template <typename R>
bool Announce(const R& receiver)
{
    if (!g_outputs.nmea)
        return true;
    navtex::NrxMessage message;
    message.printed = receiver.Printed();
    message.ended = receiver.Finished();
    message.sequence = g_outputs.sequence;
    g_outputs.sequence = (g_outputs.sequence + 1) % 100;
    message.frequencyIndex = g_outputs.frequencyIndex;
    message.receivedAt = static_cast<std::int64_t>(std::time(nullptr));
    if (const auto failed = g_outputs.nmea->Send(navtex::NrxSentences(message))) {
        std::cerr << PROGRAM << " : " << *failed << "\n";
        return false;
    }
    return true;
}

int Refuse(const std::string& reason)
{
    std::cerr << PROGRAM << " : " << reason << "\nVoir navtex-receive --help.\n";
    return REFUSED;
}

// What a ship's receiver keeps: the stations and subjects chosen, the
// identities received.
struct Selection {
    navtex::ReceiverMemory memory;
    int refused = 0;

    // Whether a message decoded is printed; a note says why not.
    bool Accept(const std::string& printed, long received, long lost)
    {
        const navtex::ReceiverMemory::Judgement judged = memory.Judge(printed, received, lost);
        if (judged.Printed())
            return true;
        ++refused;
        std::cerr << PROGRAM << " : " << judged.why << ".\n";
        return false;
    }
    // A message not printed was received: status 4 rather than 3.
    int NothingPrinted(int otherwise) const { return refused > 0 ? NOT_SELECTED : otherwise; }
};

// Why a printout is no message, the phasing having been found.
std::string NoMessage(const std::string& printed)
{
    return navtex::NotAMessage(printed);
}

// How a receiver's reception ended, said the same way for bits and sound.
template <typename R>
int Conclude(const R& receiver, const std::string& alreadyWritten, const char* endOfInput)
{
    if (!receiver.Phased()) {
        std::cerr << PROGRAM << " : aucune synchronisation (phasing) trouvée : rien n'est imprimé.\n";
        return NO_PHASING;
    }
    const std::string printed = receiver.Printed();
    if (!navtex::HoldsMessage(printed)) {
        std::cerr << PROGRAM << " : " << NoMessage(printed) << " : rien n'est imprimé.\n";
        return NO_MESSAGE;
    }
    // An incomplete message still ends its line, for whatever reads next.
    const std::string rest = printed.substr(std::min(alreadyWritten.size(), printed.size()));
    if (!Print(printed.back() == '\n' ? rest : rest + '\n') || !Announce(receiver))
        return FAILED;
    if constexpr (requires { receiver.MissedStart(); }) {
        if (receiver.MissedStart())
            std::cerr << PROGRAM << " : message pris en cours, son début (ZCZC) n'a pas été reçu : "
                                    "imprimé à partir de la ligne suivante.\n";
    }
    if (receiver.SignalLost())
        std::cerr << PROGRAM << " : signal perdu avant la fin du message (NNNN).\n";
    else if (!receiver.Finished())
        std::cerr << PROGRAM << " : " << endOfInput << " avant la fin du message (NNNN).\n";
    return PRINTED;
}

int FromBits(Selection& selection)
{
    navtex::Receiver receiver;
    char buffer[65536];
    std::size_t n;
    while (!receiver.Finished() && !receiver.SignalLost() && (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        for (std::size_t i = 0; i < n; ++i)
            if (buffer[i] == '0' || buffer[i] == '1')
                receiver.PushBit(buffer[i] == '1');
    if (navtex::HoldsMessage(receiver.Printed()) &&
        !selection.Accept(receiver.Printed(), receiver.Received(), receiver.Lost()))
        return selection.NothingPrinted(NO_MESSAGE);
    return Conclude(receiver, {}, "fin des bits");
}

// What to try when a sound gave no phasing.
std::string SoundHint(const navtex::DemodulatorSettings& settings, int channels)
{
    std::string hint = " Le signal a été cherché entre " +
                       navtex::FrenchNumber(settings.centreHz - navtex::DEMODULATOR_SEARCH_HZ) + " et " +
                       navtex::FrenchNumber(settings.centreHz + navtex::DEMODULATOR_SEARCH_HZ) +
                       " Hz : vérifiez --centre";
    if (channels > 1)
        hint += " ; le fichier a " + std::to_string(channels) + " voies : essayez --channel";
    return hint + ".";
}

// Messages printed so far, over every file heard: a blank line between two.
int g_printedMessages = 0;

int FromFile(const std::string& path, navtex::DemodulatorSettings settings, int channel, Selection& selection)
{
    std::unique_ptr<navtex::Demodulator> demodulator;
    navtex::audio::SoundFileInfo info;
    int printed = 0;
    int fragments = 0; // a ZCZC line, or an end, with nothing read beside it
    bool phased = false;
    bool writeFailed = false;
    // One message ends: it is printed if a receiver would, and a new
    // receiver hears the rest.
    const auto conclude = [&](const char* endOfInput) {
        phased = phased || demodulator->Phased();
        const std::string text = demodulator->Printed();
        if (text.empty())
            return true;
        if (!navtex::HoldsMessage(text)) {
            ++fragments;
            std::cerr << PROGRAM << " : " << NoMessage(text) << " : non imprimé.\n";
            return true;
        }
        if (!selection.Accept(text, demodulator->Received(), demodulator->Lost()))
            return true;
        if (g_printedMessages > 0 && !Print("\n"))
            return false;
        ++printed;
        ++g_printedMessages;
        return Conclude(*demodulator, {}, endOfInput) == PRINTED;
    };
    try {
        info = navtex::audio::ReadSoundFile(
            path, channel,
            [&](const navtex::audio::SoundFileInfo& file) {
                settings.sampleRate = file.sampleRate;
                if (const auto reason = navtex::CheckDemodulatorSettings(settings))
                    throw std::invalid_argument("« " + path + " » : " + *reason);
                demodulator = std::make_unique<navtex::Demodulator>(settings);
            },
            [&](const float* samples, std::size_t n) {
                std::size_t used = 0;
                while (used < n) {
                    used += demodulator->Push(samples + used, n - used);
                    if (demodulator->Done()) {
                        if (!conclude("fin du fichier")) {
                            writeFailed = true;
                            return false;
                        }
                        demodulator = std::make_unique<navtex::Demodulator>(settings);
                    }
                }
                return true;
            });
    } catch (const std::invalid_argument& e) {
        std::cerr << PROGRAM << " : " << e.what() << "\n";
        return REFUSED;
    } catch (const std::exception& e) {
        std::cerr << PROGRAM << " : " << e.what() << "\n";
        return FAILED;
    }
    if (writeFailed)
        return FAILED;
    const std::string file = "le fichier son « " + path + " »";
    if (info.framesRead == 0) {
        std::cerr << PROGRAM << " : " << file
                  << (info.damaged ? " est endommagé : aucun échantillon n'a pu être lu.\n"
                                   : " ne contient aucun échantillon.\n");
        return FAILED;
    }
    // One reason for a file that ends early, whether it says so or not;
    // what was heard before is printed all the same.
    const auto read = navtex::FrenchNumber(static_cast<double>(info.framesRead));
    if (info.damaged)
        std::cerr << PROGRAM << " : " << file << " est endommagé : sa lecture s'arrête après " << read
                  << " échantillons" << (info.frames > info.framesRead
                                             ? " sur " + navtex::FrenchNumber(static_cast<double>(info.frames)) +
                                                   " annoncés"
                                             : std::string())
                  << ".\n";
    else if (!info.stoppedEarly && info.framesRead < info.frames)
        std::cerr << PROGRAM << " : " << file << " est tronqué : " << read << " échantillons lus sur "
                  << navtex::FrenchNumber(static_cast<double>(info.frames)) << " annoncés.\n";
    demodulator->Flush();
    const char* end = info.damaged ? "fin de la partie lisible du fichier" : "fin du fichier";
    if (!demodulator->Printed().empty()) {
        if (!conclude(end))
            return FAILED;
    } else {
        phased = phased || demodulator->Phased();
    }
    if (printed > 0)
        return PRINTED;
    if (selection.refused > 0)
        return NOT_SELECTED;
    if (fragments > 0)
        return NO_MESSAGE;
    if (!phased) {
        std::cerr << PROGRAM << " : aucune synchronisation (phasing) trouvée : rien n'est imprimé."
                  << SoundHint(settings, info.channels) << "\n";
        return NO_PHASING;
    }
    std::cerr << PROGRAM << " : synchronisation trouvée, mais aucun début de message (ZCZC) : "
                            "rien n'est imprimé.\n";
    return NO_MESSAGE;
}

std::atomic<navtex::audio::DeviceRecorder*> g_recorder{nullptr};

// Sound the input lost, said on standard error: the first loss at once,
// then at most one line for every few seconds of sound, so that a machine
// that keeps falling behind does not bury the printout; what was not said
// yet is said at the end.
class LossReport {
public:
    void Lost(const navtex::audio::InputLoss& loss)
    {
        ++m_times;
        m_seconds += loss.seconds;
        m_exact = m_exact && loss.exact;
        m_known = m_known && (loss.exact || loss.seconds > 0);
        if (m_said == 0 || m_heardSince >= SAY_EVERY_SECONDS)
            Say();
    }
    void Heard(double seconds) { m_heardSince += seconds; }
    void End()
    {
        if (m_times > 0)
            Say();
    }

private:
    static constexpr double SAY_EVERY_SECONDS = 5;

    void Say()
    {
        std::string how = m_times > 1 ? std::to_string(m_times) + " fois, " : std::string();
        if (m_known)
            how += (m_exact ? "" : "environ ") + navtex::FrenchNumber(std::max(m_seconds, 0.01)) + " s" +
                   (m_times > 1 ? " en tout" : "");
        else
            how += "durée inconnue";
        how += m_exact ? " ; le décodage avait trop de retard" : " ; l'entrée n'a pas été lue à temps";
        std::cerr << PROGRAM << " : des échantillons ont été perdus à l'entrée son (" << how
                  << ") : les caractères de ce moment s'impriment « * ».\n";
        ++m_said;
        m_times = 0;
        m_seconds = 0;
        m_exact = true;
        m_known = true;
        m_heardSince = 0;
    }

    long m_said = 0;
    long m_times = 0;
    double m_seconds = 0;
    bool m_exact = true;
    bool m_known = true;
    double m_heardSince = 0;
};

extern "C" void StopListening(int)
{
    if (auto* recorder = g_recorder.load())
        recorder->RequestStop();
}

std::optional<double> Number(std::string text);

// For the tests alone, set in their environment: a number of seconds, or nothing.
std::optional<double> TestSeconds(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    const auto seconds = Number(value);
    return seconds && *seconds >= 0 ? seconds : std::nullopt;
}

int FromDevice(const std::string& device, navtex::DemodulatorSettings settings, Selection& selection)
{
    try {
        if (device == "list") {
            const auto devices = navtex::audio::ListInputDevices();
            if (devices.empty()) {
                std::cerr << PROGRAM << " : aucune entrée son trouvée : ni carte son, ni serveur de son (PulseAudio, "
                                        "PipeWire) joignable. Vérifiez que la carte est reconnue (arecord -l) et que "
                                        "le serveur de son tourne dans cette session.\n";
                return FAILED;
            }
            return Write(navtex::audio::DescribeInputDevices(devices)) ? PRINTED : FAILED;
        }
        // The tests make the input's buffer small, and hold the decoding up
        // once in the message as a busy machine does.
        navtex::audio::RecordSettings recordSettings;
        if (const auto buffer = TestSeconds("NAVTEX_TEST_INPUT_BUFFER_SECONDS"))
            recordSettings.buffer = std::chrono::milliseconds(std::lround(*buffer * 1000));
        std::optional<double> holdUp = TestSeconds("NAVTEX_TEST_HOLD_DECODING_SECONDS");
        navtex::audio::DeviceRecorder recorder(device, recordSettings);
        std::unique_ptr<navtex::Demodulator> demodulator;
        std::string written;
        bool writeFailed = false;
        LossReport losses;
        // Nothing heard across a loss is spliced: the receiver is told of it.
        recorder.OnLoss([&](const navtex::audio::InputLoss& loss) {
            if (demodulator)
                demodulator->Gap(loss.seconds, loss.exact);
            losses.Lost(loss);
        });
        recorder.OnStarted([&](double rate) {
            settings.sampleRate = rate;
            demodulator = std::make_unique<navtex::Demodulator>(settings);
            std::cerr << PROGRAM << " : écoute de « " << recorder.Device().name << " » à "
                      << navtex::FrenchNumber(rate) << " Hz ; Ctrl-C pour arrêter.\n";
        });
        g_recorder = &recorder;
        std::signal(SIGINT, StopListening);
        std::signal(SIGTERM, StopListening);
        recorder.Record([&](const float* samples, std::size_t n) {
            demodulator->Push(samples, n);
            losses.Heard(static_cast<double>(n) / settings.sampleRate);
            // The message as it comes, for an operator watching the air, as
            // far as it will not be read again, once its identity says a
            // receiver prints it.
            const std::string printed = demodulator->Printed().substr(0, demodulator->Settled());
            if (navtex::HoldsMessage(printed) && printed.size() > written.size() &&
                selection.memory.Peek(printed).Printed()) {
                if (!Print(printed.substr(written.size()))) {
                    writeFailed = true;
                    return false;
                }
                written = printed;
                if (holdUp) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(*holdUp));
                    holdUp.reset();
                }
            }
            if (!demodulator->Done())
                return true;
            // A message not printed, or no message but a ZCZC line or an
            // end: the listening goes on to the next one.
            const std::string whole = demodulator->Printed();
            if (!whole.empty() && written.empty() && !navtex::HoldsMessage(whole)) {
                std::cerr << PROGRAM << " : " << NoMessage(whole) << " : non imprimé.\n";
                demodulator->Reset();
                return true;
            }
            if (!whole.empty() && written.empty() &&
                !selection.Accept(whole, demodulator->Received(), demodulator->Lost())) {
                demodulator->Reset();
                return true;
            }
            return false;
        });
        g_recorder = nullptr;
        losses.End();
        if (writeFailed)
            return FAILED;
        if (written.empty() && demodulator->Printed().empty() && selection.refused > 0)
            return NOT_SELECTED;
        return Conclude(*demodulator, written, "écoute arrêtée");
    } catch (const std::exception& e) {
        g_recorder = nullptr;
        std::cerr << PROGRAM << " : " << e.what() << "\n";
        return FAILED;
    }
}

bool LettersOnly(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// A number written with a comma or a point.
std::optional<double> Number(std::string text)
{
    for (char& c : text)
        if (c == ',')
            c = '.';
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size())
            return v;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

// A simulated day of a station (navtex-broadcast run --wav-dir), heard as
// a receiver tuned to one frequency hears it: that frequency's files in the
// order they went out, with one memory of what was printed.
int FromDay(const std::string& folder, const std::string& tag, const navtex::DemodulatorSettings& settings,
            Selection& selection, std::int64_t& heardAt)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return Refuse("le dossier « " + navtex::Printable(folder) + " » n'existe pas.");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // « 20261221T004000Z-490-EA01.wav »
        if (name.size() > 17 && name[15] == 'Z' && name.compare(16, tag.size() + 2, "-" + tag + "-") == 0 &&
            name.ends_with(".wav"))
            files.push_back(entry.path().string());
    }
    if (ec)
        return Refuse("le dossier « " + navtex::Printable(folder) + " » ne se lit pas : " + ec.message() + ".");
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::cerr << PROGRAM << " : aucune émission sur " << (tag == "4209" ? "4209,5" : tag) << " kHz dans « "
                  << folder << " ».\n";
        return NO_MESSAGE;
    }
    int status = NO_MESSAGE;
    for (const std::string& file : files) {
        // The receiver's memory keeps the day's own time: each file was
        // heard at the start its name gives.
        std::tm start{};
        const std::string name = std::filesystem::path(file).filename().string();
        if (std::sscanf(name.c_str(), "%4d%2d%2dT%2d%2d%2dZ", &start.tm_year, &start.tm_mon, &start.tm_mday,
                        &start.tm_hour, &start.tm_min, &start.tm_sec) == 6) {
            start.tm_year -= 1900;
            start.tm_mon -= 1;
            heardAt = static_cast<std::int64_t>(timegm(&start));
        }
        const int heard = FromFile(file, settings, 1, selection);
        if (heard == FAILED)
            return FAILED;
        if (heard == PRINTED || status == NO_MESSAGE)
            status = heard;
    }
    return status;
}

int main(int argc, char** argv)
{
    std::optional<std::string> wav;
    std::optional<std::string> wavDir;
    std::optional<std::string> tag; // the frequency as a simulated day's files name it
    std::optional<std::string> device;
    navtex::DemodulatorSettings settings;
    std::optional<int> channel;
    std::optional<std::string> stations;
    std::optional<std::string> subjects;
    bool all = false;
    std::optional<std::string> nmea; // empty: standard output
    std::optional<std::string> baud;
    std::optional<int> frequency;
    bool soundOption = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc && argv[i + 1][0] != '-';
        if (!options || arg.empty() || arg[0] != '-')
            return Refuse("argument en trop « " + std::string(arg) + " » : navtex-receive ne prend que des options.");
        if (arg == "--") {
            options = false;
        } else if (arg == "--help" || arg == "-h") {
            return Write(HELP) ? PRINTED : FAILED;
        } else if (arg == "--wav") {
            if (i + 1 >= argc)
                return Refuse("--wav demande un nom de fichier.");
            if (wav)
                return Refuse("--wav est donné deux fois : un seul fichier à la fois.");
            wav = argv[++i];
        } else if (arg == "--wav-dir") {
            if (i + 1 >= argc)
                return Refuse("--wav-dir demande le dossier d'une journée simulée (navtex-broadcast run --wav-dir).");
            if (wavDir)
                return Refuse("--wav-dir est donné deux fois.");
            wavDir = argv[++i];
        } else if (arg == "--audio") {
            if (device)
                return Refuse("--audio est donné deux fois.");
            device = hasValue ? argv[++i] : "";
        } else if (arg == "--centre") {
            if (i + 1 >= argc)
                return Refuse("--centre demande une fréquence en Hz.");
            const auto v = Number(argv[++i]);
            if (!v)
                return Refuse(std::string("fréquence centrale invalide « ") + argv[i] + " ».");
            settings.centreHz = *v;
            soundOption = true;
        } else if (arg == "--reverse") {
            settings.reverse = true;
            settings.detectSense = false;
            soundOption = true;
        } else if (arg == "--channel") {
            const auto v = i + 1 < argc ? Number(argv[++i]) : std::nullopt;
            if (!v || *v != std::floor(*v) || *v < 1 || *v > 1024)
                return Refuse("--channel demande un numéro de voie, de 1 à 1\u202F024.");
            channel = static_cast<int>(*v);
        } else if (arg == "--stations" || arg == "--subjects") {
            std::optional<std::string>& letters = arg == "--stations" ? stations : subjects;
            const std::string what = arg == "--stations" ? "de stations (B1)" : "d'objets (B2)";
            if (letters)
                return Refuse(std::string(arg) + " est donné deux fois.");
            if (i + 1 >= argc || !LettersOnly(argv[i + 1]))
                return Refuse(std::string(arg) + " demande des lettres " + what + ", de A à Z, par exemple « " +
                              (arg == "--stations" ? "EK" : "EV") + " ».");
            letters = argv[++i];
        } else if (arg == "--all") {
            all = true;
        } else if (arg == "--nmea") {
            if (nmea)
                return Refuse("--nmea est donné deux fois : une seule destination.");
            nmea = hasValue || (i + 1 < argc && std::string_view(argv[i + 1]) == "-") ? argv[++i] : "";
        } else if (arg == "--baud") {
            if (baud)
                return Refuse("--baud est donné deux fois.");
            if (i + 1 >= argc)
                return Refuse("--baud demande la vitesse de la ligne série, par exemple 4\u202F800.");
            baud = argv[++i];
        } else if (arg == "--frequency") {
            if (frequency)
                return Refuse("--frequency est donné deux fois.");
            if (i + 1 >= argc)
                return Refuse("--frequency demande la fréquence reçue en kHz : 490, 518 ou 4209,5.");
            frequency = navtex::NrxFrequencyIndex(argv[++i]);
            tag = std::string(argv[i]).substr(0, 4) == "4209" ? "4209" : std::string(argv[i]);
            if (!frequency)
                return Refuse("fréquence « " + navtex::Printable(argv[i]) +
                              " » refusée : 490, 518 ou 4209,5 (kHz), celles de NAVTEX.");
        } else {
            return Refuse("option inconnue « " + std::string(arg) + " ».");
        }
    }
    if (all && (stations || subjects))
        return Refuse("--all imprime tout ce qui est reçu : il ne va pas avec --stations ni --subjects.");
    // A simulated day is heard at its own times; anything else now.
    std::int64_t heardAt = 0;
    Selection selection{navtex::ReceiverMemory([&heardAt] {
        return heardAt != 0 ? heardAt : static_cast<std::int64_t>(std::time(nullptr));
    })};
    selection.memory.PrintEverything(all);
    selection.memory.SelectStations(stations.value_or(""));
    selection.memory.SelectSubjects(subjects.value_or(""));
    if ((wav || device) && wavDir)
        return Refuse("--wav-dir écoute une journée simulée : ni --wav ni --audio avec lui.");
    if (channel && wavDir)
        return Refuse("--channel ne vaut que pour --wav.");
    if (wav && device)
        return Refuse("--wav et --audio ne vont pas ensemble : écoutez un fichier ou une entrée son.");
    if (soundOption && !wav && !device && !wavDir)
        return Refuse("--centre et --reverse ne valent que pour --wav ou --audio.");
    if (channel && !wav)
        return Refuse("--channel ne vaut que pour --wav : une entrée son s'écoute en mono.");
    if (wav || device || wavDir) {
        // The centre is checked before any file or device is opened; what
        // depends on the sample rate, once the rate is known.
        navtex::DemodulatorSettings probe = settings;
        probe.sampleRate = navtex::DEMODULATOR_MAX_RATE;
        if (const auto reason = navtex::CheckDemodulatorSettings(probe))
            return Refuse(*reason);
    }
    if (baud && !nmea)
        return Refuse("--baud ne vaut qu'avec --nmea.");
    if (frequency && !nmea && !wavDir)
        return Refuse("--frequency ne vaut qu'avec --nmea ou --wav-dir.");
    if (nmea) {
        const auto parsed = navtex::cli::ParseNmeaDestination(*nmea, baud);
        if (const auto* refusal = std::get_if<std::string>(&parsed))
            return Refuse(*refusal);
        const auto& destination = std::get<navtex::cli::NmeaDestination>(parsed);
        try {
            g_outputs.nmea = std::make_unique<navtex::cli::NmeaOutput>(destination);
        } catch (const navtex::cli::NmeaOutput::Error& e) {
            if (e.refused)
                return Refuse(e.reason);
            std::cerr << PROGRAM << " : " << e.reason << "\n";
            return FAILED;
        }
        g_outputs.printout = destination.kind != navtex::cli::NmeaDestination::Kind::StandardOutput;
        // Bits and files were not heard on the air; a sound input was, on
        // a frequency the program is not told of.
        g_outputs.frequencyIndex = frequency ? frequency
                                   : device  ? std::nullopt
                                             : std::optional(navtex::NRX_NOT_ON_AIR);
    }
    if (wavDir)
        return FromDay(*wavDir, tag.value_or("518"), settings, selection, heardAt);
    if (wav)
        return FromFile(*wav, settings, channel.value_or(1), selection);
    if (device)
        return FromDevice(*device, settings, selection);
    return FromBits(selection);
}
