#pragma once
// The synthetic title: a small guest program that does what a game does with the machine, packed
// as a PS-X EXE beside its data file on a disc. At start it sets up the BIOS heap, finds and
// reads its data file through the CD library and checksums it, opens the BIOS VSync event, then
// sets up the GPU's display and the GTE. Every frame it reads the field counter and tests the
// event, projects two triangles with the GTE, culls the one facing away with NCLIP, links the
// survivors and a clear into an ordering table that DMA channel 6 cleared, sends the table to the
// GPU by DMA channel 2 in linked-list mode and waits in its VSync routine. What it computed it
// stores in a results block, so that tests read its effects. It also starts its pads through the
// BIOS and keeps the buttons each frame finds in its pad buffer, and at set-up reads back its
// memory-card save or, when there is none, saves its own first 128 bytes, and it writes a looped
// square wave into sound RAM and plays it on an SPU voice with a slowly falling envelope; every
// frame then leaves its number in a trail in sound RAM. While the word its runtime sets says the
// title screen shows, each frame also uploads its logo's texture and draws the logo over the rest.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "provision/title_identity.hpp"
#include "tests/support_disc/disc_fixture.hpp"

namespace synthetic {

inline constexpr std::uint32_t kTextAddress = 0x80010000;
inline constexpr std::uint32_t kEntry = kTextAddress;
inline constexpr std::uint32_t kStack = 0x801FFFF0;

// Routines the runtime serves on the host; the guest's own bodies never run.
inline constexpr std::uint32_t kVSync = kTextAddress + 0x10;
inline constexpr std::uint32_t kCdSearchFile = kTextAddress + 0x20;
inline constexpr std::uint32_t kCdRead = kTextAddress + 0x30;
inline constexpr std::uint32_t kCdReadSync = kTextAddress + 0x40;
// add_prim(packet, words, entry), which stays the guest's unless a test gives it a native.
inline constexpr std::uint32_t kAddPrim = kTextAddress + 0x50;

// The results block and what the program keeps in it.
inline constexpr std::uint32_t kResults = 0x800F0000;
enum Result : std::uint32_t {
    kSetUpDone = 0x00,       // 1 once the set-up ran
    kHeapBlock = 0x04,       // malloc's answer: the file buffer
    kNameLength = 0x08,      // strlen of the file name
    kSearchAnswer = 0x0C,    // CdSearchFile's answer
    kReadAnswer = 0x10,      // CdRead's answer
    kSyncAnswer = 0x14,      // CdReadSync's answer
    kChecksum = 0x18,        // over the file's bytes as read: h = h * 33 + byte, from 5381
    kFrames = 0x1C,          // frames begun
    kNclipFront = 0x20,      // NCLIP of the triangle facing the viewer, last frame
    kNclipBack = 0x24,       // NCLIP of the one facing away
    kFrontScreenXY = 0x28,   // the front triangle's three projected vertices (y << 16 | x)
    kVSyncAnswer = 0x34,     // what the last VSync(0) answered
    kFieldCounter = 0x38,    // the field counter the host advances at every field
    kFieldsSeen = 0x3C,      // what VSync(-1) answered at the start of the last frame
    kFileRecord = 0x40,      // CdSearchFile's 24-byte record: position, size, name
    kEventHandle = 0x58,     // OpenEvent's answer for the VSync event
    kEventsReady = 0x5C,     // frames whose TestEvent found the VSync event delivered
    kPadWord = 0x60,         // the buttons in pad buffer 1 at the start of the last frame
    kSaveOpen = 0x64,        // open(save, read): a handle when an earlier session saved
    kSaveRead = 0x68,        // read's answer, when the save was there
    kSaveCreate = 0x6C,      // open(save, create): a handle when the save was not there
    kSaveWrite = 0x70,       // write's answer, when the save was made
    kTitleScreen = 0x74,     // the runtime's word before every frame: not 0, the logo is drawn
    kSaveCopy = 0x80,        // 128 bytes: the save as read back
};
inline constexpr std::uint32_t kSaveBytes = 128;
// The BIOS pad buffers the program hands to InitPad; the runtime fills them at every field.
inline constexpr std::uint32_t kPadBuffer1 = kResults + 0x100;
inline constexpr std::uint32_t kPadBuffer2 = kResults + 0x140;
inline constexpr std::string_view kSaveName = "bu00:SYNTHETIC";

inline constexpr std::uint32_t kHeapBase = 0x80100000;
inline constexpr std::uint32_t kHeapBytes = 0x20000;
inline constexpr std::uint32_t kOrderingTable = 0x800F1000;  // 4 entries; the walk starts at the top
inline constexpr std::uint32_t kPackets = 0x800F1100;

inline constexpr std::string_view kDataFilePath = "DATA/SYNTH.DAT";

// The sound: two 16-byte ADPCM blocks at this sound RAM byte address, played on this voice.
inline constexpr std::uint32_t kSampleAddress = 0x1000;
inline constexpr std::uint32_t kSampleBytes = 32;
inline constexpr int kSampleVoice = 1;
// Frame n leaves n and ~n, as two halfwords each, low first, in the 8 bytes at this sound RAM
// byte address + (n % kSoundTrailEntries) * 8.
inline constexpr std::uint32_t kSoundTrailAddress = 0x2000;
inline constexpr std::uint32_t kSoundTrailEntries = 512;

// The picture the program draws (320 x 240 at VRAM 0,0).
inline constexpr std::uint32_t kClearColour = 0x302010;  // GP0 colour, 0xBBGGRR
inline constexpr std::int32_t kScreenCentreX = 160, kScreenCentreY = 120;
struct Vertex {
    std::int16_t x, y;
};
// Model x and y of each triangle (z is the projection distance, so the scale is 1); the frame
// number & 63 moves both to the right.
inline constexpr Vertex kFront[3] = {{-80, -60}, {-20, -60}, {-80, 0}};
inline constexpr Vertex kBack[3] = {{20, -60}, {20, 0}, {80, -60}};
// The front triangle's GP0 command word in frame n.
constexpr std::uint32_t frontColourCommand(std::uint32_t frame) { return 0x20408000 | (frame & 0xFF); }

// The title-screen logo: a 15-bit texture of kLogoSize x kLogoSize at the origin of the texture
// page at VRAM kLogoPageX, 0, drawn unmodulated as a sprite of its own size at kLogoX, kLogoY.
// Its texels make a chequer of 4 x 4 squares: kLogoTexel, or 0 (which the GPU does not draw).
inline constexpr std::int32_t kLogoPageX = 640;
inline constexpr std::int32_t kLogoX = 272, kLogoY = 16, kLogoSize = 16;
inline constexpr std::uint16_t kLogoTexel = 0x03FF;  // red and green full, blue none
constexpr bool logoTexelDrawn(std::int32_t x, std::int32_t y) { return ((x ^ y) & 4) == 0; }

// The guest program's words, assembled when first asked for (empty, with a test failure, when
// the assembler failed).
const std::vector<std::uint32_t>& programWords();
// The data file's bytes.
const std::vector<std::uint8_t>& dataFile();
// The checksum the program computes over bytes.
std::uint32_t checksumOf(const std::vector<std::uint8_t>& bytes);

// What tells one synthetic title from another in a catalog; the program is the same.
struct TitleNames {
    const char* displayTitle;
    const char* serial;
    const char* shortId;
    const char* discVariable;
};
inline constexpr TitleNames kFirstTitle{.displayTitle = "Synthetic Title",
                                        .serial = "SYNT_000.01",
                                        .shortId = "synthetic",
                                        .discVariable = "TANDREL_SYNTHETIC_DISC"};
inline constexpr TitleNames kSecondTitle{.displayTitle = "Synthetic Second",
                                         .serial = "SYNT_000.02",
                                         .shortId = "synthetic2",
                                         .discVariable = "TANDREL_SYNTHETIC2_DISC"};

// The boot executable, its catalog row and the disc that holds both. The row's disc variable is
// the names' one; its digest is the executable's.
struct Title {
    static constexpr const char* kDiscVariable = kFirstTitle.discVariable;

    explicit Title(const TitleNames& names = kFirstTitle);
    Title(const Title&) = delete;
    Title& operator=(const Title&) = delete;

    psx::testing::DiscSpec discSpec() const;

    std::vector<std::uint8_t> executable;
    std::string digest;
    psx::host::TitleIdentity identity;
};

}  // namespace synthetic
