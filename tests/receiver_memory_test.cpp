// SPDX-License-Identifier: GPL-3.0-or-later
// What a ship's receiver keeps: each identity printed once for 72 hours
// (00 every time), only the stations and subjects selected (A, B, D and L
// always), and lines of 40 characters on its printer.
#include "ReceiverMemory.h"

#include <gtest/gtest.h>

using navtex::ReceiverMemory;

namespace {

constexpr std::int64_t T0 = 1'800'000'000;
constexpr std::int64_t HOUR = 3600;

std::string Message(const char* identity, const char* text = "GALE 8")
{
    return std::string("ZCZC ") + identity + "\n" + text + "\n\nNNNN\n";
}

TEST(ReceiverMemory, PrintsEachIdentityOnceFor72Hours)
{
    std::int64_t now = T0;
    ReceiverMemory memory([&] { return now; });
    EXPECT_TRUE(memory.Judge(Message("EB01"), 100, 0).Printed());
    now += HOUR;
    const auto repeat = memory.Judge(Message("EB01", "ANOTHER TEXT"), 100, 0);
    EXPECT_EQ(repeat.verdict, ReceiverMemory::Verdict::Repeat);
    EXPECT_EQ(repeat.why, "EB01 déjà reçu il y a 1 h : non réimprimé");
    EXPECT_TRUE(memory.Judge(Message("EB02"), 100, 0).Printed()) << "another number";
    EXPECT_TRUE(memory.Judge(Message("EA00"), 100, 0).Printed());
    EXPECT_TRUE(memory.Judge(Message("EA00"), 100, 0).Printed()) << "00 is printed every time";
    // Both sides of 72 hours, to the second.
    now = T0 + 72 * HOUR - 1;
    EXPECT_EQ(memory.Judge(Message("EB01"), 100, 0).verdict, ReceiverMemory::Verdict::Repeat)
        << "kept until 72 hours have passed";
    now = T0 + 72 * HOUR;
    EXPECT_TRUE(memory.Judge(Message("EB01"), 100, 0).Printed()) << "forgotten after 72 hours";
}

// A reception with many losses does not stand for the message: its repeat,
// clean, is printed.
TEST(ReceiverMemory, APoorReceptionIsNotRemembered)
{
    ReceiverMemory memory([] { return T0; });
    EXPECT_TRUE(memory.Judge(Message("EB03", "G*L* *"), 100, 5).Printed());
    EXPECT_TRUE(memory.Judge(Message("EB03"), 100, 0).Printed());
    EXPECT_FALSE(memory.Judge(Message("EB03"), 100, 0).Printed());
    // An identity that cannot be read is printed: nothing says it is a repeat.
    EXPECT_TRUE(memory.Judge(Message("E*03"), 100, 1).Printed());
    EXPECT_TRUE(memory.Judge(Message("E*03"), 100, 1).Printed());
}

TEST(ReceiverMemory, PrintsOnlyTheStationsAndSubjectsSelected)
{
    ReceiverMemory memory([] { return T0; });
    memory.SelectStations("e, f");
    memory.SelectSubjects("E");
    const struct {
        const char* identity;
        ReceiverMemory::Verdict verdict;
    } cases[] = {
        {"EE01", ReceiverMemory::Verdict::Print},
        {"FE01", ReceiverMemory::Verdict::Print},
        {"GE01", ReceiverMemory::Verdict::OtherStation},
        {"EC01", ReceiverMemory::Verdict::OtherSubject},
        // A, B, D and L: never refused.
        {"EA01", ReceiverMemory::Verdict::Print},
        {"EB01", ReceiverMemory::Verdict::Print},
        {"ED01", ReceiverMemory::Verdict::Print},
        {"EL01", ReceiverMemory::Verdict::Print},
    };
    for (const auto& c : cases)
        EXPECT_EQ(memory.Judge(Message(c.identity), 100, 0).verdict, c.verdict) << c.identity;
    EXPECT_EQ(memory.Stations(), "EF");
    // Checking a transmitter: everything.
    memory.PrintEverything(true);
    EXPECT_TRUE(memory.Judge(Message("GC01"), 100, 0).Printed());
    EXPECT_TRUE(memory.Judge(Message("EE01"), 100, 0).Printed()) << "a repeat too";
}

// A message joined in the middle prints from a line of its text: its
// identity never heard, it cannot be of the stations or subjects chosen.
TEST(ReceiverMemory, AMessageWhoseZczcWasNotHeardIsNotSaidChosen)
{
    const std::string joined = "SW 7, HIGH.\n\nNNNN\n";
    const struct {
        const char* what;
        const char* stations;
        const char* subjects;
        bool everything;
        ReceiverMemory::Verdict verdict;
    } cases[] = {
        {"nothing chosen", "", "", false, ReceiverMemory::Verdict::Print},
        {"a station chosen", "F", "", false, ReceiverMemory::Verdict::NotIdentified},
        {"a subject chosen, one always printed", "", "A", false, ReceiverMemory::Verdict::NotIdentified},
        {"everything printed", "", "", true, ReceiverMemory::Verdict::Print},
        {"everything printed, a station chosen", "F", "", true, ReceiverMemory::Verdict::Print},
    };
    for (const auto& c : cases) {
        ReceiverMemory memory([] { return T0; });
        memory.SelectStations(c.stations);
        memory.SelectSubjects(c.subjects);
        memory.PrintEverything(c.everything);
        const auto judged = memory.Judge(joined, 20, 0);
        EXPECT_EQ(judged.verdict, c.verdict) << c.what;
        EXPECT_EQ(memory.Peek(joined).verdict, c.verdict) << c.what;
        EXPECT_EQ(judged.identity, "") << c.what;
        if (!judged.Printed()) {
            EXPECT_NE(judged.why.find("pris en cours"), std::string::npos) << judged.why;
        }
    }
    // Its ZCZC heard, the same text of station F is printed.
    ReceiverMemory memory([] { return T0; });
    memory.SelectStations("F");
    EXPECT_TRUE(memory.Judge("ZCZC FE01\n" + joined, 20, 0).Printed());
}

TEST(PrinterLines, CarriesLongLinesOnAt40Characters)
{
    const std::string forty(40, 'A');
    EXPECT_EQ(navtex::PrinterLines("ZCZC EA01\n" + forty + "\n"), "ZCZC EA01\n" + forty + "\n");
    EXPECT_EQ(navtex::PrinterLines(forty + "BC\n"), forty + "\nBC\n");
    EXPECT_EQ(navtex::PrinterLines(std::string(85, 'X')), std::string(40, 'X') + "\n" + std::string(40, 'X') + "\nXXXXX");
}

} // namespace
