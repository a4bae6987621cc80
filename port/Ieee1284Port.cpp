#include "Ieee1284Port.h"

#include "Registers.h"

#include <ieee1284.h>

#include <cerrno>
#include <cstring>

namespace navtex::port {

namespace {

std::string LibraryReason(int code)
{
    switch (code) {
    case E1284_NOTIMPL:
    case E1284_NOTAVAIL:
        return "accès brut au port non disponible sur ce système";
    case E1284_NOMEM:
        return "mémoire insuffisante";
    case E1284_INIT:
    case E1284_SYS:
        return errno != 0 ? std::strerror(errno) : "erreur du système";
    case E1284_INVALIDPORT:
        return "port invalide";
    default:
        return "erreur " + std::to_string(code) + " de libieee1284";
    }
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
    const int found = ieee1284_find_ports(&list, 0);
    if (found != E1284_OK)
        throw PortError("Impossible de chercher les ports parallèles : " + LibraryReason(found) + ".");
    std::vector<PortDescription> ports;
    for (int i = 0; i < list.portc; ++i) {
        const parport* p = list.portv[i];
        ports.push_back({p->name ? p->name : "", p->base_addr, p->filename ? p->filename : ""});
    }
    ieee1284_free_ports(&list);
    return ports;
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
        throw PortError(failed + LibraryReason(found) + ".\n" + PortRemedy());
    std::string names;
    for (int i = 0; i < claim->list.portc; ++i) {
        parport* p = claim->list.portv[i];
        const std::string name = p->name ? p->name : "";
        names += (names.empty() ? "" : ", ") + name;
        if (name == DriverPath)
            claim->port = p;
    }
    if (!claim->port)
        throw PortError(failed + "ce port est introuvable (ports trouvés : " +
                        (names.empty() ? std::string("aucun") : names) + ").\n" + PortRemedy());
    int capabilities = 0;
    errno = 0;
    if (int r = ieee1284_open(claim->port, F1284_EXCL, &capabilities); r != E1284_OK)
        throw PortError(failed + LibraryReason(r) + ".\n" + PortRemedy());
    claim->opened = true;
    if (!(capabilities & CAP1284_RAW))
        throw PortError(failed + "ce port ne permet pas l'accès direct à ses lignes.\n" + PortRemedy());
    errno = 0;
    if (int r = ieee1284_claim(claim->port); r != E1284_OK)
        throw PortError(failed + LibraryReason(r) + ".\n" + PortRemedy());
    claim->claimed = true;
    const int lines = ieee1284_read_control(claim->port);
    m_control = lines < 0 ? 0 : ControlRegisterFromLines(lines, false);
    m_claim = std::move(claim);
}

std::uint16_t Ieee1284Port::GetPortWord(std::uint16_t port)
{
    if (!m_claim)
        throw PortError("Le port « " + DriverPath + " » n'est pas ouvert.");
    parport* p = m_claim->port;
    auto checked = [&](int value) {
        if (value < 0)
            throw PortError("Lecture impossible sur le port « " + DriverPath + " » : " + LibraryReason(value) + ".");
        return value;
    };
    switch (port) {
    case DATA_PORT: {
        const int data = checked(ieee1284_read_data(p));
        const int status = checked(ieee1284_read_status(p));
        return static_cast<std::uint16_t>((data & 0xFF) | (StatusRegisterFromLines(status) << 8));
    }
    case STATUS_PORT:
        return static_cast<std::uint16_t>(StatusRegisterFromLines(checked(ieee1284_read_status(p))) |
                                          (m_control << 8));
    case CONTROL_PORT: {
        const int lines = checked(ieee1284_read_control(p));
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
    case DATA_PORT:
        ieee1284_write_data(p, low);
        return;
    case CONTROL_PORT:
        if (int r = ieee1284_data_dir(p, ReverseFromRegister(low) ? 1 : 0); r != E1284_OK)
            throw PortError("Impossible de régler le sens des lignes de données du port « " + DriverPath +
                            " » : " + LibraryReason(r) + ".");
        ieee1284_write_control(p, static_cast<unsigned char>(ControlLinesFromRegister(low)));
        m_control = low;
        return;
    default:
        throw PortError("Adresse de port inattendue.");
    }
}

} // namespace navtex::port
