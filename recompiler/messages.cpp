/*
 * Formats printf-style text and writes it to the standard streams, errors through a fixed buffer
 * and information directly.
 */
#include "recompiler/messages.hpp"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace psx::rec {

void printError(const char* format, ...) {
    // Longer text is cut to 511 characters, which also drops its closing line feed.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (isatty(STDERR_FILENO))
        std::fprintf(stderr, "\x1b[01;31mERROR: %s\x1b[0m", text);
    else
        std::fprintf(stderr, "ERROR: %s", text);
}

void printInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace psx::rec
