// SPDX-License-Identifier: GPL-3.0-or-later
#include "Ieee1284Port.h"
#include "SystemReason.h"

#include "Registers.h"

#include <ieee1284.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace navtex::port {

namespace {

// Why a libieee1284 call failed. `savedErrno` is errno taken right after
// that call (cleared before it), so that an older failure is never given.
std::string LibraryReason(int code, int savedErrno, const parport* p = nullptr)
{
    switch (code) {
    case E1284_NOTIMPL:
    case E1284_NOTAVAIL:
        return "accès brut au port non disponible sur ce système";
    case E1284_NOMEM:
        return "mémoire insuffisante";
    case E1284_INVALIDPORT:
        return "port invalide";
    case E1284_INIT:
    case E1284_SYS:
        break;
    default:
        return "erreur " + std::to_string(code) + " de libieee1284";
    }
    const std::string device = p && p->filename ? p->filename : "";
    // libieee1284 reaches a port through a ppdev device (/dev/parport*), or
    // else through /dev/port or the processor's I/O permissions (ioperm),
    // which only the superuser has.
    std::string access = device.empty() ? "l'accès direct aux adresses d'entrée-sortie (ioperm)"
                                        : "l'accès par « " + device + " »";
    if (savedErrno == 0 && !device.empty()) {
        struct stat st {};
        if (stat(device.c_str(), &st) != 0)
            savedErrno = errno;
        else if (::access(device.c_str(), R_OK | W_OK) != 0)
            savedErrno = errno;
    }
    std::string reason = access + " a échoué : " +
                         (savedErrno != 0 ? SystemReason(savedErrno) : "le système n'a pas donné de raison");
    if (device.rfind("/dev/parport", 0) != 0)
        reason += " (ce port n'est joignable que par les adresses d'entrée-sortie, réservées au superutilisateur ; "
                  "le pilote ppdev donne un accès ordinaire par /dev/parport*)";
    return reason;
}

} // namespace

std::uint8_t StatusRegisterFromLines(int ieeeStatus)
{
    return static_cast<std::uint8_t>((ieeeStatus ^ S1284_INVERTED) & 0xF8);
}

std::uint8_t ControlRegisterFromLines(int ieeeControl, bool reverse)
{
    return static_cast<std::uint8_t>(((ieeeControl ^ C1284_INVERTED) & 0x0F) | (reverse ? DIRECTION_BIT : 0));
}

int ControlLinesFromRegister(std::uint8_t controlRegister)
{
    return (controlRegister & 0x0F) ^ C1284_INVERTED;
}

bool ReverseFromRegister(std::uint8_t controlRegister)
{
    return controlRegister & DIRECTION_BIT;
}

std::string PortRemedy()
{
    return "Pour y remédier : chargez le module du noyau ppdev (sudo modprobe ppdev), "
           "ajoutez votre compte au groupe lp (sudo adduser $USER lp) puis ouvrez une "
           "nouvelle session, ou choisissez un autre port : navtex-station --port list "
           "affiche les ports trouvés, navtex-station --port NOM en ouvre un.";
}

struct Ieee1284Port::Claim {
    parport_list list{};
    parport* port = nullptr;
    bool opened = false;
    bool claimed = false;
    ~Claim()
    {
        if (claimed)
            ieee1284_release(port);
        if (opened)
            ieee1284_close(port);
        ieee1284_free_ports(&list);
    }
};

std::vector<PortDescription> ListPorts()
{
    parport_list list{};
    errno = 0;
    const int found = ieee1284_find_ports(&list, 0);
    if (found != E1284_OK)
        throw PortError("Impossible de chercher les ports parallèles : " + LibraryReason(found, errno) + ".");
    std::vector<PortDescription> ports;
    for (int i = 0; i < list.portc; ++i) {
        parport* p = list.portv[i];
        PortDescription d{p->name ? p->name : "", p->base_addr, p->filename ? p->filename : "", false, {}};
        int capabilities = 0;
        errno = 0;
        const int opened = ieee1284_open(p, F1284_EXCL, &capabilities);
        const int openErrno = errno;
        if (opened != E1284_OK) {
            d.whyNot = LibraryReason(opened, openErrno, p);
        } else {
            d.usable = (capabilities & CAP1284_RAW) != 0;
            if (!d.usable)
                d.whyNot = "ce port ne permet pas l'accès direct à ses lignes";
            ieee1284_close(p);
        }
        ports.push_back(std::move(d));
    }
    ieee1284_free_ports(&list);
    return ports;
}

std::string DescribePorts(const std::vector<PortDescription>& ports)
{
    std::string usable;
    std::string unusable;
    for (const PortDescription& p : ports)
        (p.usable ? usable : unusable) += ((p.usable ? usable : unusable).empty() ? "" : ", ") + p.name;
    std::string text = "ports utilisables : " + (usable.empty() ? std::string("aucun") : usable);
    if (!unusable.empty())
        text += " ; ports signalés mais inutilisables : " + unusable + " (navtex-station --port list dit pourquoi)";
    return text;
}

Ieee1284Port::Ieee1284Port(std::string name)
{
    DriverPath = std::move(name);
}

Ieee1284Port::~Ieee1284Port() = default;

void Ieee1284Port::OpenDriver()
{
    if (m_claim)
        return;
    auto claim = std::make_unique<Claim>();
    const std::string failed = "Impossible d'ouvrir le port parallèle « " + DriverPath + " » : ";
    errno = 0;
    const int found = ieee1284_find_ports(&claim->list, 0);
    if (found != E1284_OK)
        throw PortError(failed + LibraryReason(found, errno) + ".\n" + PortRemedy());
    for (int i = 0; i < claim->list.portc; ++i) {
        parport* p = claim->list.portv[i];
        if (p->name && DriverPath == p->name)
            claim->port = p;
    }
    if (!claim->port) {
        // Named as --port list names them: the usable ones and the others.
        std::string known;
        try {
            known = DescribePorts(ListPorts());
        } catch (const PortError& e) {
            known = e.what();
        }
        throw PortError(failed + "aucun port de ce nom sur cette machine (" + known + ").\n" + PortRemedy());
    }
    int capabilities = 0;
    errno = 0;
    if (int r = ieee1284_open(claim->port, F1284_EXCL, &capabilities); r != E1284_OK)
        throw PortError(failed + LibraryReason(r, errno, claim->port) + ".\n" + PortRemedy());
    claim->opened = true;
    if (!(capabilities & CAP1284_RAW))
        throw PortError(failed + "ce port ne permet pas l'accès direct à ses lignes.\n" + PortRemedy());
    errno = 0;
    if (int r = ieee1284_claim(claim->port); r != E1284_OK)
        throw PortError(failed + LibraryReason(r, errno, claim->port) + ".\n" + PortRemedy());
    claim->claimed = true;
    errno = 0;
    const int lines = ieee1284_read_control(claim->port);
    if (lines < 0)
        throw PortError(failed + "lecture du registre de contrôle impossible : " +
                        LibraryReason(lines, errno, claim->port) + ".\n" + PortRemedy());
    m_control = ControlRegisterFromLines(lines, false);
    m_claim = std::move(claim);
}

std::uint16_t Ieee1284Port::GetPortWord(std::uint16_t port)
{
    if (!m_claim)
        throw PortError("Le port « " + DriverPath + " » n'est pas ouvert.");
    parport* p = m_claim->port;
    // errno is cleared before each call and taken right after it.
    auto checked = [&](auto read) {
        errno = 0;
        const int value = read(p);
        if (value < 0)
            throw PortError("Lecture impossible sur le port « " + DriverPath + " » : " +
                            LibraryReason(value, errno, p) + ".");
        return value;
    };
    switch (port) {
    case DATA_PORT: {
        const int data = checked(ieee1284_read_data);
        const int status = checked(ieee1284_read_status);
        return static_cast<std::uint16_t>((data & 0xFF) | (StatusRegisterFromLines(status) << 8));
    }
    case STATUS_PORT:
        return static_cast<std::uint16_t>(StatusRegisterFromLines(checked(ieee1284_read_status)) |
                                          (m_control << 8));
    case CONTROL_PORT: {
        const int lines = checked(ieee1284_read_control);
        m_control = ControlRegisterFromLines(lines, ReverseFromRegister(m_control));
        return m_control;
    }
    default:
        throw PortError("Adresse de port inattendue.");
    }
}

void Ieee1284Port::SetPortWord(std::uint16_t port, std::uint16_t value)
{
    if (!m_claim)
        throw PortError("Le port « " + DriverPath + " » n'est pas ouvert.");
    parport* p = m_claim->port;
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    switch (port) {
    case DATA_PORT: {
        // libieee1284 writes without a result: the data lines are read
        // back, after the write, so that a write that did not take is seen.
        ieee1284_write_data(p, low);
        errno = 0;
        const int back = ieee1284_read_data(p);
        if (back < 0)
            throw PortError("Écriture sur le port « " + DriverPath + " » non vérifiable : " +
                            LibraryReason(back, errno, p) + ".");
        if ((back & 0xFF) != low)
            throw PortError("Écriture sur le port « " + DriverPath + " » sans effet : les lignes de données "
                            "ne tiennent pas la valeur écrite. Vérifiez que le port est en mode sortie "
                            "(réglage du BIOS : SPP, EPP ou ECP) et que rien d'autre ne l'utilise.");
        return;
    }
    case CONTROL_PORT: {
        errno = 0;
        if (int r = ieee1284_data_dir(p, ReverseFromRegister(low) ? 1 : 0); r != E1284_OK)
            throw PortError("Impossible de régler le sens des lignes de données du port « " + DriverPath +
                            " » : " + LibraryReason(r, errno, p) + ".");
        ieee1284_write_control(p, static_cast<unsigned char>(ControlLinesFromRegister(low)));
        // The control lines' read-back is unreliable on some ports; a read
        // that fails still says the port has gone.
        errno = 0;
        if (const int back = ieee1284_read_control(p); back < 0)
            throw PortError("Écriture sur le port « " + DriverPath + " » non vérifiable : " +
                            LibraryReason(back, errno, p) + ".");
        m_control = low;
        return;
    }
    default:
        throw PortError("Adresse de port inattendue.");
    }
}

} // namespace navtex::port
