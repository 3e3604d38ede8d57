// The logo cache file of a title: what loads, what is refused with a warning and what is
// refused without one, and that a write replaces the file only when it succeeds.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/picker/saved_logo.hpp"
#include "provision/title_identity.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/saved_env.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using psx::host::LogoImage;
using psx::host::SavedLogo;

using Bytes = std::vector<std::uint8_t>;

// The short id picks the directory under the config directory: "logotest" leads to
// logotest/picker-logo.rgba, while ".." gives no path at all.
psx::host::TitleIdentity title_named(std::string_view shortId) {
    psx::host::TitleIdentity title;
    title.displayTitle = "Logo Test";
    title.serial = "SLUS_000.00";
    title.shortId = shortId;
    return title;
}

const psx::host::TitleIdentity kTitle = title_named("logotest");

// Lowest byte first, whatever the host's own order: 1025 (0x401) becomes 01 04 00 00.
Bytes u32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// An 8-byte magic, width and height make a 16-byte header. The pixel count is given apart from the
// size so that a row can promise more or less than it holds. The pixels run 1, 8, 15 and so on,
// which shows up a read from the wrong offset.
Bytes file_of(std::uint32_t width, std::uint32_t height, std::size_t pixelBytes, std::string_view magic = "PSXLOGO1") {
    Bytes bytes(magic.begin(), magic.end());
    for (const Bytes& part : {u32(width), u32(height)}) bytes.insert(bytes.end(), part.begin(), part.end());
    for (std::size_t i = 0; i < pixelBytes; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    return bytes;
}

Bytes operator+(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Meant for shortening: a size beyond the end would pad with zeros instead. Of a 32-byte 2x2 file,
// 12 bytes keep the magic and the width but no height, and 7 stop inside the magic.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Members are initialised in the order they are declared, so the logo must stay last: its path
// depends on the variable, which in turn needs the scratch directory.
class SavedLogoFile : public testing::Test {
protected:
    // Needs a logo that has a path, since the path is dereferenced unchecked. Truncating matters
    // because rows share one file: the 4 MiB row comes just before a 31-byte one.
    void write(const Bytes& bytes) const {
        std::filesystem::create_directories(logo.path()->parent_path());
        std::ofstream out(*logo.path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    SavedEnv env{"XDG_CONFIG_HOME", "HOME"};
    ScratchDir config{"saved-logo"};
    // Before the logo finds its path.
    bool configSet = (env.set("XDG_CONFIG_HOME", config.path().c_str()), true);
    SavedLogo logo{kTitle};
};

// A file without the full magic and both sizes is passed over silently. Once the header is whole,
// a side outside 1 to 1024 or missing pixels is refused with a warning, and surplus bytes are
// ignored.
TEST_F(SavedLogoFile, LoadsWhatTheHeaderPromisesAndRefusesTheRest) {
    ASSERT_TRUE(logo.path().has_value());
    EXPECT_EQ(*logo.path(), config.path() / "logotest" / "picker-logo.rgba");
    const std::string path = logo.path()->string();
    struct Case {
        const char* what;
        Bytes file;
        std::int32_t wantWidth;  // 0: no logo
        std::int32_t wantHeight;
        std::string wantWarning;  // empty: none
    };
    // The 1025 rows carry all their 4100 pixel bytes, so the limit on a side refuses them and not
    // a short file.
    const std::vector<Case> cases = {
        {"2x2", file_of(2, 2, 16), 2, 2, ""},
        {"2x2 with a byte more", file_of(2, 2, 17), 2, 2, ""},
        {"1024x1024", file_of(1024, 1024, 1024 * 1024 * 4), 1024, 1024, ""},
        {"2x2 cut short", file_of(2, 2, 15), 0, 0, path + " is cut short; ignored"},
        {"width 0", file_of(0, 5, 0), 0, 0, path + " holds a 0x5 logo; ignored"},
        {"width 1025", file_of(1025, 1, 1025 * 4), 0, 0, path + " holds a 1025x1 logo; ignored"},
        {"height 1025", file_of(1, 1025, 1025 * 4), 0, 0, path + " holds a 1x1025 logo; ignored"},
        {"height 0", file_of(3, 0, 0), 0, 0, path + " holds a 3x0 logo; ignored"},
        {"no size", cut(file_of(2, 2, 16), 12), 0, 0, ""},
        {"a short magic", cut(file_of(2, 2, 16), 7), 0, 0, ""},
        {"empty", {}, 0, 0, ""},
        {"first byte", file_of(2, 2, 16, "QSXLOGO1"), 0, 0, ""},
        {"middle byte", file_of(2, 2, 16, "PSXLPGO1"), 0, 0, ""},
        {"last byte", file_of(2, 2, 16, "PSXLOGO2"), 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.file);
        std::optional<LogoImage> loaded;
        const std::string log = machine_test::captureLog("", [&] { loaded = logo.load(); });
        if (c.wantWidth == 0) {
            EXPECT_FALSE(loaded.has_value());
        } else {
            // Stops the test here, because the lines below dereference the result.
            ASSERT_TRUE(loaded.has_value());
            EXPECT_EQ(loaded->width, c.wantWidth);
            EXPECT_EQ(loaded->height, c.wantHeight);
            // Skips the header and takes only what the size promises: for 2x2 with 17 pixel bytes,
            // the first 16.
            const Bytes pixels(c.file.begin() + 16, c.file.begin() + 16 + c.wantWidth * c.wantHeight * 4);
            EXPECT_EQ(loaded->pixels, pixels);
        }
        if (c.wantWarning.empty()) EXPECT_EQ(log, "");
        else EXPECT_NE(log.find(c.wantWarning), std::string::npos) << log;
    }
    // No file at all is no logo either, and no cause for a warning.
    std::filesystem::remove(*logo.path());
    EXPECT_EQ(machine_test::captureLog("", [&] { EXPECT_FALSE(logo.load().has_value()); }), "");
}

// Stream buffer iterators keep whitespace bytes, which formatted reads would skip. A file that
// does not open reads as empty.
Bytes read_back(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SavedLogoFile, WhatIsSavedLoadsBackAndAFailedSaveKeepsTheEarlierFile) {
    LogoImage image{.width = 3, .height = 2, .pixels = {}};
    // 3 * 2 * 4 = 24 bytes, falling from 240 to 125 without a repeat, so swapped bytes are
    // noticed.
    for (std::uint8_t i = 0; i < 24; ++i) image.pixels.push_back(static_cast<std::uint8_t>(0xF0 - i * 5));
    ASSERT_TRUE(logo.save(image));
    // With no pixels asked for, file_of gives the bare header. Checking raw bytes pins the layout
    // itself; the load below would also pass if save and load shared a mistake.
    EXPECT_EQ(read_back(*logo.path()), file_of(3, 2, 0) + image.pixels);
    EXPECT_EQ(logo.load(), image);

    // A write that cannot finish leaves the file as it was. The limit holds the logo back but
    // leaves room for the log's own file.
    const LogoImage other{.width = 64, .height = 64, .pixels = Bytes(64 * 64 * 4, 0x33)};
    // Starts true so that only the save's own answer can make it false.
    bool saved = true;
    const std::string log = machine_test::captureLog("", [&] {
        // The image takes 16400 bytes with its header, about four times the limit.
        const FileSizeLimit limit(4096);
        saved = logo.save(other);
    });
    EXPECT_FALSE(saved);
    EXPECT_NE(log.find("cannot keep the logo: cannot write "), std::string::npos) << log;
    EXPECT_EQ(logo.load(), image);
}

// The fixture's config directory is set and usable here, so the short id alone denies this title a
// path. Saving then fails with a warning, while loading just finds nothing.
TEST_F(SavedLogoFile, ATitleWithoutAUserDataDirectoryKeepsNoLogo) {
    const psx::host::TitleIdentity unnamed = title_named("..");
    const SavedLogo none{unnamed};
    EXPECT_FALSE(none.path().has_value());
    bool saved = true;
    const std::string log =
        machine_test::captureLog("", [&] { saved = none.save({.width = 1, .height = 1, .pixels = {1, 2, 3, 4}}); });
    EXPECT_FALSE(saved);
    EXPECT_NE(log.find("cannot keep the logo: the title has no user-data directory"), std::string::npos) << log;
    EXPECT_EQ(machine_test::captureLog("", [&] { EXPECT_FALSE(none.load().has_value()); }), "");
}

}  // namespace
