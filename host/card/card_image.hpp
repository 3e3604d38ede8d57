#pragma once
// The memory card in the console's first slot, kept in a 128 KiB file on the host. The image
// holds the whole file in memory once it is open; frame writes change that copy, and a flush
// replaces the file with it in one step. Whoever writes frames flushes before handing control
// back (the BIOS card calls do at the end of each call), so that the file holds the card's
// current contents between calls, a crash leaves either the old card or the new one, never a
// torn frame, and a save of many frames costs one replace rather than one per frame.
//
// A copy in memory must not outlive the file it came from: while the card is open the image holds
// a lock beside the file, so a second session on the same file finds the card taken and goes
// without one rather than overwriting the first one's saves with its own stale copy; and before a
// frame is read or changed with nothing unsaved, a file that was replaced or written on disk since
// the image last read or wrote it is read again.
//
// It also keeps what the BIOS file services remember between calls: the guest's file slots and
// the directory search.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hle/bios_card_stats.hpp"
#include "host/card/card_layout.hpp"
#include "host/card/card_snapshot.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_stamp.hpp"

namespace psx {
class Core;
}

namespace psx::host {

// The card file's path: the card knob when it is set, else the title's own card path, else the
// default under scratch/; a relative path is taken from the working directory.
std::string card_image_path(std::string_view titleCardPath);

// One guest file handle: its file's block (the index of its directory frame), the byte position
// in the file and the size the directory gave at open.
struct GuestFileSlot {
    std::int32_t open = 0;
    std::int32_t block = 0;
    std::int32_t position = 0;
    std::int32_t size = 0;
};

class CardImage {
public:
    // Handles 0 to 10; the BIOS hands out 3 to 10, 0 to 2 are the guest's standard streams.
    static constexpr std::size_t kSlotCount = 11;
    static constexpr std::size_t kPatternBytes = 64;

    // The owning machine's title card path (empty when the title names none); an image without a
    // source has no owner and uses the default path.
    using TitleCardPath = std::function<std::string()>;

    explicit CardImage(TitleCardPath titleCardPath = {}) : titleCardPath_(std::move(titleCardPath)) {}

    // Opens the card file once. A missing file is created and formatted, and so is a file of
    // exactly 131,072 zero bytes; a short card is padded; any other file is left untouched and
    // the card stays closed, and so does a card that another session holds open. A failed open is
    // tried again at the next frame access.
    void open();
    bool isOpen() const { return image_.has_value(); }
    // Set at the first open, also when that open failed.
    const std::string& path() const { return path_; }

    // Both open the card first. A refused read leaves zeros in the output; a refused write leaves
    // the card as it was. A write changes the card in memory only, until the next flush.
    bool readFrame(std::uint32_t frame, std::span<std::uint8_t, card::kFrameBytes> out);
    bool writeFrame(std::uint32_t frame, std::span<const std::uint8_t, card::kFrameBytes> data);
    // Every frame at once, as readFrame gives them, with the file looked at once and not per frame.
    bool readImage(std::span<std::uint8_t, card::kImageBytes> out);
    // Replaces the file with the card when a frame changed since the last flush. When that fails
    // the changed frames go back to what the file holds, so that the card and its file agree, and
    // the answer is false.
    bool flush();
    // Makes the card a whole other card (a loaded machine state's), first keeping the file as it
    // was under `keepAs` (replacing what was kept there): true when it did so, false when the card
    // already held those bytes and nothing was written. A refusal says why and leaves the card and
    // its file as they were. Changes not yet flushed are flushed first.
    std::expected<bool, std::string> replaceWhole(std::span<const std::uint8_t, card::kImageBytes> bytes,
                                                  const std::string& keepAs);

    // The card's bytes and digest, for a pad recording; opens nothing and changes no file. With
    // no file at the path the bytes are a blank card.
    input::CardSnapshot snapshot() const;

    // Writes a directory frame for a new file in the first free one and flushes; its index, or -1.
    int createEntry(std::string_view name, std::uint32_t size);
    // Writes the next directory entry from the cursor on that matches the search pattern into the
    // 40-byte record at the guest address; false when none is left (or the address is 0).
    bool scanDirectory(Core& core, std::uint32_t entry);

    hle::BiosCardStats stats;
    std::array<GuestFileSlot, kSlotCount> slots{};
    // Zero-terminated.
    std::array<char, kPatternBytes> pattern{};
    // The next directory frame the search examines.
    std::int32_t cursor = 0;

private:
    std::string resolvePath() const;
    // Holds the lock beside the card file; false, said once, while another session holds it.
    bool holdLock();
    // The card from its file, as open makes it; false with the reason logged, the card closed.
    bool load();
    // Reads the file again when it is not what the card last read or wrote.
    void takeUpChangesOnDisk();
    // Opens the card; false, with the reason logged, when the frame cannot be accessed.
    bool reachFrame(std::string_view access, std::uint32_t frame);

    TitleCardPath titleCardPath_;
    // The file's bytes, at least 131,072 of them, exactly as the file holds them.
    std::optional<std::vector<std::uint8_t>> image_;
    // The frames changed since the last flush, each with what the file holds there.
    std::vector<std::pair<std::uint32_t, card::Frame>> unsaved_;
    std::string path_;
    // Where a replace writes: the path, or the file that a symbolic link at the path names.
    std::string file_;
    // Held while the card is open (unless no lock could be made there).
    std::optional<platform::ExclusiveFileLock> lock_;
    // The file as the card last read or wrote it.
    platform::FileStamp stamp_;
    // That another session holds the card was said, and needs no saying again until this one
    // has held it.
    bool toldHeldElsewhere_ = false;
};

// Sets the directory search: the pattern (cut to 63 characters) and the cursor.
void name_guest_file(CardImage& card, std::string_view pattern, std::int32_t cursor);

// '?' matches one character, '*' any run of them; the whole name must be matched.
bool card_name_matches(std::string_view pattern, std::string_view name);

}  // namespace psx::host
