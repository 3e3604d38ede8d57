#pragma once
// What the card's BIOS calls share: their arguments, the card events and guest names.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/card/card_image.hpp"
#include "machine/core.hpp"

namespace psx::host::card_calls {

inline constexpr InvalidationSource kStore = InvalidationSource::MappedStore;

struct Call {
    CardImage& card;
    Core& core;
    std::uint32_t a0;
    std::uint32_t a1;
    std::uint32_t a2;

    void answer(std::uint32_t v0) const { core.regs[kRegV0] = v0; }
};

// I/O end when the operation succeeded, else error; both card event classes, in order.
void deliverCardEvents(Core& core, bool succeeded);

// A zero-terminated guest string of at most 255 characters.
std::string guestString(Core& core, std::uint32_t address);
// Everything up to and including the first ':' is a device prefix.
std::string_view withoutDevice(std::string_view name);

// The file calls; each sets v0.
void openFile(const Call& call);
void seekFile(const Call& call);
void readFile(const Call& call);
void writeFile(const Call& call);
void closeFile(const Call& call);
void firstFile(const Call& call);
void nextFile(const Call& call);
void eraseFile(const Call& call);

}  // namespace psx::host::card_calls
