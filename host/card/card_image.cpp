/*
 * Keeps a host file and its copy in memory in step. Each frame access goes through reachFrame,
 * which opens the card if needed (lock first, then load) and reads the file again if its stamp
 * changed while nothing was unsaved. writeFrame changes the copy and remembers the old contents of
 * the frame, and flush either saves the whole copy or puts those old contents back. The stamp is
 * taken anew after the card's own writes, so that they do not pass for changes from outside.
 */
#include "host/card/card_image.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "config/knobs.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

constexpr std::string_view kChannel = "card";
constexpr std::string_view kDefaultPath = "scratch/saves/card.mcr";

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// A failed fopen gives an empty pointer, for which unique_ptr does not call fclose; callers test
// the result before they read.
File openFile(const std::string& path, const char* mode) { return {std::fopen(path.c_str(), mode), &std::fclose}; }

// At most `limit` bytes from the start of an open file; none when a read fails.
std::optional<std::vector<std::uint8_t>> readUpTo(std::FILE* file, std::size_t limit) {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 4096> chunk;
    while (bytes.size() < limit) {
        const std::size_t got = std::fread(chunk.data(), 1, std::min(chunk.size(), limit - bytes.size()), file);
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        // A short read means either the end of the file or an error; the ferror check after the
        // loop tells them apart.
        if (got < chunk.size()) break;
    }
    if (std::ferror(file) != 0) return std::nullopt;
    return bytes;
}

bool startsWithHeader(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'C';
}

// Nothing lets load create a new card, while Unusable makes it refuse, so a file that exists but
// cannot be opened or read is not replaced by a blank one.
enum class Found : std::uint8_t { Nothing, Bytes, Unusable };

// The file at the path, which must open for reading and writing as a card in use does: all of a
// card, and of any other file enough to tell that it is not one.
Found readCardFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    if (!path_exists(path)) return Found::Nothing;
    const File file = openFile(path, "r+b");
    if (!file) return Found::Unusable;
    // The one byte beyond a card shows that a file is longer: 131,073 zero bytes do not count as
    // an unformatted card, and a huge file without the header costs no more reading than that.
    std::optional<std::vector<std::uint8_t>> read = readUpTo(file.get(), card::kImageBytes + 1);
    if (read && startsWithHeader(*read) && read->size() > card::kImageBytes) {
        // Reading goes on where the first call stopped, so the rest is appended without a gap. If
        // it fails, the whole file counts as unusable, since a later save would otherwise cut off
        // its tail.
        std::optional<std::vector<std::uint8_t>> rest = readUpTo(file.get(), SIZE_MAX);
        if (rest) read->insert(read->end(), rest->begin(), rest->end());
        else read.reset();
    }
    if (!read) return Found::Unusable;
    bytes = std::move(*read);
    return Found::Bytes;
}

// A file of this shape holds nothing yet, so formatting it destroys nothing.
bool isUnformattedCard(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() == card::kImageBytes && std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
}

// Whole frames of zeros appended until the file is a card's size.
void padToCardSize(std::vector<std::uint8_t>& bytes) {
    while (bytes.size() < card::kImageBytes) bytes.insert(bytes.end(), card::kFrameBytes, 0);
}

// A replace puts a new file at the name it writes; done at a link, it would cut the link and leave
// the card that the link names behind, stale.
std::string fileBehind(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) return path;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target.string();
}

}  // namespace

std::string card_image_path(std::string_view titleCardPath) {
    std::string knob = config::card_path();
    if (!knob.empty()) return knob;
    if (!titleCardPath.empty()) return std::string(titleCardPath);
    return std::string(kDefaultPath);
}

// An image without a title source passes an empty path, which leaves the choice to the knob and
// the default.
std::string CardImage::resolvePath() const { return card_image_path(titleCardPath_ ? titleCardPath_() : std::string()); }

void CardImage::open() {
    if (image_) return;
    path_ = resolvePath();
    ensure_parent_directory(path_);
    file_ = fileBehind(path_);
    // The lock comes before load, because load may itself create, pad or format the file. Its name
    // is built from file_, so file_ must be set by then.
    if (!lock_ && !holdLock()) return;
    // A card that could not be loaded gives up its lock, so another session can take it; the next
    // frame access starts again from the lock.
    if (!load()) lock_.reset();
}

bool CardImage::holdLock() {
    const std::string lockFile = file_ + ".lock";
    std::expected<platform::ExclusiveFileLock, platform::LockRefusal> taken =
        platform::ExclusiveFileLock::take(lockFile);
    if (taken) {
        lock_ = std::move(*taken);
        // Once this session has held the card, a later refusal is news again and gets logged.
        toldHeldElsewhere_ = false;
        return true;
    }
    if (taken.error().heldElsewhere) {
        if (!toldHeldElsewhere_)
            logf(kError, kChannel, "{} is in use by another session: this one has no memory card while that one runs",
                 path_);
        toldHeldElsewhere_ = true;
        return false;
    }
    // Where no lock can be made, the card is still the player's: go on as a card did before locks.
    logf(kWarn, kChannel, "cannot lock {} ({}): a second session on this card would not be noticed", lockFile,
         taken.error().reason);
    return true;
}

bool CardImage::load() {
    // Taken before the read: a change that lands in between shows at the next look.
    platform::FileStamp seen = platform::file_stamp(file_);
    std::vector<std::uint8_t> bytes;
    const Found found = readCardFile(file_, bytes);
    if (found == Found::Unusable) {
        logf(kError, kChannel, "FAILED to open/create card image: {}", path_);
        return false;
    }
    const bool created = found == Found::Nothing;
    if (created) bytes.assign(card::kImageBytes, 0);
    // Only a new file or one of exactly a card's size in zeros is formatted. An empty file is
    // neither and has no header, so it is refused below.
    const bool format = created || isUnformattedCard(bytes);
    if (!format && !startsWithHeader(bytes)) {
        logf(kError, kChannel,
             "{} is not a memory card image (no \"MC\" header) and not an unformatted one (131,072 zero bytes): "
             "left untouched, the card stays closed",
             path_);
        return false;
    }
    // Must be noted before the padding, which hides that the file was short and has to be written
    // back.
    const bool padded = bytes.size() < card::kImageBytes;
    padToCardSize(bytes);
    if (format) card::formatBlank(std::span<std::uint8_t, card::kBlankCardBytes>(bytes.data(), card::kBlankCardBytes));
    if (created || padded || format) {
        std::string error;
        if (!write_file(file_, bytes.data(), bytes.size(), error)) {
            logf(kError, kChannel, "FAILED to open/create card image: {} ({})", path_, error);
            return false;
        }
        // The stamp taken above describes the file before this write; keeping it would make the
        // next access read the card again for nothing.
        seen = platform::file_stamp(file_);
    }
    if (format) logf(kInfo, kChannel, "formatted blank card image (MC header + 15 free dir entries)");
    // Set only after each step that can fail, so a refused load leaves no image behind.
    image_ = std::move(bytes);
    stamp_ = seen;
    logf(kInfo, kChannel, "{} ({} frames / 128 KB)", path_, card::kFrameCount);
    return true;
}

void CardImage::takeUpChangesOnDisk() {
    if (platform::file_stamp(file_) == stamp_) return;
    logf(kInfo, kChannel, "{} changed on disk since this session last read or wrote it: reading it again", path_);
    // Dropped before the load, so that if the file is no longer usable the card is closed instead
    // of going on with the stale copy.
    image_.reset();
    if (!load()) lock_.reset();
}

bool CardImage::reachFrame(std::string_view access, std::uint32_t frame) {
    open();
    // With a change unsaved, the card in memory is newer than its file until the flush.
    if (image_ && unsaved_.empty()) takeUpChangesOnDisk();
    // Tested after the look at the disk, since that reload can close a card that was open a moment
    // ago.
    if (!image_) {
        logf(kError, kChannel, "{} frame {}: no card image is open ({})", access, frame, path_);
        return false;
    }
    if (frame >= card::kFrameCount) {
        logf(kError, kChannel, "{} frame {} is past the end of a {}-frame card — refusing", access, frame,
             card::kFrameCount);
        return false;
    }
    return true;
}

bool CardImage::readFrame(std::uint32_t frame, std::span<std::uint8_t, card::kFrameBytes> out) {
    std::ranges::fill(out, 0);
    if (!reachFrame("read", frame)) return false;
    std::copy_n(image_->begin() + frame * card::kFrameBytes, card::kFrameBytes, out.begin());
    return true;
}

bool CardImage::readImage(std::span<std::uint8_t, card::kImageBytes> out) {
    std::ranges::fill(out, 0);
    // Frame 0 exists on any open card, so this asks only that the card is open and up to date.
    if (!reachFrame("read", 0)) return false;
    std::copy_n(image_->begin(), card::kImageBytes, out.begin());
    return true;
}

bool CardImage::writeFrame(std::uint32_t frame, std::span<const std::uint8_t, card::kFrameBytes> data) {
    if (!reachFrame("write", frame)) return false;
    const std::span<std::uint8_t, card::kFrameBytes> stored(image_->data() + frame * card::kFrameBytes,
                                                            card::kFrameBytes);
    // Writing what is already there leaves nothing unsaved, so a flush after it does not touch the
    // file.
    if (std::ranges::equal(stored, data)) return true;
    // Only the first change since the last flush records the old contents. If a frame goes from A
    // to B to C, the entry keeps A, which is what the file still holds and what a failed flush
    // must bring back.
    if (std::ranges::none_of(unsaved_, [frame](const auto& entry) { return entry.first == frame; })) {
        card::Frame onFile;
        std::ranges::copy(stored, onFile.begin());
        unsaved_.emplace_back(frame, onFile);
    }
    std::ranges::copy(data, stored.begin());
    return true;
}

bool CardImage::flush() {
    if (unsaved_.empty()) return true;
    std::string error;
    // The image is present here: unsaved frames come only from an open card, and reachFrame does
    // not reload while there are any.
    const bool saved = write_file(file_, image_->data(), image_->size(), error);
    if (saved) stamp_ = platform::file_stamp(file_);
    if (!saved) {
        for (const auto& [frame, onFile] : unsaved_)
            std::ranges::copy(onFile, image_->begin() + frame * card::kFrameBytes);
        logf(kError, kChannel, "{} changed frame(s) not saved, the card keeps its old contents: {}", unsaved_.size(),
             error);
    }
    // Cleared in both cases: after a success the file has the changes, after a failure the copy no
    // longer does.
    unsaved_.clear();
    return saved;
}

std::expected<bool, std::string> CardImage::replaceWhole(std::span<const std::uint8_t, card::kImageBytes> bytes,
                                                         const std::string& keepAs) {
    // With nothing unsaved, the reachFrame that follows also looks at the disk, so the comparison
    // and the kept copy use the file's current contents.
    if (!flush()) return std::unexpected("the memory card's own changes could not be saved to " + path_);
    if (!reachFrame("replace", 0)) return std::unexpected("the memory card is not open (" + path_ + ")");
    if (std::ranges::equal(bytes, std::span(*image_).first<card::kImageBytes>())) return false;
    std::string error;
    // The old card is kept before the file is touched; if that fails, nothing has been replaced
    // yet.
    if (!write_file(keepAs, image_->data(), image_->size(), error))
        return std::unexpected("the memory card " + path_ + " could not be kept as " + keepAs + ": " + error);
    // A file longer than a card keeps what follows the card.
    std::vector<std::uint8_t> replaced = *image_;
    std::ranges::copy(bytes, replaced.begin());
    if (!write_file(file_, replaced.data(), replaced.size(), error))
        return std::unexpected("the memory card " + path_ + " could not be replaced: " + error);
    stamp_ = platform::file_stamp(file_);
    // The copy in memory changes last, so a failed write leaves it matching the file.
    image_ = std::move(replaced);
    return true;
}

input::CardSnapshot CardImage::snapshot() const {
    input::CardSnapshot snapshot;
    if (image_) {
        snapshot.bytes.assign(image_->begin(), image_->begin() + card::kImageBytes);
    } else {
        // A closed card is read straight from its path, without the lock, padding or formatting
        // that open would bring; a short file therefore gives a short snapshot.
        const std::string path = resolvePath();
        if (!path_exists(path)) {
            snapshot.bytes = card::blankCardImage();
        } else {
            const File file = openFile(path, "rb");
            std::optional<std::vector<std::uint8_t>> bytes;
            if (file) bytes = readUpTo(file.get(), card::kImageBytes);
            if (!bytes || bytes->empty()) {
                logf(kError, kChannel, "cannot read the card image {}", path);
                // Returned without bytes, and before the identity kind and digest are set.
                return snapshot;
            }
            snapshot.bytes = std::move(*bytes);
        }
    }
    snapshot.identityKind = input::CardSnapshot::kSha256;
    snapshot.digest = sha256_digest(snapshot.bytes);
    return snapshot;
}

}  // namespace psx::host
