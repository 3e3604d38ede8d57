#pragma once
// Where a title's stock libraries live in its executable: the VSync routine and field counter,
// the libetc helpers served beside VSync, the GTE library's set-up entries and the CD library's
// entries and variables. An address of 0 is a routine or word the title does not have, and a
// service at address 0 is not registered.

#include <cstdint>

#include "hle/hardware_services.hpp"
#include "hle/platform_services.hpp"

namespace orvik {

enum class CdVariant : std::uint8_t { Stock, GuestInterrupt };

struct CdLibraryLayout {
    CdVariant variant = CdVariant::Stock;
    // In the library's order: CdRead; a result copy answering 0; a control entry answering the
    // inverse of success; two answering success; a control entry without a result buffer; a
    // result copy answering 2; CdSearchFile; CdGetSector.
    std::uint32_t read = 0;
    std::uint32_t readSync = 0;
    std::uint32_t commandStatus = 0;
    std::uint32_t command = 0;
    std::uint32_t commandB = 0;
    std::uint32_t commandNoResult = 0;
    std::uint32_t sync = 0;
    std::uint32_t searchFile = 0;
    std::uint32_t getSector = 0;
    // The library's own copies of the last position, mode and command.
    std::uint32_t locMirror = 0;
    std::uint32_t modeMirror = 0;
    std::uint32_t commandMirror = 0;
    // The word that holds the game's read callback, for the guest-interrupt variant.
    std::uint32_t interruptLink = 0;
    // The guest-interrupt settings: the callback's code and whether a read owes its completion
    // (the two bytes of the halfword, low first), and whether the completion falls due at once.
    std::uint16_t interruptSettings = 0;
    std::uint8_t completionAtOnce = 0;
};

struct PlatformLayout {
    psx::hle::VSyncLayout vsync;
    // Not installed at all by a title that has none of the helpers.
    bool hasVSyncServices = false;
    psx::hle::VSyncServices vsyncServices;
    psx::hle::GteServices gte;
    CdLibraryLayout cd;
};

}  // namespace orvik
