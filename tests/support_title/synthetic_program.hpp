#pragma once
// The synthetic title: a small guest program that does what a game does with the machine, packed
// as a PS-X EXE beside its data file on a disc. At start it sets up the BIOS heap, finds and
// reads its data file through the CD library and checksums it, opens the BIOS VSync event, then
// sets up the GPU's display and the GTE and fills its motion table: a row per triangle with its
// position and 12-bit angle. Every frame it reads the field counter and tests the event, moves
// and turns the rows, then runs its draw section: it takes the display buffer that is not shown,
// clears that buffer's ordering table and links a clear into it, projects each row's triangle
// with the GTE (rotated by the row's angle, placed at its position), culls the ones facing away
// with NCLIP and links the survivors, and hands back the table's head, which it sends to the GPU
// by DMA channel 2 in linked-list mode. Then it waits in its VSync routine for as many fields as
// its script word asks. The draw section touches no device, so that the same routines can run
// again on other motion inside a redraw. What it computed it stores in a results block, so that
// tests read its effects. It also starts its pads through the BIOS and keeps the buttons each
// frame finds in its pad buffer, and at set-up reads back its memory-card save or, when there is
// none, saves its own first 128 bytes, and it writes a looped square wave into sound RAM and
// plays it on an SPU voice with a slowly falling envelope, every other voice keyed off; every
// frame then leaves its number in a trail in sound RAM. While the word its runtime sets says the title screen shows, each frame
// also uploads its logo's texture and draws the logo over the rest.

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
// add_prim(packet, words, entry), which stays the guest's unless a test gives it a native: links
// the packet in front of the list that entry holds in the table being drawn.
inline constexpr std::uint32_t kAddPrim = kTextAddress + 0x50;
// The draw section's routines, each at a fixed address for its layout record.
// begin_draw(table-base cell, table-end cell, packet-cursor cell): clears the table and links the
// screen's clear at its last entry, which the walk sends first.
inline constexpr std::uint32_t kBeginDraw = kTextAddress + 0x58;
// draw_triangles(motion table, row-count cell): projects and links each row's triangle.
inline constexpr std::uint32_t kDrawTriangles = kTextAddress + 0x60;
// link_logo(packet): links the title-screen logo at the table's first entry, walked last.
inline constexpr std::uint32_t kLinkLogo = kTextAddress + 0x68;
// end_draw(bins) -> the table's head: the entry the walk starts at. The argument is unused.
inline constexpr std::uint32_t kEndDraw = kTextAddress + 0x70;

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
    kFrameFields = 0x78,     // the runtime's word: the fields each frame waits for (0 or 1: one)
    kAngleStep = 0x7C,       // the runtime's word: what each frame adds to the even rows' angles and
                             // takes from the odd rows'
    kSaveCopy = 0x80,        // 128 bytes: the save as read back
    kTriangleCount = 0x180,  // the runtime's word: the rows drawn (0: the two; at most kMaxTriangles)
    kDrawGate = 0x184,       // not 0: the draw section refuses to be redrawn; the program leaves it 0
    // The draw section's cells.
    kCurrentBuffer = 0x190,  // the display buffer drawn last
    kTableBase = 0x194,      // the table being drawn
    kPacketCursor = 0x198,   // where the next packet goes
    kPacketBase = 0x19C,     // where a frame's packets begin
    kTableEnd = 0x1A0,       // the table's end
    kTableLength = 0x1A4,    // its length in bytes
};
inline constexpr std::uint32_t kSaveBytes = 128;
// The BIOS pad buffers the program hands to InitPad; the runtime fills them at every field.
inline constexpr std::uint32_t kPadBuffer1 = kResults + 0x100;
inline constexpr std::uint32_t kPadBuffer2 = kResults + 0x140;
inline constexpr std::string_view kSaveName = "bu00:SYNTHETIC";

inline constexpr std::uint32_t kHeapBase = 0x80100000;
inline constexpr std::uint32_t kHeapBytes = 0x20000;
// The two display buffers: records of kDisplayBufferBytes, each with its ordering table's
// address at kBufferTable. Each frame draws into the one that was not drawn last.
inline constexpr std::uint32_t kDisplayBuffer0 = kResults + 0x200;
inline constexpr std::uint32_t kDisplayBufferBytes = 0x74;
inline constexpr std::uint32_t kDisplayBuffer1 = kDisplayBuffer0 + kDisplayBufferBytes;
inline constexpr std::uint32_t kBufferTable = 0x70;
// Their tables, of 4 entries each, lie at 0x800F1000 and 0x800F1040; the walk starts at the top.
inline constexpr std::uint32_t kLogoPacket = 0x800F1200;
inline constexpr std::uint32_t kPackets = 0x80140000;

// The motion table: a row of kRowBytes per triangle, and one more to end it. Every frame adds 1
// to each drawn row's x (back to 0 after 63) and the angle step to its angle (the odd rows turn
// the other way), modulo 4096, and marks the row after the last one drawn as the table's end.
// A triangle is the row's model turned by the angle about its origin, then moved to origin +
// position. Rows 0 and 1 are the large triangles at the screen's centre, the one facing the
// viewer and the one facing away; every later row is a small one facing the viewer.
inline constexpr std::uint32_t kMotionTable = 0x80160000;
inline constexpr std::uint32_t kMaxTriangles = 2048;
inline constexpr std::uint32_t kRowBytes = 0x20;
enum Row : std::uint32_t {
    kRowX = 0x00,        // signed screen pixels
    kRowY = 0x04,
    kRowAngle = 0x08,    // low halfword: 4096 a turn
    kRowModel = 0x0C,    // the model's three vertices (x, y as halfwords, then z)
    kRowCommand = 0x10,  // its GP0 command word
    kRowOriginX = 0x14,
    kRowOriginY = 0x18,
    kRowEnd = 0x1C,      // a byte: not 0, the table ends at this row
};
constexpr std::uint32_t rowAddress(std::uint32_t row) { return kMotionTable + row * kRowBytes; }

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
inline constexpr std::int32_t kModelZ = 256;
// The front triangle's GP0 command word in frame n.
constexpr std::uint32_t frontColourCommand(std::uint32_t frame) { return 0x20408000 | (frame & 0xFF); }
// The sine of a 12-bit angle in 4.12 fixed point, as the program's table holds it.
std::int16_t sine12(std::uint32_t angle);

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
