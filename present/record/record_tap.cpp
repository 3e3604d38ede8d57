#include "present/record/record_tap.hpp"

#include <algorithm>
#include <cstdlib>

#include "gpu/gpu_device.hpp"
#include "present/record/command_decode.hpp"
#include "present/record/draw_state_match.hpp"
#include "present/record/primitive_bounds.hpp"
#include "support/log.hpp"

namespace psx::present {

namespace {

constexpr std::string_view kChannel = "record-tap";

constexpr std::uint32_t kEightBitClut = 1u << 16;  // in the device's CLUT tag, above the attribute

bool deviceIdle(const gpu::DeviceSnapshot& s) { return s.transferPhase == gpu::kSnapshotIdle && s.fifoWords == 0; }

DrawState drawStateOf(const gpu::DeviceDrawState& device) {
    DrawState state;
    state.copyFrom(device);
    return state;
}

[[noreturn]] void stop(std::string_view line) {
    vantor::log::logf(vantor::log::kError, kChannel, "{}", line);
    std::abort();
}

}  // namespace

RecordTap::RecordTap() { reset(); }

void RecordTap::reset() {
    nextSequence_ = 2;
    record_.restart(1, true);
    inStep_ = true;
    emptyCollection();
    companions_ = {};
    writerPcs_ = {};
    origin_ = {};
    commandByte_ = 0;
    bucket_.reset();
    completedCommand_ = false;
    quadWord_ = 0;
    lineVertex_ = {};
    lineLastPc_ = 0;
    lineWord_ = 0;
    lineOrigin_ = {};
    lineCommandByte_ = 0;
    pendingUpload_ = {};
    canvas_ = RecordCanvas{};
    shadow_ = {};
    flags_ = {};
    shadowMatched_ = false;
    lastCommandWord_ = 0;
    clutKey_ = clutIndex_ = -1;
}

void RecordTap::emptyCollection() {
    phase_ = Phase::Command;
    wordCount_ = 0;
    pixels_.clear();
    expectedWords_ = 0;
    pixelsLeft_ = 0;
}

// Inlined into onGp0 and onGp1: it runs after every GP0 word.
[[gnu::always_inline]] inline void RecordTap::checkStep(const gpu::DeviceSnapshot& snapshot) {
    if (!inStep_) return;
    const bool countsAgree = !snapshot.wordDropped && (completedCommand_ ? 1 : 0) == snapshot.commandsRun;
    if (!countsAgree || !phaseMatches(snapshot)) {
        loseStep(snapshot);
        return;
    }
    // A word that completed no command, here or in the device (the counts agree), changed
    // neither draw state, so what the last check found still holds; the shown field both sides
    // took from this snapshot.
    if (shadowMatched_ && !completedCommand_) return;
    compareDrawState(snapshot);
}

void RecordTap::onGp0(std::uint32_t word, const Gp0Origin& origin, const gpu::DeviceSnapshot& snapshot) {
    if (!inStep_) {
        if (deviceIdle(snapshot)) comeIntoStep(snapshot);
        return;
    }
    // The device's timing may have shown the next interlaced field without a GP1 access or a
    // status read (a tool running it on); no GP0 word changes the field, so it holds for this one.
    takeShownField(snapshot);
    completedCommand_ = false;
    switch (phase_) {
        case Phase::Command:
            if (wordCount_ == 0) {
                origin_ = {origin.guestAddress, origin.nodeAddress, origin.writerId};
                commandByte_ = static_cast<std::uint8_t>(word >> 24);
                expectedWords_ = commandWordCount(word);
            }
            storeCompanion(origin);
            collect(word);
            if (wordCount_ >= expectedWords_) finishCommand(snapshot);
            break;
        case Phase::QuadVertex:
            storeCompanion(origin);
            collect(word);
            if (wordCount_ >= expectedWords_) finishQuad(snapshot);
            break;
        case Phase::PolylineVertex:
            storeCompanion(origin);
            polylineWord(word, snapshot);
            break;
        case Phase::UploadPixels: uploadWord(word); break;
        case Phase::ReadBack:
            // The device ignores the word or takes it past the transfer; either way the tap can
            // no longer tell what the device does with it.
            record_.markIncomplete();
            canvas_.reset();
            inStep_ = false;
            emptyCollection();
            return;
    }
    checkStep(snapshot);
}

void RecordTap::onGp0Command(std::span<const std::uint32_t> words, std::span<const Gp0Origin> origins,
                             const gpu::DeviceSnapshot& waiting, const gpu::DeviceSnapshot& after) {
    // In step, waiting for a command, with the shadow matched and the same length in mind, the
    // tap would only collect every word before the last: each of those checks finds the device
    // collecting as many words as the tap and no command run, and the shown field no GP0 word
    // changes. Anything else goes word by word.
    if (!inStep_ || phase_ != Phase::Command || wordCount_ != 0 || !shadowMatched_ ||
        commandWordCount(words[0]) != words.size()) {
        RecordTapPort::onGp0Command(words, origins, waiting, after);
        return;
    }
    takeShownField(after);
    completedCommand_ = false;
    const Gp0Origin& first = origins[0];
    origin_ = {first.guestAddress, first.nodeAddress, first.writerId};
    commandByte_ = static_cast<std::uint8_t>(words[0] >> 24);
    // No command's part is longer than the tap's arrays, so its words go in as they are.
    const std::size_t n = words.size();
    for (std::size_t i = 0; i < n; ++i) {
        words_[i] = words[i];
        putCompanion(i, origins[i].companion);
    }
    wordCount_ = static_cast<std::uint32_t>(n);
    expectedWords_ = wordCount_;
    finishCommand(after);
    checkStep(after);
}

void RecordTap::storeCompanion(const Gp0Origin& origin) {
    if (wordCount_ < kCompanionWords) putCompanion(wordCount_, origin.companion);
}

void RecordTap::collect(std::uint32_t word) {
    if (wordCount_ == words_.size()) stop("a command's part ran past the 16 words the tap collects");
    words_[wordCount_++] = word;
}

std::span<const WordCompanion> RecordTap::collectedCompanions() const {
    return std::span<const WordCompanion>(companions_).first(wordCount_);
}

std::uint32_t RecordTap::commonWriterPc(std::size_t count) const {
    std::uint32_t pc = 0;
    bool found = false;
    for (std::size_t i = 0; i < std::min(count, kCompanionWords); ++i) {
        if (!companions_[i].present) continue;
        if (found && writerPcs_[i] != pc) return 0;
        pc = writerPcs_[i];
        found = true;
    }
    return pc;
}

void RecordTap::finishCommand(const gpu::DeviceSnapshot& snapshot) {
    completedCommand_ = true;
    lastCommandWord_ = words_[0];
    applyStateCommand(shadow_, flags_, collected());
    canvas_.setTexturePage(shadow_, flags_.texDisable);

    const std::uint8_t command = commandByte_;
    if (command >= 0x20 && command <= 0x3F) {
        emitPolygon(snapshot);
    } else if (command >= 0x40 && command <= 0x5F) {
        emitLine(snapshot);
    } else if (command >= 0x60 && command <= 0x7F) {
        emitRectangle(snapshot);
    } else if (command == 0x02) {
        const RecordFill fill = makeFillEntry(collected(), shadow_);
        record_.append(RecordEntry{fill});
        // The device's fill wraps at the right and bottom edges; no fill is larger than VRAM, so
        // each part shifted back by one VRAM size and clamped is what it writes past the edge.
        for (const std::int32_t dx : {0, -kVramBoundX})
            for (const std::int32_t dy : {0, -kVramBoundY})
                canvas_.markRect({fill.x + dx, fill.y + dy, fill.x + dx + fill.width, fill.y + dy + fill.height});
    } else if (command >= 0x80 && command <= 0x9F) {
        RecordCopy copy = makeCopyEntry(collected(), collectedCompanions(), shadow_);
        copy.bucket = bucket_;
        record_.append(RecordEntry{copy});
        canvas_.clear();
    } else if (command >= 0xA0 && command <= 0xBF) {
        beginUpload();
    } else if (command >= 0xC0 && command <= 0xDF) {
        canvas_.clear();
        if (snapshot.transferPhase == gpu::kSnapshotReadBack) phase_ = Phase::ReadBack;
    } else if (command == 0x01) {
        clutKey_ = -1;
        canvas_.clear();
    }
    wordCount_ = 0;
}

void RecordTap::stampOrigin(RecordPrimitive& primitive, const Origin& origin, std::uint8_t command) const {
    primitive.wordAddress = origin.wordAddress;
    primitive.nodeAddress = origin.nodeAddress;
    primitive.owner = origin.owner;
    primitive.bucket = bucket_;
    primitive.command = command;
    primitive.uiLayer = false;
    primitive.outlineFont.reset();
}

void RecordTap::appendPrimitive(const RecordPrimitive& primitive, const Origin& origin, std::uint8_t command) {
    RecordPrimitive* entry = record_.appendPrimitive();
    if (entry == nullptr) return;
    *entry = primitive;
    stampOrigin(*entry, origin, command);
}

void RecordTap::emitPolygon(const gpu::DeviceSnapshot& snapshot) {
    const std::uint32_t first = words_[0];
    const CommandFlags flags{.textured = (first & kTextured) != 0, .gouraud = (first & kGouraud) != 0};
    // The CLUT is copied before the entry is made: a full CLUT pool turns the record incomplete,
    // and the entry is then not made.
    std::uint16_t clutAttribute = 0;
    std::int32_t clutIndex = -1;
    if (flags.textured) {
        clutAttribute = static_cast<std::uint16_t>(texpageAndClut(collected()));
        if (shadow_.texDepth <= 1) clutIndex = captureClut(snapshot, shadow_.texDepth, clutAttribute);
    }
    // Built where the record keeps it: this runs for every polygon.
    RecordPrimitive* primitive = record_.appendPrimitive();
    if (primitive != nullptr) {
        primitive->shape = kShapePolygon;
        primitive->vertexCount = 3;
        primitive->textured = flags.textured;
        primitive->gouraud = flags.gouraud;
        primitive->semiTransparent = (first & kSemiTransparent) != 0;
        primitive->modulated = flags.textured && (first & kRawTexture) == 0;
        std::size_t position = 0;
        std::uint32_t pcs[3] = {};
        for (std::size_t k = 0; k < 3; ++k) {
            const bool colourFromWord = k == 0 || flags.gouraud;
            const std::size_t positionWord = position + (colourFromWord ? 1 : 0);
            RecordVertex vertex = decodePolygonVertex(collected(), position, flags, primitive->vertices[0], colourFromWord);
            applyCompanion(vertex, words_[positionWord], companions_[positionWord]);
            primitive->vertices[k] = vertex;
            pcs[k] = writerPcs_[positionWord];
        }
        primitive->writerPc = pcs[0] == pcs[1] && pcs[1] == pcs[2] ? pcs[0] : 0;
        shadow_.applyTo(flags_, *primitive);
        primitive->clutAttribute = clutAttribute;
        primitive->clutIndex = clutIndex;
        stampOrigin(*primitive, origin_, commandByte_);
    }
    if ((first & kQuadOrPolyline) == 0) {
        // A record that took no entry is incomplete and holds none to check.
        if (primitive != nullptr) captureIfStale(snapshot, *primitive);
        return;
    }
    phase_ = Phase::QuadVertex;
    expectedWords_ = 1 + (flags.textured ? 1 : 0) + (flags.gouraud ? 1 : 0);
    quadWord_ = first;
}

void RecordTap::finishQuad(const gpu::DeviceSnapshot& snapshot) {
    RecordEntry* last = record_.back();
    RecordPrimitive* primitive = last != nullptr ? last->primitive() : nullptr;
    // Anything else than the quad's first half means the record went incomplete meanwhile.
    if (primitive != nullptr && primitive->shape == kShapePolygon && primitive->vertexCount == 3) {
        const CommandFlags flags{.textured = (quadWord_ & kTextured) != 0, .gouraud = (quadWord_ & kGouraud) != 0};
        std::size_t position = 0;
        const std::size_t positionWord = flags.gouraud ? 1 : 0;
        RecordVertex vertex = decodePolygonVertex(collected(), position, flags, primitive->vertices[0], flags.gouraud);
        applyCompanion(vertex, words_[positionWord], companions_[positionWord]);
        shadow_.offsetVertex(vertex);
        if (writerPcs_[positionWord] != primitive->writerPc) primitive->writerPc = 0;
        primitive->vertices[3] = vertex;
        primitive->vertexCount = 4;
        captureIfStale(snapshot, *primitive);
    }
    phase_ = Phase::Command;
    wordCount_ = 0;
    completedCommand_ = true;
}

void RecordTap::emitLine(const gpu::DeviceSnapshot& snapshot) {
    const std::uint32_t first = words_[0];
    const std::array<RecordVertex, 2> vertices = decodeLineVertices(collected(), collectedCompanions());
    RecordPrimitive primitive = makeLineEntry(first, vertices[0], vertices[1]);
    shadow_.applyTo(flags_, primitive);
    primitive.writerPc = commonWriterPc(wordCount_);
    lineLastPc_ = writerPcs_[wordCount_ - 1];
    appendPrimitive(primitive, origin_, commandByte_);
    captureIfStale(snapshot);
    if (!isPolyline(first)) return;
    lineVertex_ = primitive.vertices[1];
    lineWord_ = first;
    lineOrigin_ = origin_;
    lineCommandByte_ = commandByte_;
    phase_ = Phase::PolylineVertex;
    expectedWords_ = 1 + ((first & kGouraud) != 0 ? 1 : 0);
}

void RecordTap::polylineWord(std::uint32_t word, const gpu::DeviceSnapshot& snapshot) {
    // The terminator counts only where a vertex's first word is due.
    if (wordCount_ == 0 && isPolylineEnd(word)) {
        phase_ = Phase::Command;
        return;
    }
    collect(word);
    if (wordCount_ < expectedWords_) return;

    const bool gouraud = (lineWord_ & kGouraud) != 0;
    const std::size_t positionWord = gouraud ? 1 : 0;
    RecordVertex vertex = decodePolylineVertex(collected(), collectedCompanions(),
                                               gouraud ? std::optional<std::size_t>(0) : std::nullopt, positionWord,
                                               lineVertex_);
    shadow_.offsetVertex(vertex);
    const std::uint32_t pc = writerPcs_[positionWord];
    completedCommand_ = true;
    origin_ = lineOrigin_;
    commandByte_ = lineCommandByte_;

    RecordPrimitive segment = makeLineEntry(lineWord_, lineVertex_, vertex);
    segment.drawState = shadow_;
    segment.writerPc = pc == lineLastPc_ ? pc : 0;
    lineLastPc_ = pc;
    appendPrimitive(segment, lineOrigin_, lineCommandByte_);
    captureIfStale(snapshot);
    lineVertex_ = vertex;
    wordCount_ = 0;
}

void RecordTap::emitRectangle(const gpu::DeviceSnapshot& snapshot) {
    std::optional<RecordPrimitive> primitive = decodePrimitive(collected(), collectedCompanions());
    if (!primitive) {
        loseStep(snapshot);
        return;
    }
    primitive->writerPc = commonWriterPc(wordCount_);
    shadow_.applyTo(flags_, *primitive);
    if (primitive->textured && shadow_.texDepth <= 1)
        primitive->clutIndex = captureClut(snapshot, shadow_.texDepth, primitive->clutAttribute);
    appendPrimitive(*primitive, origin_, commandByte_);
    captureIfStale(snapshot);
}

void RecordTap::beginUpload() {
    const std::uint32_t position = words_[1], size = words_[2];
    const std::int32_t width = static_cast<std::int32_t>(size & 0x3FF);
    const std::int32_t height = static_cast<std::int32_t>((size >> 16) & 0x1FF);
    pendingUpload_ = RecordUpload{.x = static_cast<std::int32_t>(position & 0x3FF),
                                  .y = static_cast<std::int32_t>((position >> 16) & 0x1FF),
                                  .width = width == 0 ? 1024 : width,
                                  .height = height == 0 ? 512 : height,
                                  .maskSet = shadow_.maskSet,
                                  .maskCheck = shadow_.maskCheck,
                                  .poolOffset = 0,
                                  .sourceAddress = origin_.wordAddress};
    pixelsLeft_ = pendingUpload_.width * pendingUpload_.height;
    pixels_.clear();
    canvas_.clear();
    phase_ = Phase::UploadPixels;
}

void RecordTap::uploadWord(std::uint32_t word) {
    for (const std::uint16_t half : {static_cast<std::uint16_t>(word), static_cast<std::uint16_t>(word >> 16)}) {
        if (pixelsLeft_ <= 0) break;
        pixels_.push_back(half);
        --pixelsLeft_;
    }
    if (pixelsLeft_ > 0) return;
    record_.appendUpload(pendingUpload_, pixels_);
    pixels_.clear();
    phase_ = Phase::Command;
}

std::int32_t RecordTap::captureClut(const gpu::DeviceSnapshot& snapshot, std::int32_t texDepth,
                                    std::uint16_t attribute) {
    const auto key = static_cast<std::int32_t>(static_cast<std::uint32_t>(texDepth) << 16 | attribute);
    // A 4-bit primitive draws from an 8-bit CLUT cached for the same attribute: its first 16
    // entries are the 4-bit CLUT.
    const bool agrees = snapshot.clutTag == static_cast<std::uint32_t>(key) ||
                        (texDepth == 0 && snapshot.clutTag == (kEightBitClut | attribute));
    if (!agrees)
        stop(vantor::log::safe_format("CLUT 0x{:04X} at texture mode {} decoded but the device cached 0x{:08X}",
                                      attribute, texDepth, snapshot.clutTag));
    if (key == clutKey_ && clutIndex_ != -1) return clutIndex_;
    clutIndex_ = record_.appendClut(snapshot.clutCache.first(texDepth == 1 ? 256 : 16));
    clutKey_ = key;
    return clutIndex_;
}

void RecordTap::captureIfStale(const gpu::DeviceSnapshot& snapshot) {
    RecordEntry* last = record_.back();
    if (const RecordPrimitive* primitive = last != nullptr ? last->primitive() : nullptr)
        captureIfStale(snapshot, *primitive);
}

void RecordTap::captureIfStale(const gpu::DeviceSnapshot& snapshot, const RecordPrimitive& last) {
    if (!canvas_.markAndCheck(last)) return;
    const VramRect drawn = drawnBounds(last);
    if (drawn.empty()) return;
    capture_.clear();
    for (std::int32_t y = drawn.y0; y < drawn.y1; ++y) {
        const auto row = snapshot.vram.subspan(static_cast<std::size_t>(y) * kVramBoundX + static_cast<std::size_t>(drawn.x0),
                                               static_cast<std::size_t>(drawn.x1 - drawn.x0));
        capture_.insert(capture_.end(), row.begin(), row.end());
    }
    const RecordUpload upload{.x = drawn.x0,
                              .y = drawn.y0,
                              .width = drawn.x1 - drawn.x0,
                              .height = drawn.y1 - drawn.y0,
                              .maskSet = false,
                              .maskCheck = false,
                              .poolOffset = 0,
                              .sourceAddress = last.wordAddress};
    // The upload takes the place of the primitive, which the pop destroys.
    record_.popBack();
    record_.appendUpload(upload, capture_);
}

bool RecordTap::phaseMatches(const gpu::DeviceSnapshot& s) const {
    const auto held = static_cast<std::int32_t>(wordCount_);
    switch (phase_) {
        case Phase::Command: return s.transferPhase == gpu::kSnapshotIdle && s.fifoWords == held;
        case Phase::QuadVertex: return s.transferPhase == gpu::kSnapshotQuadHalf && s.fifoWords == held;
        case Phase::PolylineVertex: return s.transferPhase == gpu::kSnapshotPolyline && s.fifoWords == held;
        case Phase::UploadPixels: return s.transferPhase == gpu::kSnapshotUpload && s.fifoWords == 0;
        case Phase::ReadBack: return s.transferPhase == gpu::kSnapshotReadBack;
    }
    return false;
}

void RecordTap::compareDrawState(const gpu::DeviceSnapshot& snapshot) {
    // Compared as they stand, without a copy.
    if (!shadowMatchesDevice(shadow_, flags_, snapshot)) stopOnDrawState(drawStateOf(snapshot.drawState), drawFlagsOf(snapshot));
    shadowMatched_ = true;
}

void RecordTap::stopOnDrawState(const DrawState& device, const DrawFlags& deviceFlags) const {
    stop(vantor::log::safe_format("draw state after GP0 0x{:08X} decodes as [{}] but the device holds [{}]",
                                  lastCommandWord_, describeDrawState(shadow_, flags_),
                                  describeDrawState(device, deviceFlags)));
}

void RecordTap::loseStep(const gpu::DeviceSnapshot& snapshot) {
    record_.markIncomplete();
    canvas_.reset();
    inStep_ = false;
    emptyCollection();
    if (deviceIdle(snapshot)) comeIntoStep(snapshot);
}

void RecordTap::comeIntoStep(const gpu::DeviceSnapshot& snapshot) {
    inStep_ = true;
    emptyCollection();
    shadow_.copyFrom(snapshot.drawState);
    flags_ = drawFlagsOf(snapshot);
    shadowMatched_ = true;
}

void RecordTap::takeShownField(const gpu::DeviceSnapshot& snapshot) {
    flags_.shownField = snapshot.shownField;
    shadow_.skipField = flags_.drawToDisplay ? -1 : flags_.shownField;
}

void RecordTap::takeDeviceReports(const gpu::DeviceSnapshot& snapshot) {
    flags_.texDisableAllowChange = snapshot.texDisableAllowChange != 0;
    takeShownField(snapshot);
}

void RecordTap::onGp1(const gpu::DeviceSnapshot& snapshot) {
    if (!inStep_) {
        if (deviceIdle(snapshot)) comeIntoStep(snapshot);
        return;
    }
    if (phase_ == Phase::ReadBack && snapshot.transferPhase != gpu::kSnapshotReadBack) phase_ = Phase::Command;
    takeDeviceReports(snapshot);
    completedCommand_ = false;
    // GP1 words change the device's draw state without a command.
    shadowMatched_ = false;
    checkStep(snapshot);
}

void RecordTap::verifyDrawState(const gpu::DeviceSnapshot& snapshot) {
    canvas_.clear();
    shadow_ = {};
    flags_ = {};
    canvas_.setTexturePage(shadow_, flags_.texDisable);
    const DrawState device = drawStateOf(snapshot.drawState);
    const DrawFlags deviceFlags = drawFlagsOf(snapshot);
    if (device != shadow_ || deviceFlags != flags_) stopOnDrawState(device, deviceFlags);
    shadowMatched_ = true;
}

void RecordTap::resetCommand(const gpu::DeviceSnapshot& snapshot) {
    if (phase_ == Phase::UploadPixels && !pixels_.empty()) record_.markIncomplete();
    // The device drew the first half of the quad; it stays a triangle of its own.
    if (phase_ == Phase::QuadVertex) captureIfStale(snapshot);
    emptyCollection();
    clutKey_ = -1;
    shadowMatched_ = false;
    // The port was run up to the write's time, which may have moved the shown field on.
    takeDeviceReports(snapshot);
    if (!inStep_ && deviceIdle(snapshot)) comeIntoStep(snapshot);
}

void RecordTap::resyncAfterLoad(const gpu::DeviceSnapshot& snapshot) {
    record_.markIncomplete();
    shadow_.copyFrom(snapshot.drawState);
    flags_ = drawFlagsOf(snapshot);
    // The key is the device's; every pixel is stale, since nothing says what was drawn.
    canvas_.setTexturePage(shadow_, flags_.texDisable);
    canvas_.reset();
    emptyCollection();
    clutKey_ = -1;
    shadowMatched_ = true;
    inStep_ = deviceIdle(snapshot);
}

void RecordTap::noteRecordStartLine(std::uint64_t fieldCount) {
    record_.noteStartField(static_cast<std::uint32_t>(fieldCount));
}

void RecordTap::setRecordFieldStamp(std::uint32_t field) { record_.startField = field; }

void RecordTap::openTableWalk(std::uint32_t guestAddress, const gpu::DeviceDrawState& drawState) {
    record_.openChainRun(guestAddress, drawStateOf(drawState), flags_);
}

void RecordTap::closeTableWalk() { record_.closeChainRun(); }

void RecordTap::setBucket(const BucketRef* bucket, bool counted, const gpu::DeviceDrawState& drawState) {
    if (!bucket_ && bucket == nullptr) return;
    if (bucket_ && bucket != nullptr && *bucket_ == *bucket) return;
    const DrawState state = drawStateOf(drawState);
    if (bucket_ && (bucket == nullptr || bucket->table != bucket_->table)) record_.addTableExit(bucket_->table, state);
    bucket_ = bucket != nullptr ? std::optional<BucketRef>(*bucket) : std::nullopt;
    if (bucket_) record_.addSlotStart(*bucket_, counted, state);
}

void RecordTap::takeRecord(FrameRecord& slot) {
    slot.swap(record_);
    // The upload began in the handed frame but lands in the next record.
    if (phase_ == Phase::UploadPixels && !pixels_.empty()) slot.markIncomplete();
    // An incomplete record dropped the primitives drawn after it went so, and with them their
    // marks; what they wrote is unknown, so every pixel counts as written.
    if (!slot.complete) canvas_.reset();
    record_.restart(nextSequence_++, inStep_ && phase_ != Phase::QuadVertex);
    clutKey_ = clutIndex_ = -1;
}

bool RecordTap::recordHasContent() const { return !record_.complete || !record_.entries.empty(); }

std::unique_ptr<GpuPort> makeRecordedGpuDevice(Core&) {
    auto device = std::make_unique<gpu::GpuDevice>();
    device->attachRecordTap(std::make_unique<RecordTap>());
    return device;
}

}  // namespace psx::present
