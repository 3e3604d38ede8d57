#pragma once
// The recompiler reports without the logger: error lines go to standard error as "ERROR: " and
// the text (bold red on a terminal), information lines to standard output. Texts carry their own
// line feed.

namespace psx::rec {

[[gnu::format(printf, 1, 2)]] void printError(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void printInfo(const char* format, ...);

}  // namespace psx::rec
