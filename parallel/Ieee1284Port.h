// SPDX-License-Identifier: GPL-3.0-or-later
// A real parallel port on Linux through libieee1284 (ppdev where the
// kernel has it, with the library's own fallbacks). The chosen port's
// registers answer at the PC addresses 0x378 to 0x37A, whatever its base.
//
// What becomes of each byte of a 16-bit access:
//   read  0x378  low: data lines          high: status register
//   read  0x379  low: status register     high: the control value last
//                written (ppdev costs a system call per register, and the
//                clock is polled back to back)
//   read  0x37A  low: control register    high: 0x00 (0x37B, the EPP
//                address register, is not reachable through ppdev)
//   write 0x378  low: data lines          high: dropped (0x379 is read-only)
//   write 0x37A  low: control lines, bit 5 through the data-direction call
//                high: dropped (0x37B is not reachable)
// Bit 5 of the control register cannot be read back: reads give the
// direction last set through this port, forward at first.
#pragma once

#include "PortIO.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace navtex::port {

// Conversions between libieee1284's IEEE 1284 line values and the PC
// register values, where Busy and three control lines are inverted.
std::uint8_t StatusRegisterFromLines(int ieeeStatus);
std::uint8_t ControlRegisterFromLines(int ieeeControl, bool reverse);
int ControlLinesFromRegister(std::uint8_t controlRegister);
bool ReverseFromRegister(std::uint8_t controlRegister);

struct PortDescription {
    std::string name;
    unsigned long base;
    std::string device;
    // Whether the station can open it now, and if not, why (French).
    bool usable = false;
    std::string whyNot;
};
// The ports libieee1284 reports on this machine, each tried. Throws PortError.
std::vector<PortDescription> ListPorts();
// "ports utilisables : ... ; ports signalés mais inutilisables : ..." (French).
std::string DescribePorts(const std::vector<PortDescription>& ports);

// What to do when a port cannot be used, in French.
std::string PortRemedy();

class Ieee1284Port : public PortIO {
public:
    explicit Ieee1284Port(std::string name);
    ~Ieee1284Port() override;

    void OpenDriver() override;
    bool IsOpen() const override { return m_claim != nullptr; }
    std::uint16_t GetPortWord(std::uint16_t port) override;
    void SetPortWord(std::uint16_t port, std::uint16_t value) override;

private:
    struct Claim; // the port list, the opened port and its claim, released together
    std::unique_ptr<Claim> m_claim;
    std::uint8_t m_control = 0; // as last written, in register form
};

} // namespace navtex::port
