#include "gpu/command_runner.hpp"

#include "gpu/command_fifo.hpp"
#include "gpu/command_table.hpp"
#include "gpu/draw_mode_commands.hpp"
#include "gpu/vram_transfer.hpp"

namespace psx::gpu {

namespace {

constexpr std::uint32_t kPolylineTerminatorMask = 0xF000F000;
constexpr std::uint32_t kPolylineTerminator = 0x50005000;

bool isGouraud(std::uint32_t opcode) { return (opcode & 0x10) != 0; }
bool isTextured(std::uint32_t opcode) { return (opcode & 0x04) != 0; }
bool isTexturedPolygon(std::uint32_t opcode) { return (opcode & 0xE4) == 0x24; }

// Words of the continuation of InCmd 1 or 2; 0 when the runner must not go on.
std::uint32_t continuationWords(GpuState& s) {
    if (s.DrawTimeAvail < 0) return 0;
    if (s.InCmd == kPhasePolyline) {
        if ((fifoHead(s.BlitterFIFO) & kPolylineTerminatorMask) == kPolylineTerminator) {
            fifoPop(s.BlitterFIFO);
            s.InCmd = kPhaseNone;
            return 0;
        }
        return isGouraud(s.InCmd_CC) ? 2 : 1;
    }
    return 1 + (isTextured(s.InCmd_CC) ? 1 : 0) + (isGouraud(s.InCmd_CC) ? 1 : 0);
}

void dispatch(GpuState& s, const CommandEntry& row, const std::uint32_t* words) {
    if (row.handlers[s.abr & 3][s.TexMode & 3] == nullptr) return;
    row.handlers[s.abr & 3][handlerColumn(s.MaskEvalAND != 0, s.TexMode)](s, words);
}

// Runs a command whose words are out of the FIFO (zero past them, up to 16).
void runCommandWords(GpuState& s, const CommandEntry& row, const std::uint32_t* words) {
    const std::uint32_t opcode = words[0] >> 24;
    if (row.stateCommand == 0) s.DrawTimeAvail -= 2;
    if (isTexturedPolygon(opcode)) {
        setTexturePage(s, words[isGouraud(opcode) ? 5 : 4] >> 16);
    } else if (opcode >= 0xC0 && opcode <= 0xDF) {
        beginReadBack(s, words);
        return;
    } else if (opcode >= 0xA0 && opcode <= 0xBF) {
        beginUpload(s, words);
        return;
    } else if (opcode >= 0x80 && opcode <= 0x9F) {
        copyVram(s, words);
        return;
    }
    dispatch(s, row, words);
}

// Takes the command's words out of the FIFO and runs it; kept apart from runCommands, which
// most words leave early, waiting for the rest of their command.
[[gnu::noinline]] void runHeadCommand(GpuState& s, const CommandTable& table, const CommandEntry& row,
                                      std::uint32_t needed, bool continuation) {
    ++s.CommandsRun;
    // Large enough for every row, so a handler never reads past its words.
    std::uint32_t words[kCommandWordsMax] = {};
    for (std::uint32_t i = 0; i < needed; ++i) words[i] = fifoPop(s.BlitterFIFO);

    if (continuation) {
        dispatch(s, table[s.InCmd_CC], words);
        return;
    }
    runCommandWords(s, row, words);
}

}  // namespace

bool runWholeCommand(GpuState& s, std::span<const std::uint32_t> words) {
    if (words.empty() || words.size() > kCommandWordsMax) return false;
    const CommandEntry& row = commandTable()[words[0] >> 24];
    if (s.InCmd != kPhaseNone || s.BlitterFIFO.in_count != 0 || words.size() != row.wordCount ||
        (s.DrawTimeAvail < 0 && row.stateCommand == 0))
        return false;
    // The FIFO ends as the words would leave it, each having passed through its ring.
    CommandFifo& fifo = s.BlitterFIFO;
    std::uint32_t copy[kCommandWordsMax] = {};
    std::uint32_t at = fifo.write_pos;
    for (std::size_t i = 0; i < words.size(); ++i) {
        copy[i] = words[i];
        fifo.data[at & 0x1F] = words[i];
        at = (at + 1) & 0x1F;
    }
    const auto count = static_cast<std::uint32_t>(words.size());
    fifo.write_pos = at;
    fifo.read_pos = (fifo.read_pos + count) & 0x1F;
    ++s.CommandsRun;
    runCommandWords(s, row, copy);
    return true;
}

void runCommands(std::uint32_t count) {
    GpuState& s = processState();
    if (count == 0) return;
    if (s.InCmd == kPhaseUpload) {
        uploadWord(s, fifoPop(s.BlitterFIFO));
        return;
    }

    const bool continuation = s.InCmd == kPhasePolyline || s.InCmd == kPhaseQuadHalf;
    const CommandTable& table = commandTable();
    const CommandEntry& row = table[fifoHead(s.BlitterFIFO) >> 24];
    std::uint32_t needed = 0;
    if (continuation) {
        needed = continuationWords(s);
        if (needed == 0) return;
    } else if (s.InCmd == kPhaseNone) {
        if (s.DrawTimeAvail < 0 && row.stateCommand == 0) return;
        needed = row.wordCount;
    } else {
        return;  // a read-back runs; its words wait
    }
    if (count < needed) return;
    runHeadCommand(s, table, row, needed, continuation);
}

}  // namespace psx::gpu
