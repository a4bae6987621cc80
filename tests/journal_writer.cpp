// SPDX-License-Identifier: GPL-3.0-or-later
// One of several programs writing to the same journal at once: opens it,
// says so on standard output, waits for a byte on standard input, then
// records COUNT whole sends of "TAG n".
#include "Journal.h"

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    try {
        navtex::station::Journal journal(argv[1]);
        if (write(1, "r", 1) != 1)
            return 1;
        char go = 0;
        if (read(0, &go, 1) != 1)
            return 1;
        const int count = std::stoi(argv[2]);
        for (int i = 0; i < count; ++i) {
            const auto entry = journal.Begin({{'E', 'A', i % 99 + 1},
                                              std::string(argv[3]) + ' ' + std::to_string(i),
                                              {},
                                              "test",
                                              "journal_writer",
                                              109,
                                              true,
                                              {}});
            navtex::TransmissionResult result;
            result.charactersSent = result.total = 109;
            journal.Complete(entry, result);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
