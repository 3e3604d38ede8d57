// The call tables of the three BIOS vectors and the calls served by the dispatcher itself.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "hle/bios_hle.hpp"
#include "hle/bios_library.hpp"
#include "hle/guest_printf.hpp"

namespace psx::hle {

namespace {

constexpr InvalidationSource kStore = InvalidationSource::MappedStore;
// The buffer of B0:0x3F has one byte more than this, 512 in all, to leave room for a terminating
// zero.
constexpr std::size_t kMaxPutsLength = 511;

log::Channel g_biosChannel{"bios"};

// The four argument registers as they stood when dispatch began, so a routine that changes
// registers still sees the values the guest passed.
struct CallArguments {
    std::uint32_t a0, a1, a2, a3;
};

using CallRoutine = void (*)(BiosHle& bios, Core& core, const CallArguments& args);
using CallTable = std::array<CallRoutine, 256>;

// Builds a table at compile time. A number without a row stays null, which dispatch takes as not
// in this table; if a number had two rows, the later one would win.
constexpr CallTable makeTable(std::initializer_list<std::pair<std::uint8_t, CallRoutine>> rows) {
    CallTable table{};
    for (const auto& [number, routine] : rows) table[number] = routine;
    return table;
}

// Serves a call that has no effect beyond a fixed v0. The value is a template parameter because a
// table entry is a plain function pointer and cannot carry data.
template <std::uint32_t Value>
void answer(BiosHle&, Core& core, const CallArguments&) {
    core.regs[kRegV0] = Value;
}

template <EventOperation Operation>
void eventCall(BiosHle& bios, Core& core, const CallArguments& args) {
    core.regs[kRegV0] = bios.eventCall(Operation, args.a0);
}

// Leaves early when the channel is off, which spares four guest memory reads on each chain call.
void logChainCall(std::string_view name, Core& core, const CallArguments& args) {
    if (!g_biosChannel.enabled()) return;
    log::logf(log::kDebug, "bios", "{} prio={} elem=0x{:08X} -> [+0]=0x{:08X} [+4]=0x{:08X} [+8]=0x{:08X} [+C]=0x{:08X}",
              name, args.a0, args.a1, core.read32(args.a1), core.read32(args.a1 + 4), core.read32(args.a1 + 8),
              core.read32(args.a1 + 12));
}

constexpr CallTable kC0Calls = makeTable({
    {0x00, answer<0>}, {0x01, answer<0>}, {0x07, answer<0>}, {0x08, answer<0>},
    {0x0A, answer<0>}, {0x0C, answer<0>}, {0x12, answer<0>}, {0x1C, answer<0>},
    {0x02, [](BiosHle& bios, Core& core, const CallArguments& args) {
         // Logged before the chain is changed, so the four words shown are the element as the
         // guest passed it.
         logChainCall("SysEnqIntRP", core, args);
         bios.enqueueInterrupt(args.a0, args.a1);
         core.regs[kRegV0] = args.a1;
     }},
    {0x03, [](BiosHle& bios, Core& core, const CallArguments& args) {
         logChainCall("SysDeqIntRP", core, args);
         // The element alone picks what is removed; the priority in a0 is only logged. Both chain
         // calls answer with the element's address.
         bios.dequeueInterrupt(args.a1);
         core.regs[kRegV0] = args.a1;
     }},
});

constexpr CallTable kB0Calls = makeTable({
    {0x07, [](BiosHle& bios, Core& core, const CallArguments& args) {
         bios.deliverEvent(args.a0, args.a1);
         core.regs[kRegV0] = 0;
     }},
    {0x08, [](BiosHle& bios, Core& core, const CallArguments& args) {
         core.regs[kRegV0] = bios.openEvent(args.a0, args.a1, args.a2, args.a3);
     }},
    {0x09, eventCall<EventOperation::Close>},
    {0x0A, eventCall<EventOperation::Wait>},
    {0x0B, eventCall<EventOperation::Test>},
    {0x0C, eventCall<EventOperation::Enable>},
    {0x0D, eventCall<EventOperation::Disable>},
    {0x0E, answer<0xFF000000>},
    {0x0F, answer<1>}, {0x4B, answer<1>},
    {0x10, [](BiosHle&, Core& core, const CallArguments& args) { core.regs[kRegV0] = args.a0; }},
    {0x15, answer<0>}, {0x16, answer<0>}, {0x4A, answer<0>}, {0x5B, answer<0>},
    {0x17, [](BiosHle& bios, Core&, const CallArguments&) { BiosHle::returnFromException(bios.customExitActive != 0); }},
    {0x18, [](BiosHle& bios, Core& core, const CallArguments&) {
         bios.customExit = 0;
         core.regs[kRegV0] = 0;
     }},
    {0x19, [](BiosHle& bios, Core& core, const CallArguments& args) {
         bios.customExit = args.a0;
         bios.setCustomExit(args.a0);
         core.regs[kRegV0] = 0;
     }},
    {0x20, [](BiosHle& bios, Core& core, const CallArguments& args) {
         bios.undeliverEvent(args.a0, args.a1);
         core.regs[kRegV0] = 0;
     }},
    {0x3F, [](BiosHle&, Core& core, const CallArguments& args) {
         // Zero-filled, and passed on with the length that was read; printGuestString then cuts
         // the text at its first zero byte.
         std::array<char, kMaxPutsLength + 1> text{};
         const std::size_t length = core.readString(args.a0, text.data(), text.size());
         BiosHle::printGuestString({text.data(), length});
         core.regs[kRegV0] = 0;
     }},
    {0x56, [](BiosHle& bios, Core& core, const CallArguments&) {
         // The tables are written before their address is handed out. This row answers 0x8000F800
         // and the next 0x8000F000, and initKernelTables fills words at offsets from both.
         bios.initKernelTables();
         core.regs[kRegV0] = 0x8000F800;
     }},
    {0x57, [](BiosHle& bios, Core& core, const CallArguments&) {
         bios.initKernelTables();
         core.regs[kRegV0] = 0x8000F000;
     }},
});

constexpr CallTable kA0Calls = makeTable({
    {0x13, [](BiosHle& bios, Core& core, const CallArguments& args) {
         bios.saveJumpBuffer(args.a0);
         core.regs[kRegV0] = 0;
     }},
    {0x14, [](BiosHle&, Core&, const CallArguments& args) {
         log::logf(log::kError, "hle",
                   "A0:0x14 longjmp(buf=0x{:08X}, val={}) — tandrel has no guest unwind mechanism. Faking a return "
                   "here would resume the wrong continuation with the failed operation's state live. Refusing.",
                   args.a0, args.a1);
         // Ends the whole host process, so the guest gets no answer from this call.
         std::abort();
     }},
    {0x33, [](BiosHle& bios, Core& core, const CallArguments& args) { core.regs[kRegV0] = bios.heap.allocate(args.a0); }},
    {0x34, [](BiosHle& bios, Core& core, const CallArguments& args) {
         bios.heap.release(args.a0);
         core.regs[kRegV0] = 0;
     }},
    {0x37, [](BiosHle& bios, Core& core, const CallArguments& args) {
         // The full product: a count that wraps 32 bits is refused, not shrunk.
         const std::uint64_t bytes = std::uint64_t{args.a0} * args.a1;
         // With 0x10000 items of 0x10000 bytes the product is 0x100000000, which 32 bits would
         // have turned into a request for 0 bytes.
         const std::uint32_t block = bios.heap.allocate(bytes);
         // A failed allocation answers 0 and must not be cleared, since the loop would then write
         // from guest address 0 up.
         if (block != 0)
             for (std::uint32_t i = 0; i < bytes; ++i) core.write8(block + i, 0, kStore);
         core.regs[kRegV0] = block;
     }},
    {0x38, [](BiosHle& bios, Core& core, const CallArguments& args) {
         // A null old block makes this a plain allocation, even when the size is 0 too, because
         // this test comes first.
         if (args.a0 == 0) {
             core.regs[kRegV0] = bios.heap.allocate(args.a1);
             return;
         }
         if (args.a1 == 0) {
             bios.heap.release(args.a0);
             core.regs[kRegV0] = 0;
             return;
         }
         // The new block is taken while the old one is still held, so the heap needs room for
         // both. If that fails, the old block stays allocated with its contents and the answer is
         // 0.
         const std::uint32_t block = bios.heap.allocate(args.a1);
         const std::uint32_t oldSize = bios.heap.blockSize(args.a0);
         if (block != 0) {
             // Copies the smaller of the two sizes: growing from 16 to 64 bytes copies 16, and
             // shrinking from 64 to 16 also copies 16. The release has to follow the copy, which
             // still reads the old block.
             guestMemmove(core, block, args.a0, std::min(oldSize, args.a1), false);
             bios.heap.release(args.a0);
         }
         core.regs[kRegV0] = block;
     }},
    {0x39, [](BiosHle& bios, Core& core, const CallArguments& args) {
         log::logf(log::kInfo, "hle", "InitHeap(base=0x{:08X}, size=0x{:X} = {} bytes) from guest a0/a1", args.a0,
                   args.a1, args.a1);
         bios.heap.init(args.a0, args.a1);
         core.regs[kRegV0] = 0;
     }},
    {0x3F, [](BiosHle& bios, Core& core, const CallArguments&) {
         bios.guestPrintf();
         core.regs[kRegV0] = 0;
     }},
    {0x44, answer<0>}, {0x49, answer<0>}, {0x70, answer<0>}, {0x71, answer<0>}, {0x72, answer<0>},
});

}  // namespace

// Routes one call by vector letter and number, with the arguments taken from a0 to a3. A routine
// from the tables here sets v0 itself, and true means only that the call was taken. A C0 number
// without a row is refused at once, while A0 and B0 numbers without one are first offered to the
// card services if the machine has them.
bool BiosHle::dispatch(char letter, std::uint8_t number) {
    Core& core = core_;
    const CallArguments args{core.regs[kRegA0], core.regs[kRegA0 + 1], core.regs[kRegA0 + 2], core.regs[kRegA0 + 3]};
    log::logf(log::kDebug, "bios", "{}0:0x{:02X}(0x{:08X}, 0x{:08X}, 0x{:08X}, 0x{:08X}) from 0x{:08X}", letter, number,
              args.a0, args.a1, args.a2, args.a3, core.regs[kRegRa]);
    switch (letter) {
    case 'C':
        if (kC0Calls[number] == nullptr) return false;
        kC0Calls[number](*this, core, args);
        return true;
    case 'B':
        // The pads are asked first, so a number they take hides any row for it in kB0Calls.
        if (pads.call(core, number)) return true;
        if (kB0Calls[number] == nullptr) return services_ != nullptr && services_->cardCallB0(core, number);
        kB0Calls[number](*this, core, args);
        return true;
    case 'A':
        // The string library comes before kA0Calls, so a row there for a number the library serves
        // would never run.
        if (const LibraryRoutine routine = a0StringTable(number)) {
            routine(core, args.a0, args.a1, args.a2);
            return true;
        }
        // Kept out of the table because dispatch returns loadExec's own result, while a table
        // routine returns nothing.
        if (number == 0x51) return loadExec(core, fileReader);
        if (kA0Calls[number] == nullptr) return services_ != nullptr && services_->cardCallA0(core, number);
        kA0Calls[number](*this, core, args);
        return true;
    default:
        return false;
    }
}

// Does not say that dispatch will succeed: it is also true for numbers and letters that dispatch
// refuses.
bool BiosHle::isServedCall(char letter, std::uint8_t number) const {
    return !(letter == 'A' && a0StringTable(number) != nullptr);
}

// Stores a1 to a3 and the stack pointer, then lets the formatter pull arguments one by one through
// nextPrintfArgument. The index goes back to 0 so that each call starts at a1. These fields serve
// one printf at a time.
void BiosHle::guestPrintf() {
    printfArguments_[0] = core_.regs[kRegA0 + 1];
    printfArguments_[1] = core_.regs[kRegA0 + 2];
    printfArguments_[2] = core_.regs[kRegA0 + 3];
    printfSp_ = core_.regs[kRegSp];
    printfIndex_ = 0;
    printGuestString(formatGuestPrintf(core_, core_.regs[kRegA0], [this] { return nextPrintfArgument(); }));
}

// Indexes 0 to 2 come from the saved registers, the rest from the guest stack. Index 3 reads sp +
// 4 * 3 + 4 = sp + 16, just past the 16 bytes the MIPS calling convention reserves for a0 to a3.
std::uint32_t BiosHle::nextPrintfArgument() {
    const std::uint32_t index = printfIndex_++;
    if (index < 3) return printfArguments_[index];
    return core_.read32(printfSp_ + 4 * index + 4);
}

void BiosHle::printGuestString(std::string_view text) {
    // The cut comes before the newline test: in text with zero bytes after its newline, the
    // newline is not the last character until they are gone.
    if (const std::size_t end = text.find('\0'); end != std::string_view::npos) text = text.substr(0, end);
    if (text.ends_with('\n')) text.remove_suffix(1);
    log::logf(log::kDebug, "guest", "{}", text);
}

// Writes its words once per machine. Later calls return at the flag, so changes the guest has made
// to these words since then are kept.
void BiosHle::initKernelTables() {
    if (kernelTablesWritten != 0) return;
    kernelTablesWritten = 1;
    core_.write32(0x8000F16C, 0x8000E000, kStore);
    core_.write32(0x8000F800, 0x03E00008, kStore);
    core_.write32(0x8000F804, 0x00000000, kStore);
    core_.write32(0x8000F818, 0x00000C80, kStore);
}

}  // namespace psx::hle
