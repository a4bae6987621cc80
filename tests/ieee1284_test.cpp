#include "FonctionsC.h"
#include "Ieee1284Port.h"
#include "Registers.h"
#include "Transmitter.h"

#include <gtest/gtest.h>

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
