/*
 * Carries out C-style string, memory, conversion and random-number calls directly on guest memory.
 * a0StringTable turns a call number into a routine; the caller runs it with three argument words,
 * and the routine puts its result in v0 through answer. Routines ignore the arguments they do not
 * need. The one thing kept between calls is the random seed, a word in guest memory shared by rand
 * and srand. guestMemmove does the copying for memcpy and memmove, and leaves v0 alone so that
 * other kernel calls can use it too.
 */
#include "hle/bios_library.hpp"

#include <array>

#include "machine/core.hpp"

namespace psx::hle {

namespace {

constexpr InvalidationSource kStore = InvalidationSource::MappedStore;

void answer(Core& core, std::uint32_t value) { core.regs[kRegV0] = value; }

// Both bytes are widened as unsigned values before subtracting, so 0x61 against 0x62 gives -1, or
// 0xFFFFFFFF in v0, and 0x80 counts as greater than 0x7F.
std::uint32_t byteDifference(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) - static_cast<std::int32_t>(b));
}

bool isSpace(std::uint8_t c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

// Skips white space, takes at most one sign, then reads digits up to the first other byte. "-12x"
// gives 0 - 12 = 0xFFFFFFF4, text without digits gives 0, and larger numbers wrap at 32 bits.
void decimal(Core& core, std::uint32_t text, std::uint32_t, std::uint32_t) {
    while (isSpace(core.read8(text))) ++text;
    const std::uint8_t sign = core.read8(text);
    if (sign == '-' || sign == '+') ++text;
    std::uint32_t value = 0;
    for (std::uint8_t c = core.read8(text); c >= '0' && c <= '9'; c = core.read8(++text)) value = value * 10 + (c - '0');
    answer(core, sign == '-' ? 0u - value : value);
}

void strcat(Core& core, std::uint32_t destination, std::uint32_t source, std::uint32_t) {
    std::uint32_t end = destination;
    while (core.read8(end) != 0) ++end;
    // Starting c at 1 makes the loop run at least once, so the source's terminating zero is copied
    // even when the source is empty.
    for (std::uint8_t c = 1; c != 0; ++end, ++source) {
        c = core.read8(source);
        core.write8(end, c, kStore);
    }
    answer(core, destination);
}

// Compares up to limit bytes, stopping after a difference or the end of the first string.
std::uint32_t compareStrings(Core& core, std::uint32_t a, std::uint32_t b, std::uint64_t limit) {
    // The 64-bit count lets strcmp pass UINT64_MAX as no limit at all, while a strncmp limit of 0
    // compares nothing and gives 0.
    for (std::uint64_t i = 0; i < limit; ++i, ++a, ++b) {
        const std::uint8_t x = core.read8(a);
        const std::uint8_t y = core.read8(b);
        if (x != y || x == 0) return byteDifference(x, y);
    }
    return 0;
}

void strcmp(Core& core, std::uint32_t a, std::uint32_t b, std::uint32_t) {
    answer(core, compareStrings(core, a, b, UINT64_MAX));
}

void strncmp(Core& core, std::uint32_t a, std::uint32_t b, std::uint32_t limit) {
    answer(core, compareStrings(core, a, b, limit));
}

void strcpy(Core& core, std::uint32_t destination, std::uint32_t source, std::uint32_t) {
    for (std::uint32_t i = 0;; ++i) {
        const std::uint8_t c = core.read8(source + i);
        core.write8(destination + i, c, kStore);
        if (c == 0) break;
    }
    answer(core, destination);
}

void memcmp(Core& core, std::uint32_t a, std::uint32_t b, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t x = core.read8(a + i);
        const std::uint8_t y = core.read8(b + i);
        // Unlike compareStrings, a zero byte does not end the comparison; only a difference or the
        // count does.
        if (x != y) return answer(core, byteDifference(x, y));
    }
    answer(core, 0);
}

void strlen(Core& core, std::uint32_t text, std::uint32_t, std::uint32_t) {
    std::uint32_t length = 0;
    while (core.read8(text + length) != 0) ++length;
    answer(core, length);
}

void toupper(Core& core, std::uint32_t c, std::uint32_t, std::uint32_t) {
    // Tests the whole register, not its low byte, so 0x161 comes back unchanged while 0x61 becomes
    // 0x41.
    answer(core, c >= 'a' && c <= 'z' ? c - 32 : c);
}

void memmove(Core& core, std::uint32_t destination, std::uint32_t source, std::uint32_t count) {
    guestMemmove(core, destination, source, count, true);
    answer(core, destination);
}

void memcpy(Core& core, std::uint32_t destination, std::uint32_t source, std::uint32_t count) {
    guestMemmove(core, destination, source, count, false);
    answer(core, destination);
}

void fill(Core& core, std::uint32_t destination, std::uint8_t value, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) core.write8(destination + i, value, kStore);
    answer(core, destination);
}

void bzero(Core& core, std::uint32_t destination, std::uint32_t count, std::uint32_t) { fill(core, destination, 0, count); }

void memset(Core& core, std::uint32_t destination, std::uint32_t value, std::uint32_t count) {
    // Only the low byte of the value is used: 0x1FF fills with 0xFF.
    fill(core, destination, static_cast<std::uint8_t>(value), count);
}

void rand(Core& core, std::uint32_t, std::uint32_t, std::uint32_t) {
    // Steps the seed modulo 2^32 and answers with bits 16 to 30, so results run from 0 to 0x7FFF.
    // After srand(1) the seed becomes 1103527590 and the first answer is 16838.
    const std::uint32_t seed = core.read32(kRandomSeedAddress) * 1103515245u + 12345u;
    core.write32(kRandomSeedAddress, seed, kStore);
    answer(core, (seed >> 16) & 0x7FFF);
}

void srand(Core& core, std::uint32_t seed, std::uint32_t, std::uint32_t) {
    core.write32(kRandomSeedAddress, seed, kStore);
    answer(core, 0);
}

constexpr std::uint32_t kFirstNumber = 0x10;

// Holds numbers 0x10 to 0x30, shifted down so that 0x10 is entry 0. Numbers without a put stay
// null. A new routine beyond 0x30 needs a larger array.
constexpr std::array<LibraryRoutine, 0x21> kRoutines = [] {
    std::array<LibraryRoutine, 0x21> table{};
    const auto put = [&](std::uint32_t number, LibraryRoutine routine) { table[number - kFirstNumber] = routine; };
    put(0x10, decimal);
    put(0x11, decimal);
    put(0x15, strcat);
    put(0x17, strcmp);
    put(0x18, strncmp);
    put(0x19, strcpy);
    put(0x1A, memcmp);
    put(0x1B, strlen);
    put(0x25, toupper);
    put(0x27, memmove);
    put(0x28, bzero);
    put(0x2A, memcpy);
    put(0x2B, memset);
    put(0x2C, memmove);
    put(0x2F, rand);
    put(0x30, srand);
    return table;
}();

}  // namespace

LibraryRoutine a0StringTable(std::uint32_t number) {
    if (number < kFirstNumber || number - kFirstNumber >= kRoutines.size()) return nullptr;
    return kRoutines[number - kFirstNumber];
}

void guestMemmove(Core& core, std::uint32_t destination, std::uint32_t source, std::uint32_t count, bool overlapSafe) {
    // With the destination one byte above the source, copying upward would repeat the first byte
    // through the whole range. A destination below the source is correct going upward, since each
    // byte is read before it is overwritten.
    if (overlapSafe && destination > source) {
        for (std::uint32_t i = count; i > 0; --i) core.write8(destination + i - 1, core.read8(source + i - 1), kStore);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) core.write8(destination + i, core.read8(source + i), kStore);
}

}  // namespace psx::hle
