#pragma once
// The CD-ROM controller as the game sees it at 0x1F801800-0x1F801803: a banked index register,
// the parameter FIFO, the command sequencer with its response ring, the interrupt enable and
// request registers, and the data FIFO that the CPU or DMA channel 3 empties. A running read
// is paced by one sector event on a fixed grid of 75 or 150 sectors per emulated second.
// Event driven: nothing happens between `poll` calls; time is the machine clock in CPU cycles
// (33,868,800 per second). A plain record so that the "cdc" state section can save it whole.
// Main thread only.

#include <array>
#include <initializer_list>
#include <cstdint>
#include <optional>

namespace psx::cd {

struct Disc;
struct XaStream;

inline constexpr std::uint64_t kCpuCyclesPerSecond = 33'868'800;
inline constexpr std::uint64_t kSingleSpeedSectorCycles = kCpuCyclesPerSecond / 75;  // 451,584
inline constexpr std::uint64_t kDoubleSpeedSectorCycles = kCpuCyclesPerSecond / 150;  // 225,792

// Interrupt types of the response ring (type 4 is never produced).
inline constexpr std::uint8_t kIntDataReady = 1;
inline constexpr std::uint8_t kIntComplete = 2;
inline constexpr std::uint8_t kIntAcknowledge = 3;
inline constexpr std::uint8_t kIntError = 5;

// Drive status bits.
inline constexpr std::uint8_t kStatError = 0x01;
inline constexpr std::uint8_t kStatMotorOn = 0x02;
inline constexpr std::uint8_t kStatReading = 0x20;

// Setmode bits.
inline constexpr std::uint8_t kModeDoubleSpeed = 0x80;
inline constexpr std::uint8_t kModeXaAdpcm = 0x40;
inline constexpr std::uint8_t kModeWholeSector = 0x20;
inline constexpr std::uint8_t kModeForm2Area = 0x10;
inline constexpr std::uint8_t kModeXaFilter = 0x08;

inline constexpr int kParamFifoBytes = 16;
inline constexpr int kDataFifoBytes = 2340;
inline constexpr int kResponseSlots = 8;  // holds at most 7 responses
inline constexpr int kResponseBytes = 19;
inline constexpr int kMaxOwedCompletions = 4;

// The bytes of a sector that the data FIFO receives in the current mode.
struct FifoLayout {
    std::uint32_t offset;  // in the raw sector
    std::uint32_t count;
};
FifoLayout dataFifoLayout(std::uint8_t mode);

// A raw 2,352-byte sector of CD-XA ADPCM audio: mode 2, submode real-time + form 2 + audio.
bool isXaAudioSector(const std::uint8_t* sector);

struct CdResponse {
    std::uint8_t type = 0;
    std::array<std::uint8_t, kResponseBytes> bytes{};
    std::int32_t count = 0;
};
static_assert(sizeof(CdResponse) == 24);

struct Cdc {
    using ClockFn = std::uint64_t (*)(const void* context);
    using RawSectorSource = bool (*)(Disc* disc, std::uint32_t lba, std::uint8_t* buffer, std::uint32_t length);
    using PositionSource = bool (*)(Disc* disc, std::uint32_t lba, std::uint8_t out[8]);

    // The two default sources, reading the disc; false without one.
    static bool rawSectorSourceOfDisc(Disc* disc, std::uint32_t lba, std::uint8_t* buffer, std::uint32_t length);
    static bool positionSourceOfDisc(Disc* disc, std::uint32_t lba, std::uint8_t out[8]);

    std::uint32_t indexRegister = 0;
    std::array<std::uint8_t, kParamFifoBytes> paramFifo{};
    std::int32_t paramCount = 0;
    std::array<std::uint8_t, kDataFifoBytes> dataFifo{};
    std::int32_t dataSize = 0;
    std::int32_t dataPos = 0;
    std::uint8_t interruptEnable = 0;
    std::uint8_t stat = 0;
    std::uint32_t headLba = 0;
    std::int32_t targetLba = 0;
    // Bytes 12-19 of the last latched sector (address, mode, subheader): the GetlocL answer.
    // Named apart from `latchedHeader(out)`, which answers them.
    std::array<std::uint8_t, 8> latchedHeaderBytes{};
    bool headerLatched = false;
    std::uint8_t mode = 0;
    std::uint8_t filterFile = 0;
    std::uint8_t filterChannel = 0;
    std::uint32_t reading = 0;
    bool firstSector = false;
    bool dataEnabled = false;
    bool sectorPending = false;
    bool hostPaced = false;  // the host-side CD library drives the drive; survives reset
    bool eventArmed = false;
    std::uint64_t eventDeadline = 0;
    bool seqActive = false;
    std::uint8_t command = 0;
    std::uint8_t seqState = 0;  // kSeqStarting, kSeqMovingParams, kSeqCommandDue, kSeqSecondDue
    std::uint8_t currentParam = 0;
    std::array<std::uint8_t, kParamFifoBytes> params{};
    std::uint8_t paramsTaken = 0;
    std::uint64_t seqDue = 0;
    std::uint8_t owedCount = 0;
    std::array<std::uint64_t, kMaxOwedCompletions> owedDue{};  // oldest first
    bool owedHold = false;
    const void* clockContext = nullptr;
    ClockFn clockNow = nullptr;
    std::array<CdResponse, kResponseSlots> responses{};
    std::int32_t responseHead = 0;
    std::int32_t responseTail = 0;
    std::int32_t responseReadPos = 0;
    std::uint64_t responsesPresented = 0;
    bool irqPending = false;  // the machine turns it into IRQ 2 and clears it
    Disc* disc = nullptr;
    XaStream* xa = nullptr;
    RawSectorSource rawSectorSource = nullptr;
    PositionSource positionSource = nullptr;

    static constexpr std::uint8_t kSeqStarting = 0xFF;
    static constexpr std::uint8_t kSeqMovingParams = 0;
    static constexpr std::uint8_t kSeqCommandDue = 1;
    static constexpr std::uint8_t kSeqSecondDue = 2;

    // ---- machine interface ----
    // Everything to zero but `hostPaced`, `disc` and `xa`; the clock must be installed again.
    void reset();
    void setClock(const void* context, ClockFn callback);
    // Brings the controller up to the current cycle; true when a response became the head.
    bool poll();
    std::optional<std::uint64_t> nextEventTime() const;
    std::uint8_t readRegister(std::uint32_t port);
    void writeRegister(std::uint32_t port, std::uint8_t value);
    // Zeroes `count` words, then fills whole words from the data FIFO; answers how many.
    std::uint32_t dmaRead(std::uint32_t* words, std::uint32_t count);

    // ---- interface of the host-side CD library ----
    void issueCommand(std::uint8_t commandByte);
    void startReadAt(std::uint32_t lba);
    // Reads the current response's remaining bytes as port 1 would, storing at most `length`;
    // answers how many were read.
    std::int32_t drainResponse(std::uint8_t* buffer, std::int32_t length);
    std::uint8_t currentInterrupt() const;  // 0 when the ring is empty
    bool latchedHeader(std::uint8_t out[8]) const;
    bool positionQuery(std::uint8_t out[8]) const;
    void setMode(std::uint8_t value);
    void setFilter(std::uint8_t file, std::uint8_t channel);
    bool oweReadCompletion(std::uint32_t lba, std::uint32_t sectors, std::uint8_t readMode, bool atOnce);
    bool announceOwedCompletions();
    // Services an armed sector event at its own deadline; false when none was armed.
    bool serviceArmedEvent();

    // ---- responses ----
    void queueResponse(std::uint8_t type, const std::uint8_t* bytes, std::int32_t count);
    bool ringEmpty() const { return responseHead == responseTail; }
    bool ringFull() const { return (responseTail + 1) % kResponseSlots == responseHead; }
    // The head entry, or the one before it once the ring is empty.
    const CdResponse& currentResponse() const;
    std::uint8_t status() const;

    // ---- command sequencer ----
    void beginResponse(std::uint8_t commandByte);
    // Runs every due step: 0 nothing to act on, 1 the command is due, 2 its second response.
    int advanceResponses(bool allowSecond);
    std::uint64_t executeCommand(std::uint8_t commandByte);  // the second response's delay, 0: none
    void scheduleSecondResponse(std::uint64_t delay);
    void secondResponse();
    void pump(bool finishSecond);
    std::uint64_t seekTime(std::int64_t target) const;

    // ---- reading ----
    std::uint64_t sectorPeriod() const;
    void beginRead();
    bool serviceSectorEvent(std::uint64_t now);
    int deliverSector(std::uint32_t lba);  // 0 failed, 1 data loaded, 2 XA audio
    bool loadDataFifo(std::uint32_t lba);
    void writeRequest(std::uint8_t value);
    int classifyStreamSector(const std::uint8_t* sector) const;  // 0 not routed, 1 play, 2 filtered out
    bool stopQueueFull(bool announce);

    std::uint64_t now() const { return clockNow != nullptr ? clockNow(clockContext) : 0; }

private:
    void reply(std::uint8_t type, std::initializer_list<std::uint8_t> bytes);
    void replyError(std::uint8_t reason);
    void presentHead();
    void acknowledge(std::uint8_t value);
    void writeInterruptEnable(std::uint8_t value);
    std::uint8_t readDataByte();
    void stopReading();
    // SeekL and SeekP: the first response; answers the delay of the second.
    std::uint64_t seek(bool forgetHeader);
    void arm(std::uint64_t origin);
    void disarm();
    void fillDataFifo(const std::uint8_t* sector);
    void emptyDataFifo();
    void routeAudio(const std::uint8_t* sector, std::uint32_t lba);
    void latchHeader(const std::uint8_t* sector);
    void runDueCommandStep(int step);
};

}  // namespace psx::cd
