// SPDX-License-Identifier: GPL-3.0-or-later
#include "FonctionsC.h"
#include "Ieee1284Port.h"
#include "Registers.h"
#include "Transmitter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <cstdlib>

using namespace navtex::port;

namespace {

TEST(Ieee1284Mapping, StatusBusyIsInvertedInTheRegister)
{
    struct Case {
        int lines;
        std::uint8_t reg;
    };
    // Busy high on the pin reads 0 in bit 7; the other lines read as they are.
    for (auto [lines, reg] : {Case{0x80, 0x00}, Case{0x00, 0x80}, Case{0x78, 0xF8}, Case{0xF8, 0x78},
                              Case{0x08, 0x88}})
        EXPECT_EQ(StatusRegisterFromLines(lines), reg) << lines;
}

TEST(Ieee1284Mapping, ControlLinesAndDirection)
{
    struct Case {
        std::uint8_t reg;
        int lines;
        bool reverse;
    };
    // Register 0x04 (nInit high, the other outputs inactive) is all lines high.
    for (auto [reg, lines, reverse] : {Case{0x04, 0x0F, false}, Case{0x24, 0x0F, true}, Case{0x0B, 0x00, false},
                                       Case{0x01, 0x0A, false}, Case{0x2F, 0x04, true}}) {
        EXPECT_EQ(ControlLinesFromRegister(reg), lines) << int(reg);
        EXPECT_EQ(ReverseFromRegister(reg), reverse) << int(reg);
        EXPECT_EQ(ControlRegisterFromLines(lines, reverse), reg & 0x2F) << int(reg);
    }
    // Bits the port cannot carry (interrupt enable, unused) read back as 0.
    EXPECT_EQ(ControlRegisterFromLines(ControlLinesFromRegister(0xE4), ReverseFromRegister(0xE4)), 0x24);
}

TEST(Ieee1284Port, MissingPortIsReportedWithTheRemedy)
{
    Ieee1284Port port("parport-absent-99");
    try {
        port.OpenDriver();
        FAIL() << "opened a port that does not exist";
    } catch (const PortError& e) {
        const std::string reason = e.what();
        EXPECT_NE(reason.find("« parport-absent-99 »"), std::string::npos) << reason;
        EXPECT_NE(reason.find("modprobe ppdev"), std::string::npos);
        EXPECT_NE(reason.find("--port list"), std::string::npos);
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_THROW(port.GetPortWord(STATUS_PORT), PortError);
}

// The candidates libieee1284 reports through /dev/port (0x278, 0x378,
// 0x3bc) cannot be opened where /dev/port does not exist: each says which
// access failed and why, never a bare "erreur du système".
TEST(Ieee1284Port, PortsThatCannotBeOpenedSayWhichAccessFailed)
{
    if (access("/dev/port", F_OK) == 0)
        GTEST_SKIP() << "/dev/port exists here: the candidate ports may open";
    const auto ports = ListPorts();
    for (const PortDescription& p : ports) {
        if (p.device != "/dev/port")
            continue;
        EXPECT_FALSE(p.usable) << p.name;
        EXPECT_NE(p.whyNot.find("« /dev/port »"), std::string::npos) << p.whyNot;
        EXPECT_NE(p.whyNot.find("ce fichier ou ce dossier n'existe pas"), std::string::npos) << p.whyNot;
        Ieee1284Port port(p.name);
        try {
            port.OpenDriver();
            ADD_FAILURE() << "opened " << p.name;
        } catch (const PortError& e) {
            EXPECT_NE(std::string(e.what()).find(p.whyNot), std::string::npos) << e.what();
        }
    }
    // A name that is not there: the message lists what is, as --port list does.
    Ieee1284Port absent("parport-absent-99");
    try {
        absent.OpenDriver();
        ADD_FAILURE() << "opened a port that does not exist";
    } catch (const PortError& e) {
        const std::string reason = e.what();
        EXPECT_NE(reason.find(DescribePorts(ports)), std::string::npos) << reason;
        EXPECT_EQ(reason.find("introuvable"), std::string::npos) << reason;
    }
}

TEST(Ieee1284Port, DescriptionOfThePortsAgreesWithTheirState)
{
    const std::vector<PortDescription> ports{{"parport0", 0x378, "/dev/parport0", true, ""},
                                             {"0x278", 0x278, "/dev/port", false, "x"},
                                             {"0x3bc", 0x3bc, "/dev/port", false, "y"}};
    EXPECT_EQ(DescribePorts(ports), "ports utilisables : parport0 ; ports signalés mais inutilisables : 0x278, 0x3bc "
                                    "(navtex-station --port list dit pourquoi)");
    EXPECT_EQ(DescribePorts({}), "ports utilisables : aucun");
}

// Real hardware only when asked: NAVTEX_TEST_PORT=parport0 names the port.
TEST(Ieee1284Port, RealPortPreparesAndReadsTheClock)
{
    const char* name = std::getenv("NAVTEX_TEST_PORT");
    if (!name || !*name)
        GTEST_SKIP() << "no real port named; to test one: NAVTEX_TEST_PORT=parport0 ctest -R RealPort";
    Ieee1284Port port(name);
    navtex::PreparePort(port);
    EXPECT_EQ(port.GetPortWord(CONTROL_PORT) & DIRECTION_BIT, 0);
    port.GetPortWord(STATUS_PORT);
}

} // namespace
