#pragma once

// What every fuzz target shares: quiet logging, and a check that ends the run with a report
// when a parser breaks one of its promises (libFuzzer keeps the input as a crash).

namespace FuzzSupport {

// Turns every logging category off: the parsers warn about each broken input, and writing
// those lines would cost more than the parsing.
void silenceLogging();

[[noreturn]] void fail(const char *condition, const char *file, int line);

} // namespace FuzzSupport

#define FUZZ_EXPECT(condition)                                                                     \
    do {                                                                                           \
        if (!(condition))                                                                          \
            FuzzSupport::fail(#condition, __FILE__, __LINE__);                                     \
    } while (false)
