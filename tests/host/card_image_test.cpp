// The card file: what opening makes of the file at the path, frames read and written through
// it, a write that fails part way, and snapshots.

#include "host/card/card_image.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/sha2.hpp"
#include "tests/host/card_test_machine.hpp"

namespace {

using card_test::captureLog;
using card_test::CardFile;
using card_test::FileSizeLimit;
using card_test::filledFrame;
using card_test::text;
namespace card = psx::host::card;

// Checks the card image against its file byte by byte: the tests point the TANDREL_CARD knob, or a
// title's path, at a scratch file, drive a CardImage and compare the file, the log and the frames
// read back. Written frames stay in memory until flush(), so tests look at the disk on both sides
// of it, and no .tmp file may remain afterwards. An image needs no open() call first, since
// reading or writing a frame opens the card. snapshot() also works on a closed image and then
// neither creates nor formats the file.
std::string zeros(std::size_t count) { return std::string(count, '\0'); }

std::string blankCard() { return text(card::blankCardImage()); }

TEST(CardImage, TheBlankCardIsAHeaderAndFifteenFreeEntries) {
    const std::string blank = blankCard();
    ASSERT_EQ(blank.size(), 131072u);
    EXPECT_EQ(blank.substr(0, 2), "MC");
    EXPECT_EQ(blank.substr(2, 125), zeros(125));
    // The last byte of the frame is the XOR of the 127 before it: 'M' ^ 'C' is 0x4D ^ 0x43 = 0x0E,
    // and the zeros change nothing.
    EXPECT_EQ(static_cast<std::uint8_t>(blank[127]), 0x0E);
    for (std::size_t k = 1; k <= 15; ++k) {
        std::string free = zeros(128);
        // The same XOR gives 0xA0 again at byte 127, because the two 0xFF bytes cancel out: 0xA0 ^
        // 0xFF ^ 0xFF = 0xA0.
        free[0] = free[127] = '\xA0';
        free[8] = free[9] = '\xFF';
        EXPECT_EQ(blank.substr(k * 128, 128), free) << k;
    }
    EXPECT_EQ(blank.substr(2048), zeros(131072 - 2048));
}

TEST(CardImage, AMissingFileIsCreatedFormatted) {
    CardFile file;
    psx::host::CardImage image;
    const std::string log = captureLog("", [&] { image.open(); });
    ASSERT_TRUE(image.isOpen());
    EXPECT_EQ(image.path(), file.path.string());
    EXPECT_EQ(file.contents(), blankCard());
    const std::size_t formatted = log.find("[card] formatted blank card image (MC header + 15 free dir entries)\n");
    const std::size_t opened = log.find("[card] " + file.path.string() + " (1024 frames / 128 KB)\n");
    // Both searches must have succeeded before the order is compared: npos is the largest size_t,
    // so a missing second line would pass the less-than check.
    ASSERT_NE(formatted, std::string::npos) << log;
    ASSERT_NE(opened, std::string::npos) << log;
    EXPECT_LT(formatted, opened);
    EXPECT_FALSE(std::filesystem::exists(file.path.string() + ".tmp"));
}

TEST(CardImage, ParentDirectoriesAreMade) {
    ScratchDir dir("card");
    const std::filesystem::path path = dir / "saves/slot/card.mcr";
    const knob_test::RuntimeKnob knob("TANDREL_CARD", path.string());
    psx::host::CardImage image;
    captureLog("", [&] { image.open(); });
    EXPECT_TRUE(image.isOpen());
    EXPECT_EQ(ScratchDir::contents(path), blankCard());
}

// What open makes of a file that is there: a card is kept (a short one padded with zero frames),
// an unformatted one formatted, and anything else left exactly as it was with the card closed.
TEST(CardImage, OpeningAnExistingFileFormatsOnlyAnUnformattedCard) {
    std::string card = blankCard();
    // A mark in frame 39 (5000 / 128), outside the header and directory, shows whether a kept card
    // was reformatted.
    card[5000] = 'x';
    // 1,000 bytes hold 7 whole frames, so padding adds the other 1,017 as zero frames after the
    // last byte, and the file ends at 1,000 + 130,176 = 131,176 bytes.
    std::string shortCard = "MC" + std::string(998, 's');
    std::string zerosButOne = zeros(131072);
    // A single set byte far behind the directory, in frame 546, means that only a look at the
    // whole file can tell it from an unformatted card.
    zerosButOne[70000] = 1;
    std::string blankFrames = zeros(131072);
    blankFrames.replace(0, 2048, blankCard().substr(0, 2048));
    struct Case {
        const char* what;
        std::string before;
        bool opens;
        std::string after;
        bool formatLine;
    } cases[] = {
        {"a card", card, true, card, false},
        {"a short card", shortCard, true, shortCard + zeros(1017 * 128), false},
        {"a card longer than 128 KiB", card + "tail", true, card + "tail", false},
        {"131,072 zero bytes", zeros(131072), true, blankFrames, true},
        {"another format of the card's size", "PK" + zeros(131070), false, "PK" + zeros(131070), false},
        {"zeros but one byte", zerosButOne, false, zerosButOne, false},
        {"a short file without header", std::string(1000, 'q'), false, std::string(1000, 'q'), false},
        {"an empty file", "", false, "", false},
        {"fewer zeros than a card", zeros(131071), false, zeros(131071), false},
        {"more zeros than a card", zeros(131073), false, zeros(131073), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own scratch directory and knob, and the bytes go in before open(),
        // which would otherwise find the file missing and create a blank card.
        CardFile file;
        ScratchDir::put(file.path, c.before);
        psx::host::CardImage image;
        const std::string log = captureLog("", [&] { image.open(); });
        EXPECT_EQ(image.isOpen(), c.opens) << log;
        EXPECT_TRUE(file.contents() == c.after) << file.contents().size();
        EXPECT_EQ(log.find("formatted blank card image") != std::string::npos, c.formatLine) << log;
        if (!c.opens) {
            EXPECT_NE(log.find("[card:error] " + file.path.string() +
                               " is not a memory card image (no \"MC\" header) and not an unformatted one (131,072 "
                               "zero bytes): left untouched, the card stays closed\n"),
                      std::string::npos)
                << log;
            // Filled with 0x55 first, so the zero frame expected below proves that a refused read
            // clears the caller's buffer instead of leaving it alone.
            card::Frame frame = filledFrame(0x55);
            captureLog("", [&] { EXPECT_FALSE(image.readFrame(0, frame)); });
            EXPECT_EQ(frame, card::Frame{});
            captureLog("", [&] { EXPECT_FALSE(image.writeFrame(1, filledFrame(1))); });
            EXPECT_TRUE(file.contents() == c.after);
        }
    }
}

TEST(CardImage, FramesReachTheFileAtTheFlush) {
    CardFile file;
    auto image = std::make_unique<psx::host::CardImage>();
    captureLog("", [&] { image->open(); });
    const std::string before = file.contents();
    captureLog("", [&] {
        // Frame 1023 is the last one, at byte 130,944, so this reaches the very end of the card. A
        // failed ASSERT here leaves only the lambda, not the test.
        ASSERT_TRUE(image->writeFrame(1023, filledFrame(0x7E)));
        ASSERT_TRUE(image->writeFrame(200, filledFrame(0x11)));
    });
    // Written frames read back at once; the file takes them only at the flush.
    card::Frame frame;
    ASSERT_TRUE(image->readFrame(1023, frame));
    EXPECT_EQ(frame, filledFrame(0x7E));
    EXPECT_TRUE(file.contents() == before);
    ASSERT_TRUE(image->flush());
    EXPECT_EQ(file.frameOnDisk(1023), std::string(128, '\x7E'));
    EXPECT_EQ(file.frameOnDisk(200), std::string(128, '\x11'));
    EXPECT_FALSE(std::filesystem::exists(file.path.string() + ".tmp"));

    // The next image on the same file sees what the first wrote.
    image.reset();
    psx::host::CardImage again;
    captureLog("", [&] { ASSERT_TRUE(again.readFrame(200, frame)); });
    EXPECT_EQ(frame, filledFrame(0x11));
}

TEST(CardImage, ACardReachedThroughALinkIsWrittenWhereTheLinkPoints) {
    CardFile file;
    const std::filesystem::path real = file.dir / "real.mcr";
    ScratchDir::put(real, blankCard());
    // The link must exist before the first access, which would otherwise create an ordinary card
    // file at this path.
    std::filesystem::create_symlink(real, file.path);
    psx::host::CardImage image;
    captureLog("", [&] {
        ASSERT_TRUE(image.writeFrame(200, filledFrame(0x11)));
        ASSERT_TRUE(image.flush());
    });
    // The replace must not swap the link for a copy of the card beside it.
    EXPECT_TRUE(std::filesystem::is_symlink(file.path));
    EXPECT_EQ(ScratchDir::contents(real).substr(200 * card::kFrameBytes, card::kFrameBytes), std::string(128, '\x11'));
}

// Where no lock can be made beside the card, the card is still the player's to use.
TEST(CardImage, ACardWhoseLockCannotBeMadeStillOpens) {
    CardFile file;
    std::filesystem::create_directory(file.path.string() + ".lock");
    psx::host::CardImage image;
    const std::string log = captureLog("", [&] { ASSERT_TRUE(image.writeFrame(9, filledFrame(0x19)) && image.flush()); });
    EXPECT_NE(log.find("[card:warn] cannot lock " + file.path.string() +
                       ".lock (Is a directory): a second session on this card would not be noticed\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(file.frameOnDisk(9), std::string(128, '\x19'));
}

TEST(CardImage, FramesPastTheEndAreRefused) {
    CardFile file;
    psx::host::CardImage image;
    card::Frame frame = filledFrame(0x55);
    // The image is still closed here: the read first opens it, creating the 1,024-frame card the
    // message speaks of, and then refuses frame 1024, one past the last index 1023.
    std::string log = captureLog("", [&] { EXPECT_FALSE(image.readFrame(1024, frame)); });
    EXPECT_EQ(frame, card::Frame{});
    EXPECT_NE(log.find("[card:error] read frame 1024 is past the end of a 1024-frame card — refusing\n"),
              std::string::npos)
        << log;
    const std::string before = file.contents();
    // The largest 32-bit number catches arithmetic that wraps: adding 1 gives 0, and a bound check
    // made that way would let the write through.
    log = captureLog("", [&] { EXPECT_FALSE(image.writeFrame(0xFFFFFFFF, filledFrame(1))); });
    EXPECT_NE(log.find("[card:error] write frame 4294967295 is past the end of a 1024-frame card — refusing\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(file.contents(), before);
}

TEST(CardImage, ACardThatCannotBeOpenedIsTriedAgainAtTheNextAccess) {
    CardFile file;
    std::filesystem::create_directory(file.path);  // something that is no card file is in the way
    psx::host::CardImage image;
    card::Frame frame = filledFrame(0x55);
    std::string log = captureLog("", [&] { EXPECT_FALSE(image.readFrame(3, frame)); });
    EXPECT_FALSE(image.isOpen());
    EXPECT_EQ(frame, card::Frame{});
    EXPECT_NE(log.find("[card:error] FAILED to open/create card image: " + file.path.string() + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[card:error] read frame 3: no card image is open (" + file.path.string() + ")\n"),
              std::string::npos)
        << log;
    log = captureLog("", [&] { EXPECT_FALSE(image.writeFrame(3, filledFrame(1))); });
    EXPECT_NE(log.find("[card:error] write frame 3: no card image is open ("), std::string::npos) << log;

    // Clears the path so that the same image, without being rebuilt, can create the card at its
    // next access; remove() deletes a directory only while it is empty.
    std::filesystem::remove(file.path);
    captureLog("", [&] { EXPECT_TRUE(image.writeFrame(3, filledFrame(1)) && image.flush()); });
    EXPECT_TRUE(image.isOpen());
    EXPECT_EQ(file.frameOnDisk(3), std::string(128, '\x01'));
}

// The flush stops half way through a frame, as a crash or a full disk would stop it: the file
// keeps the whole old card, and the card in memory goes back to it, also for a frame written
// twice since the last flush.
TEST(CardImage, AFlushThatStopsPartWayLeavesTheOldCard) {
    CardFile file;
    psx::host::CardImage image;
    captureLog("", [&] { ASSERT_TRUE(image.writeFrame(5, filledFrame(0xAA)) && image.flush()); });
    const std::string before = file.contents();
    // Starts as true so that the EXPECT_FALSE below also fails when an ASSERT ends the lambda
    // before the flush has run.
    bool saved = true;
    const std::string log = captureLog("", [&] {
        ASSERT_TRUE(image.writeFrame(5, filledFrame(0xBB)));
        ASSERT_TRUE(image.writeFrame(900, filledFrame(0x33)));
        ASSERT_TRUE(image.writeFrame(5, filledFrame(0xCC)));
        // A file can grow to 704 bytes: frames 0 to 4 and 64 bytes of frame 5. The limit ends with
        // the lambda, so the later flush runs without it.
        const FileSizeLimit limit(5 * 128 + 64);
        saved = image.flush();
    });
    EXPECT_FALSE(saved);
    // Three writes touched two frames, 5 and 900, and the message counts frames.
    EXPECT_NE(log.find("[card:error] 2 changed frame(s) not saved, the card keeps its old contents: "),
              std::string::npos)
        << log;
    EXPECT_TRUE(file.contents() == before);
    EXPECT_EQ(file.frameOnDisk(5), std::string(128, '\xAA'));
    // Frame 5 must be back at 0xAA, the last flushed value; undoing only the latest write would
    // leave 0xBB.
    EXPECT_TRUE(text(image.snapshot().bytes) == before);
    EXPECT_FALSE(std::filesystem::exists(file.path.string() + ".tmp"));

    // Nothing of the failed flush is left over for the next one.
    captureLog("", [&] { EXPECT_TRUE(image.writeFrame(6, filledFrame(0xDD)) && image.flush()); });
    std::string after = before;
    after.replace(6 * 128, 128, 128, '\xDD');
    EXPECT_TRUE(file.contents() == after);
}

TEST(CardImage, TheCardPathIsTheKnobThenTheTitlesThenTheDefault) {
    EXPECT_EQ(psx::host::card_image_path(""), "scratch/saves/card.mcr");
    EXPECT_EQ(psx::host::card_image_path("saves/title.mcr"), "saves/title.mcr");
    // Set only after the first two checks, because a knob wins over the title's path. The spaces
    // around the value are stripped.
    const knob_test::RuntimeKnob knob("TANDREL_CARD", "  /cards/mine.mcr ");
    EXPECT_EQ(psx::host::card_image_path("saves/title.mcr"), "/cards/mine.mcr");
}

TEST(CardImage, AnImageOpensItsOwnersTitleCard) {
    ScratchDir dir("card");
    const std::string path = (dir / "title.mcr").string();
    // No CardFile is used, as its knob would win over the title's path. The image gets a callable
    // for that path, and since the lambda refers to the local string, the string is declared
    // before the image and outlives it.
    psx::host::CardImage image([&] { return path; });
    captureLog("", [&] { image.open(); });
    EXPECT_EQ(image.path(), path);
    EXPECT_EQ(ScratchDir::contents(path), blankCard());
}

TEST(CardImage, ASnapshotOfAMissingFileIsABlankCardAndMakesNoFile) {
    CardFile file;
    // Const and never opened: snapshot() needs neither an open card nor a change to the image, and
    // answers the missing file with the bytes that formatting would write.
    const psx::host::CardImage image;
    const psx::input::CardSnapshot snapshot = image.snapshot();
    EXPECT_EQ(snapshot.identityKind, psx::input::CardSnapshot::kSha256);
    EXPECT_EQ(text(snapshot.bytes), blankCard());
    EXPECT_EQ(snapshot.digest, psx::host::sha256_digest(card::blankCardImage()));
    EXPECT_FALSE(std::filesystem::exists(file.path));
    EXPECT_FALSE(image.isOpen());
}

TEST(CardImage, ASnapshotReadsAtMostOneCardFromTheFile) {
    CardFile file;
    // 131,080 bytes without an MC header, which open() would refuse. The snapshot makes no such
    // check and takes the first 131,072 bytes, dropping the last 8.
    const std::string bytes = "anything" + std::string(131072, 'z');
    ScratchDir::put(file.path, bytes);
    const psx::host::CardImage image;
    const psx::input::CardSnapshot snapshot = image.snapshot();
    EXPECT_EQ(snapshot.identityKind, psx::input::CardSnapshot::kSha256);
    EXPECT_TRUE(text(snapshot.bytes) == bytes.substr(0, 131072));
    EXPECT_EQ(file.contents(), bytes);
}

// An empty file differs from a missing one: it yields no bytes, a default digest and an error
// line, where a missing file counts as a blank card.
TEST(CardImage, ASnapshotOfAnEmptyFileIsAnUnknownCard) {
    CardFile file;
    ScratchDir::put(file.path, "");
    const psx::host::CardImage image;
    psx::input::CardSnapshot snapshot;
    const std::string log = captureLog("", [&] { snapshot = image.snapshot(); });
    EXPECT_EQ(snapshot.identityKind, psx::input::CardSnapshot::kUnknown);
    EXPECT_TRUE(snapshot.bytes.empty());
    EXPECT_EQ(snapshot.digest, psx::host::Sha256Digest{});
    EXPECT_NE(log.find("[card:error] cannot read the card image " + file.path.string() + "\n"), std::string::npos)
        << log;
}

TEST(CardImage, ASnapshotOfAnOpenCardHoldsItsLatestWrite) {
    CardFile file;
    psx::host::CardImage image;
    captureLog("", [&] { ASSERT_TRUE(image.writeFrame(700, filledFrame(0x42)) && image.flush()); });
    const psx::input::CardSnapshot snapshot = image.snapshot();
    EXPECT_TRUE(text(snapshot.bytes) == file.contents());
    EXPECT_EQ(snapshot.digest, psx::host::sha256_digest(snapshot.bytes));
}

}  // namespace
