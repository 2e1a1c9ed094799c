#pragma once

// What every fuzz target shares: the start (logging off: the parsers warn about each broken
// input, and writing those lines would cost more than the parsing), the input as bytes, and a
// check that ends the run with a report when a parser breaks one of its promises (libFuzzer
// keeps the input as a crash). A target defines LLVMFuzzerTestOneInput only.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace FuzzSupport {

QByteArray bytes(const uint8_t *data, size_t size);

[[noreturn]] void fail(const char *condition, const char *file, int line);

} // namespace FuzzSupport

#define FUZZ_EXPECT(condition)                                                                     \
    do {                                                                                           \
        if (!(condition))                                                                          \
            FuzzSupport::fail(#condition, __FILE__, __LINE__);                                     \
    } while (false)
