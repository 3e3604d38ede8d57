#pragma once
// Follows one machine's emulated GPU word by word into the frame record of the frame in
// progress. The GPU device hands every access over after the software GPU took it, with a
// snapshot of the device; the tap decodes whole commands itself, keeps its own copy of the draw
// state and after every word compares its view with the device's. Disagreeing about where a
// command begins or ends costs the frame's record (it turns incomplete) until the device is
// idle again; disagreeing about the draw state while both agree on the commands is a broken
// invariant and stops the program. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/record_tap_port.hpp"
#include "present/record/command_decode.hpp"
#include "present/record/frame_record.hpp"
#include "present/record/record_canvas.hpp"

namespace psx {
class Core;
}

namespace psx::present {

// What a tap state stream holds, read before anything of the tap changes.
struct RecordTapState {
    std::uint64_t sequence = 0;      // of the record in progress
    std::uint64_t nextSequence = 0;
    std::optional<FrameRecord> record;  // with the canvas, only when the tap was idle and whole
    RecordCanvas canvas;
};

class RecordTap final : public gpu::RecordTapPort {
public:
    // What the tap is collecting.
    enum class Phase : std::uint8_t { Command = 0, QuadVertex = 1, PolylineVertex = 2, UploadPixels = 3, ReadBack = 4 };

    static constexpr std::size_t kCompanionWords = 16;

    RecordTap();

    void reset() override;
    void onGp0(std::uint32_t word, const Gp0Origin& origin, const gpu::DeviceSnapshot& snapshot) override;
    void onGp0Command(std::span<const std::uint32_t> words, std::span<const Gp0Origin> origins,
                      const gpu::DeviceSnapshot& waiting, const gpu::DeviceSnapshot& after) override;
    void onGp1(const gpu::DeviceSnapshot& snapshot) override;
    void verifyDrawState(const gpu::DeviceSnapshot& snapshot) override;
    void resetCommand(const gpu::DeviceSnapshot& snapshot) override;
    void resyncAfterLoad(const gpu::DeviceSnapshot& snapshot) override;
    void noteRecordStartLine(std::uint64_t fieldCount) override;
    void setRecordFieldStamp(std::uint32_t field) override;
    void openTableWalk(std::uint32_t guestAddress, const gpu::DeviceDrawState& drawState) override;
    void closeTableWalk() override;
    void setBucket(const BucketRef* bucket, bool counted, const gpu::DeviceDrawState& drawState) override;
    void takeRecord(FrameRecord& slot) override;
    bool recordHasContent() const override;

    // The tap state stream of machine states: the sequences, and the record in progress with the
    // canvas when the tap stands between commands with a whole record.
    void saveState(std::vector<std::uint8_t>& out) const;
    // Reads a stream into the holder, leaving the tap alone; false with the message when it does
    // not decode.
    static bool loadState(state::SectionReader& in, RecordTapState& holder, std::string& error,
                          gpu::RecordForm form = gpu::RecordForm::Current);
    // After a successful load and the device's resyncAfterLoad: the saved record and canvas when
    // the device is idle, else an incomplete record of the saved sequence.
    void adoptState(RecordTapState& holder);

    // The record in progress; title code appends host-made entries to it.
    FrameRecord& record() { return record_; }
    const FrameRecord& record() const { return record_; }
    const RecordCanvas& canvas() const { return canvas_; }
    bool inStep() const { return inStep_; }
    Phase phase() const { return phase_; }
    std::uint64_t nextSequence() const { return nextSequence_; }
    const DrawState& shadow() const { return shadow_; }
    const DrawFlags& shadowFlags() const { return flags_; }

private:
    // Where the command's first word came from: its guest address, its node and its owner id.
    struct Origin {
        std::uint32_t wordAddress = 0, nodeAddress = 0, owner = 0;
    };

    void storeCompanion(const Gp0Origin& origin);
    // A slot without a companion holds the empty one and pc 0, so a word without one (most
    // words) over such a slot writes nothing.
    void putCompanion(std::size_t i, const Gp0Companion& c) {
        if (!c.present && !companions_[i].present) return;
        companions_[i] = wordCompanionOf(c);
        writerPcs_[i] = c.present ? c.writerPc : 0;
    }
    void collect(std::uint32_t word);
    std::span<const std::uint32_t> collected() const { return std::span(words_).first(wordCount_); }
    void finishCommand(const gpu::DeviceSnapshot& snapshot);
    void emitPolygon(const gpu::DeviceSnapshot& snapshot);
    void finishQuad(const gpu::DeviceSnapshot& snapshot);
    void emitLine(const gpu::DeviceSnapshot& snapshot);
    void polylineWord(std::uint32_t word, const gpu::DeviceSnapshot& snapshot);
    void emitRectangle(const gpu::DeviceSnapshot& snapshot);
    void beginUpload();
    void uploadWord(std::uint32_t word);
    // The primitive's origin fields: where its first word came from, the slot and the command.
    void stampOrigin(RecordPrimitive& primitive, const Origin& origin, std::uint8_t command) const;
    // Appends a copy of the primitive with its origin fields.
    void appendPrimitive(const RecordPrimitive& primitive, const Origin& origin, std::uint8_t command);
    std::int32_t captureClut(const gpu::DeviceSnapshot& snapshot, std::int32_t texDepth, std::uint16_t attribute);
    void captureIfStale(const gpu::DeviceSnapshot& snapshot);
    // The same for the primitive known to be the record's last entry.
    void captureIfStale(const gpu::DeviceSnapshot& snapshot, const RecordPrimitive& last);
    // The common writer pc of the first `count` collected words that have a companion.
    std::uint32_t commonWriterPc(std::size_t count) const;
    std::span<const WordCompanion> collectedCompanions() const;

    void checkStep(const gpu::DeviceSnapshot& snapshot);
    [[gnu::noinline]] void compareDrawState(const gpu::DeviceSnapshot& snapshot);
    bool phaseMatches(const gpu::DeviceSnapshot& snapshot) const;
    void loseStep(const gpu::DeviceSnapshot& snapshot);
    void comeIntoStep(const gpu::DeviceSnapshot& snapshot);
    void emptyCollection();
    void takeShownField(const gpu::DeviceSnapshot& snapshot);
    void takeDeviceReports(const gpu::DeviceSnapshot& snapshot);
    [[noreturn]] void stopOnDrawState(const DrawState& device, const DrawFlags& deviceFlags) const;

    std::uint64_t nextSequence_ = 2;
    FrameRecord record_;
    bool inStep_ = true;
    Phase phase_ = Phase::Command;
    // The words of the command (or vertex) being collected: no command's part is longer than
    // kCompanionWords, so a fixed array holds them.
    std::array<std::uint32_t, kCompanionWords> words_{};
    std::uint32_t wordCount_ = 0;
    std::array<WordCompanion, kCompanionWords> companions_{};
    std::array<std::uint32_t, kCompanionWords> writerPcs_{};
    std::uint32_t expectedWords_ = 0;
    Origin origin_;
    std::uint8_t commandByte_ = 0;
    std::optional<BucketRef> bucket_;
    bool completedCommand_ = false;
    std::uint32_t quadWord_ = 0;
    RecordVertex lineVertex_;
    std::uint32_t lineLastPc_ = 0;
    std::uint32_t lineWord_ = 0;
    Origin lineOrigin_;
    std::uint8_t lineCommandByte_ = 0;
    RecordUpload pendingUpload_;
    std::int32_t pixelsLeft_ = 0;
    std::vector<std::uint16_t> pixels_;
    std::vector<std::uint16_t> capture_;
    RecordCanvas canvas_;
    DrawState shadow_;
    DrawFlags flags_;
    // The last step check found the shadow equal to the device's draw state, or the shadow was
    // taken from the device since; a GP1 access or a reset drops it.
    bool shadowMatched_ = false;
    std::uint32_t lastCommandWord_ = 0;
    std::int32_t clutKey_ = -1;
    std::int32_t clutIndex_ = -1;
};

// A machine's GPU device with its record tap attached; usable as Core::GpuFactory.
std::unique_ptr<GpuPort> makeRecordedGpuDevice(Core& core);

}  // namespace psx::present
