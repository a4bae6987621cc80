// SPDX-License-Identifier: GPL-3.0-or-later
#include "Ptt.h"

#include <hamlib/rig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <mutex>

namespace navtex::audio {

namespace {

const char* const FORMS = "  none                      pas de commande (VOX du poste)\n"
                          "  rts:PÉRIPHÉRIQUE          ligne RTS d'un port série (ex. rts:/dev/ttyUSB0)\n"
                          "  dtr:PÉRIPHÉRIQUE          ligne DTR d'un port série\n"
                          "  cat:MODÈLE:PÉRIPHÉRIQUE[:VITESSE]\n"
                          "                            commande CAT au poste de modèle Hamlib MODÈLE\n"
                          "                            (ex. cat:3073:/dev/ttyUSB0:19200 ; liste : rigctl -l)\n"
                          "  dummy                     poste fictif de Hamlib, pour les essais\n";

[[noreturn]] void Refuse(const std::string& text, const std::string& why)
{
    throw std::invalid_argument("Commande d'émission (PTT) « " + text + " » invalide : " + why +
                                ".\nFormes admises :\n" + FORMS);
}

bool ParseNumber(const std::string& s, int& value)
{
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Hamlib's own texts are in English: the common ones in French; for the
// rest, rigerror2() (rigerror() appends its saved debug trace).
std::string HamlibError(int code)
{
    switch (code < 0 ? -code : code) {
    case RIG_EINVAL:
        return "paramètre refusé";
    case RIG_ECONF:
        return "configuration invalide (port série, vitesse...)";
    case RIG_ENOMEM:
        return "mémoire insuffisante";
    case RIG_ENIMPL:
    case RIG_ENAVAIL:
        return "fonction non disponible sur cet appareil";
    case RIG_ETIMEOUT:
        return "pas de réponse dans le délai";
    case RIG_EIO:
        return "erreur d'entrée-sortie (ouverture du port comprise)";
    case RIG_EPROTO:
        return "erreur de protocole";
    case RIG_ERJCTED:
        return "commande refusée par l'appareil";
    case RIG_EPOWER:
        return "l'appareil n'est pas sous tension";
    default:
        break;
    }
    std::string text = rigerror2(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

void QuietHamlib()
{
    static std::once_flag once;
    std::call_once(once, [] { rig_set_debug(RIG_DEBUG_NONE); });
}

int SetConf(RIG* rig, const char* name, const std::string& value)
{
    return rig_set_conf(rig, rig_token_lookup(rig, name), value.c_str());
}

// What to check, from what the system says of the device.
std::string DeviceAdvice(const PttConfig& config)
{
    const std::string& path = config.device;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return "Le périphérique « " + path +
                   " » n'existe pas : vérifiez le chemin et que le câble (adaptateur USB-série) est branché.";
        if (errno == EACCES)
            return "Droits insuffisants pour atteindre « " + path +
                   " » : ajoutez l'utilisateur au groupe dialout (puis reconnectez-vous).";
    }
    if (access(path.c_str(), R_OK | W_OK) != 0)
        return "Droits insuffisants sur « " + path +
               " » : ajoutez l'utilisateur au groupe dialout (puis reconnectez-vous).";
    if (config.kind == PttKind::Cat)
        return "Vérifiez le câble, que le poste est allumé, le numéro de modèle Hamlib (" +
               std::to_string(config.model) + ", liste : rigctl -l) et la vitesse du port.";
    return "Vérifiez que « " + path + " » est bien un port série et que le câble est branché.";
}

} // namespace

PttConfig ParsePttConfig(const std::string& text)
{
    const std::string lower = Lower(text);
    if (lower == "none")
        return {};
    if (lower == "dummy")
        return {PttKind::Dummy, RIG_MODEL_DUMMY, {}, 0};
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        Refuse(text, "forme inconnue");
    const std::string kind = Lower(text.substr(0, colon));
    const std::string rest = text.substr(colon + 1);
    if (kind == "rts" || kind == "dtr") {
        if (rest.empty())
            Refuse(text, "le périphérique série manque");
        return {kind == "rts" ? PttKind::Rts : PttKind::Dtr, 0, rest, 0};
    }
    if (kind != "cat")
        Refuse(text, "forme inconnue « " + text.substr(0, colon) + " »");
    const auto modelEnd = rest.find(':');
    PttConfig config{PttKind::Cat, 0, {}, 0};
    if (!ParseNumber(rest.substr(0, modelEnd), config.model) || config.model <= 0)
        Refuse(text, "le modèle Hamlib doit être un numéro (liste : rigctl -l)");
    if (modelEnd == std::string::npos)
        Refuse(text, "le périphérique série manque");
    config.device = rest.substr(modelEnd + 1);
    const auto baudStart = config.device.rfind(':');
    if (baudStart != std::string::npos) {
        if (!ParseNumber(config.device.substr(baudStart + 1), config.baud) || config.baud <= 0)
            Refuse(text, "la vitesse doit être un nombre de bauds (ex. 9600)");
        config.device.erase(baudStart);
    }
    if (config.device.empty())
        Refuse(text, "le périphérique série manque");
    return config;
}

Ptt::Ptt(PttConfig config) : m_config(std::move(config)) {}

Ptt::~Ptt()
{
    if (!m_open)
        return;
    // Released even when not known keyed: the state may be unknown after a
    // failed call, and a second release costs nothing.
    try {
        Set(false);
    } catch (...) {
    }
    Close();
}

std::string Ptt::Describe() const
{
    switch (m_config.kind) {
    case PttKind::None:
        return "aucune (VOX)";
    case PttKind::Rts:
        return "RTS de " + m_config.device;
    case PttKind::Dtr:
        return "DTR de " + m_config.device;
    case PttKind::Cat:
        return "CAT au modèle Hamlib " + std::to_string(m_config.model) + " sur " + m_config.device +
               (m_config.baud ? " à " + std::to_string(m_config.baud) + " bauds" : std::string());
    case PttKind::Dummy:
        return "poste fictif de Hamlib";
    }
    return {};
}

void Ptt::Open()
{
    if (m_open)
        return;
    if (m_config.kind == PttKind::None) {
        m_open = true;
        return;
    }
    QuietHamlib();
    const rig_model_t model = m_config.kind == PttKind::Cat ? m_config.model : RIG_MODEL_DUMMY;
    RIG* rig = rig_init(model);
    if (!rig)
        throw std::runtime_error("Modèle Hamlib inconnu : " + std::to_string(model) +
                                 ". Vérifiez le numéro de modèle (liste : rigctl -l).");
    const std::string what = "Impossible d'ouvrir la commande d'émission (PTT) " + Describe();
    int code = RIG_OK;
    switch (m_config.kind) {
    case PttKind::Rts:
    case PttKind::Dtr:
        // The dummy rig stands for a radio with no CAT; Hamlib drives the
        // serial line itself.
        code = SetConf(rig, "ptt_type", m_config.kind == PttKind::Rts ? "RTS" : "DTR");
        if (code == RIG_OK)
            code = SetConf(rig, "ptt_pathname", m_config.device);
        break;
    case PttKind::Cat:
        code = SetConf(rig, "rig_pathname", m_config.device);
        if (code == RIG_OK && m_config.baud)
            code = SetConf(rig, "serial_speed", std::to_string(m_config.baud));
        if (code == RIG_OK && rig->caps->ptt_type == RIG_PTT_NONE) {
            rig_cleanup(rig);
            throw std::runtime_error(what + " : ce modèle ne commande pas l'émission par CAT. "
                                            "Choisissez rts: ou dtr: selon le câble.");
        }
        break;
    case PttKind::Dummy:
        code = SetConf(rig, "ptt_type", "RIG");
        break;
    case PttKind::None:
        break;
    }
    if (code != RIG_OK) {
        rig_cleanup(rig);
        throw std::runtime_error(what + " : réglage refusé par Hamlib (" + HamlibError(code) + ").");
    }
    code = rig_open(rig);
    if (code != RIG_OK) {
        rig_cleanup(rig);
        std::string reason = what + " : " + HamlibError(code) + ".";
        if (!m_config.device.empty())
            reason += " " + DeviceAdvice(m_config);
        throw std::runtime_error(reason);
    }
    m_rig = rig;
    m_open = true;
    // A line or a rig may start keyed: the station begins on receive.
    try {
        Set(false);
    } catch (...) {
        Close();
        throw;
    }
}

void Ptt::Key()
{
    Open();
    Set(true);
}

void Ptt::Release()
{
    Open();
    Set(false);
}

bool Ptt::ReadBack()
{
    if (!m_rig)
        return m_keyed;
    ptt_t state = RIG_PTT_OFF;
    if (rig_get_ptt(m_rig, RIG_VFO_CURR, &state) != RIG_OK)
        return m_keyed;
    return state != RIG_PTT_OFF;
}

void Ptt::Set(bool on)
{
    if (m_rig) {
        const int code = rig_set_ptt(m_rig, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
        if (code != RIG_OK) {
            if (on)
                m_keyed = true; // unknown: a release must still be tried
            throw std::runtime_error(
                std::string(on ? "Le passage en émission (PTT) a échoué"
                               : "Le retour en réception (PTT) a échoué : l'émetteur peut être resté en émission") +
                " (" + Describe() + " : " + HamlibError(code) + "). Vérifiez le câble et le poste.");
        }
    }
    m_keyed = on;
    if (onChange)
        onChange(ReadBack());
}

void Ptt::Close() noexcept
{
    if (m_rig) {
        rig_close(m_rig);
        rig_cleanup(m_rig);
        m_rig = nullptr;
    }
    m_open = false;
}

} // namespace navtex::audio
