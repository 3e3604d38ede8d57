// Each section the machine itself keeps: written from one machine and applied to another it
// gives the same payload back, and every check refuses its payload with its message and leaves
// the value unread.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/gte/gte.hpp"
#include "hle/bios_hle.hpp"
#include "machine/code_images.hpp"
#include "machine/game_hardware.hpp"
#include "state/core_sections.hpp"
#include "state/device_sections.hpp"

namespace {

using namespace psx::state;
using Bytes = std::vector<std::uint8_t>;

// The output vector starts empty, so the result holds this one section and nothing else, and two
// results can be compared byte by byte.
template <class Section>
Bytes encode(const Section& section) {
    Bytes out;
    section.write(out);
    return out;
}

// Each call starts a reader of its own at the first byte. An empty result means the payload was
// refused and the reason is in error, so callers test the result before they dereference it.
template <class Section>
std::optional<Section> decode(const Bytes& bytes, std::string& error) {
    SectionReader in(bytes);
    return Section::read(in, error);
}

// Distinct values for every field, so that a field written to or read from the wrong place shows.
struct Pattern {
    std::uint32_t state = 0x9E3779B9;
    // A linear congruential step modulo 2^32. With an odd increment and a multiplier that is 1
    // modulo 4 it runs through every 32-bit value before one repeats, so two whole words drawn in
    // one fill always differ. The low bits repeat much sooner: the lowest three have a period of
    // 8.
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

// The order of the members matters, since they are built from top to bottom: core refers into the
// hardware object, and gte and bios are handed core. Moving hardware below them would make them
// refer to an object that does not exist yet.
struct Machine {
    std::unique_ptr<psx::GameHardware> hardware = psx::makeGameHardware();
    psx::Core& core = hardware->core;
    psx::Gte gte{&core};
    psx::hle::BiosHle bios{core};
};

// Puts a machine into a state that depends on the seed alone, so two seeds give two machines that
// differ in their drawn fields. Fields with a limited range are masked or set by hand, because a
// drawn word there could be refused when the payload is read back.
void fill(Machine& m, std::uint32_t seed) {
    Pattern p{seed};
    for (std::uint32_t& r : m.core.regs) r = p.next();
    m.core.regs[0] = 0;  // as every machine holds it
    for (std::uint32_t& r : m.core.cop0) r = p.next();
    m.core.pendingWork = p.next() & 7;
    // The top byte is taken because the low byte of the generator repeats after 256 draws, which
    // would fill RAM with one 256-byte block over and over and hide bytes moved by a multiple of
    // that.
    for (std::uint8_t& b : m.core.ram) b = static_cast<std::uint8_t>(p.next() >> 24);
    for (std::uint8_t& b : m.core.scratchpad) b = static_cast<std::uint8_t>(p.next() >> 24);
    for (auto& bank : m.gte.context.regs)
        for (std::uint32_t& r : bank) r = p.next();
    m.gte.context.FLAGS = p.next();
    // Initialisers in braces are evaluated from left to right, so the three draws reach the
    // members in their declared order on every compiler.
    for (auto& channel : m.core.dma.channels) channel = {p.next(), p.next(), p.next()};
    m.core.dma.mdec = {p.next(), p.next(), p.next(), p.next(), 1, 5};
    m.core.dma.dpcr = p.next();
    m.core.dma.dicr = p.next();
    // Seven bits, one for each of channels 0 to 6; a set bit 7 would make the section unreadable.
    m.core.dma.owed = p.next() & 0x7F;
    m.core.dma.spuTransferAddress = p.next();
    psx::MachineTiming& t = m.hardware->timing;
    t.stateWord = p.next();
    t.productFrame = p.next();
    t.total = p.next() | std::uint64_t{p.next()} << 32;
    t.counter2ModeWord = p.next() & 0x3FF;
    t.counter2TargetWord = p.next() & 0xFFFF;
    t.counter2Value = static_cast<std::uint16_t>(p.next());
    t.counter2Start = p.next();
    t.counter1Base = p.next();
    // Past 2^32 cycles: the clock's high words matter.
    t.clock.now = (psx::u128{7} << 64) | p.next();
    t.clock.lastBoundary = t.clock.now - 5;
    // The denominator must not be zero, or reading the timing section refuses it. The remainder on
    // the next line is kept below it, and both have bits above the low 64, so losing the high half
    // would show.
    t.fieldDenominator = (psx::u128{3} << 64) | 11;
    t.fieldRemainder = (psx::u128{2} << 64) | 1;
    t.vsyncWaitTarget = p.next();
    t.vsyncWaitBase = p.next();
    for (auto& slot : m.bios.eventSlots) slot = {1, p.next(), p.next(), p.next(), p.next(), 0x2000, p.next()};
    m.hardware->interrupts = {p.next() & 0x7FF, p.next() & 0x7FF};
    // The largest chain length that is accepted, so all eight elements and priorities count.
    m.bios.chainCount = 8;
    for (std::uint32_t& e : m.bios.chainElements) e = p.next();
    for (std::uint32_t& e : m.bios.chainPriorities) e = p.next() & 3;
    m.bios.inHandler = 1;
    m.bios.deliveringEvent = 1;
    m.bios.customExit = p.next();
    m.bios.customExitActive = 1;
    // The heap has to be initialised before blocks are taken from it. Two allocations of different
    // sizes leave it with more than one block to carry across.
    m.bios.heap.init(0x80100000, 0x10000);
    m.bios.heap.allocate(64);
    m.bios.heap.allocate(256);
    m.bios.kernelTablesWritten = 1;
    m.bios.pads = {.initialised = 1, .started = 1};
    m.bios.deviceCount = 4;
    m.bios.irqEnabled = 0;
    psx::PadSerialPort& port = m.hardware->padPort;
    port.mode = 0x0D;
    port.control = 0x1003;
    port.baud = 0x88;
    port.rx = 0x41;
    // Inside the accepted range of -1 to 3.
    port.position = 2;
    port.irq = 1;
    port.doneAt = p.next();
    port.ackAt = p.next();
    port.ackEndAt = p.next();
}

// Every section of a filled machine, applied to a machine filled otherwise, gives the same payload.
TEST(StateSections, EverySectionRoundTripsIntoAnotherMachine) {
    Machine a, b;
    fill(a, 1);
    fill(b, 2);
    // fill builds the same heap in every machine whatever the seed, so b is given another base and
    // size here. Without this a heap that was never applied would still compare equal.
    b.bios.heap.init(0x80000000, 0x100);
    std::string error;
    // Takes a section from a, sends it through bytes, applies what was read to b, then captures b
    // again and compares the two payloads. Comparing bytes means that no section needs an equality
    // operator. The ASSERT leaves only this lambda, so the sections after a refused one are still
    // checked.
    const auto check = [&](const char* name, auto capture, auto apply) {
        const auto saved = capture(a);
        const Bytes bytes = encode(saved);
        using Section = std::decay_t<decltype(saved)>;
        const std::optional<Section> read = decode<Section>(bytes, error);
        ASSERT_TRUE(read) << name << ": " << error;
        apply(*read, b);
        EXPECT_EQ(encode(capture(b)), bytes) << name;
    };
    check("cpu", [](Machine& m) { return CpuSection::capture(m.core); },
          [](const CpuSection& s, Machine& m) { s.applyTo(m.core); });
    check("scratchpad", [](Machine& m) { return ScratchpadSection::capture(m.core); },
          [](const ScratchpadSection& s, Machine& m) { s.applyTo(m.core); });
    check("gte", [](Machine& m) { return GteSection::capture(&m.gte); },
          [](const GteSection& s, Machine& m) { s.applyTo(&m.gte); });
    // The second argument does not come from the timing object and applyTo does not put it there.
    // Both captures get the same constant, so the payloads can match. The same holds for the
    // second argument of the sio capture below.
    check("timing", [](Machine& m) { return TimingSection::capture(m.hardware->timing, 0x123456789); },
          [](const TimingSection& s, Machine& m) { s.applyTo(m.hardware->timing); });
    check("dma", [](Machine& m) { return DmaSection::capture(m.core.dma); },
          [](const DmaSection& s, Machine& m) { s.applyTo(m.core.dma); });
    check("hle", [](Machine& m) { return HleSection::capture(m.bios, m.hardware->interrupts); },
          [](const HleSection& s, Machine& m) { s.applyTo(m.bios, m.hardware->interrupts); });
    check("sio", [](Machine& m) { return SioSection::capture(m.hardware->padPort, 0xFFF7); },
          [](const SioSection& s, Machine& m) { s.applyTo(m.hardware->padPort); });
    // The clock came back whole, past 2^64 in its 128-bit scale.
    EXPECT_TRUE(b.hardware->timing.clock.now == a.hardware->timing.clock.now);
    // The port holds a pointer to its machine. Had applying the section carried a's pointer over,
    // b's port would work on the wrong hardware.
    EXPECT_EQ(b.hardware->padPort.game, b.hardware.get()) << "the port keeps its own machine";
    EXPECT_EQ(b.core.dma.mdec.wedgeReported, 0) << "the pump may report again";

    // RAM: applied, and recompiled code over RAM and the scratchpad is dropped.
    const Bytes ram = encode(RamSection::capture(a.core));
    // RAM is compared directly with the live memory of a instead of going through check. Decoding
    // gives a staged copy and leaves b alone until applyTo.
    const auto staged = decode<RamSection>(ram, error);
    ASSERT_TRUE(staged) << error;
    staged->applyTo(b.core);
    EXPECT_TRUE(b.core.ram == a.core.ram);
}

TEST(StateSections, TheCpuSectionForcesR0AndClearsTheDispatchPc) {
    Machine a;
    fill(a, 3);
    CpuSection saved = CpuSection::capture(a.core);
    // The value is planted in the section, not in the machine, because fill leaves register 0 at
    // zero and a capture alone could not show that zero is enforced.
    saved.gpr[0] = 0x1234;
    // Set after the capture and nonzero, so the zero expected below can only come from applying
    // the section.
    a.core.dispatchPc = 0x80001000;
    std::string error;
    const auto read = decode<CpuSection>(encode(saved), error);
    ASSERT_TRUE(read) << error;
    read->applyTo(a.core);
    EXPECT_EQ(a.core.regs[0], 0u);
    EXPECT_EQ(a.core.dispatchPc, 0u);
}

TEST(StateSections, RawMemoryNeedsItsWholeSizeAndTakesMore) {
    std::string error;
    // One byte short of the 2 MiB of RAM. The parentheses matter: they ask for that many zero
    // bytes, where braces would make a list of one element.
    EXPECT_FALSE(decode<RamSection>(Bytes(2097151), error));
    EXPECT_EQ(error, "the ram section is 2097151 bytes; 2097152 were needed");
    // One byte too many is accepted, unlike one too few.
    EXPECT_TRUE(decode<RamSection>(Bytes(2097153), error));
    EXPECT_FALSE(decode<ScratchpadSection>(Bytes(1023), error));
    EXPECT_EQ(error, "the scratchpad section is 1023 bytes; 1024 were needed");
}

TEST(StateSections, AChangedScreenWordGetsAWholePixelCompanionAndAnUnchangedOneKeepsItsOwn) {
    Machine m;
    // The low half is x = 6 and the high half y = 5, while the companion below holds the finer
    // 6.25 and 5.5. Register 13 pairs with precise[1] and register 14 with precise[2].
    m.gte.context.regs[0][13] = 0x00050006;
    m.gte.context.precise[1] = {.x = 6.25f, .y = 5.5f, .depth = 3, .bias = 0, .tag = 9};
    m.gte.adjustActive = 1;
    struct Case {
        std::uint32_t word;
        float x, y;
    };
    // Each half is read as an 11-bit signed number: 0x3FF is 1023, 0x400 is 1024 - 2048 = -1024
    // and 0x7FF is 2047 - 2048 = -1. In 0x07FF0001 the low half gives x = 1 and the high half y =
    // -1.
    for (const Case c : {Case{0x03FF, 1023, 0}, Case{0x0400, -1024, 0}, Case{0x07FF, -1, 0},
                         Case{0x07FF0001, 1, -1}}) {
        // Captured afresh in each round, then changed in the section only, so applyTo meets a
        // register 14 that differs from the live one and a register 13 that does not. Each word
        // also differs from the one before it, or a round would count as unchanged.
        GteSection section = GteSection::capture(&m.gte);
        section.registers[14] = c.word;
        section.applyTo(&m.gte);
        EXPECT_EQ(m.gte.context.precise[2].x, c.x) << std::hex << c.word;
        EXPECT_EQ(m.gte.context.precise[2].y, c.y) << std::hex << c.word;
        EXPECT_EQ(m.gte.context.precise[2].depth, 0);
    }
    EXPECT_EQ(m.gte.context.precise[1].x, 6.25f) << "register 13 did not change";
    EXPECT_EQ(m.gte.context.precise[1].tag, 9u);
    EXPECT_EQ(m.gte.adjustActive, 0u) << "the depth adjust is cleared";
}

TEST(StateSections, AnImagesListEqualToTheRegistrysKeepsEveryImage) {
    Machine m;
    // The identity returned here is what tells an image that stayed from one published again over
    // the same range.
    const psx::ImageIdentity first = m.core.codeImages().add("boot", psx::packRange(0x10000, 0x20000), 0xAB);
    std::string error;
    const auto read = decode<ImagesSection>(encode(ImagesSection::capture(m.core)), error);
    ASSERT_TRUE(read) << error;
    // Makes sure the list really carries the image; two empty lists would be equal as well and
    // prove nothing.
    ASSERT_EQ(read->residencies.size(), 1u);
    read->applyTo(m.core);
    EXPECT_EQ(m.core.codeImages().find(0x10000), first) << "nothing was published again";
}

// One row of the refusal table. The function pointer hides the section type, so rows for different
// sections fit in one vector, and the message is an owned string because some rows format theirs
// from a payload size.
struct Refused {
    const char* what;
    Bytes payload;
    std::optional<std::string> (*decodeIt)(const Bytes&);
    std::string message;
};

// Gives nothing when the payload is accepted. That compares unequal to every expected message, so
// a check that stops refusing fails its row.
template <class Section>
std::optional<std::string> refusalOf(const Bytes& bytes) {
    std::string error;
    if (decode<Section>(bytes, error)) return std::nullopt;
    return error;
}

// The machine lives only for this call; the returned bytes are all that is left of it.
template <class Section>
Bytes savedOf(auto capture) {
    Machine m;
    fill(m, 4);
    return encode(capture(m));
}

// Overwrites four bytes, low byte first: 4097 is 0x1001 and becomes 01 10 00 00. The payload is
// taken by value, so the caller's copy stays whole for the next row. The position must leave room
// for four bytes, as nothing here checks it.
Bytes patched(Bytes bytes, std::size_t at, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
    return bytes;
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(StateSections, EveryCheckRefusesWithItsMessage) {
    const Bytes cpu = savedOf<CpuSection>([](Machine& m) { return CpuSection::capture(m.core); });
    const Bytes gte = savedOf<GteSection>([](Machine& m) { return GteSection::capture(&m.gte); });
    // Built without fill and with a single image, which keeps the payload small and the offsets
    // patched below fixed.
    const Bytes images = [] {
        Machine m;
        m.core.codeImages().add("boot", psx::packRange(0x10000, 0x20000), 0xAB);
        return encode(ImagesSection::capture(m.core));
    }();
    const Bytes timing = savedOf<TimingSection>([](Machine& m) { return TimingSection::capture(m.hardware->timing, 0x123456789); });
    // The owed interrupt bits are the last word of this payload, hence the offset of size - 4
    // below.
    const Bytes dma = savedOf<DmaSection>([](Machine& m) { return DmaSection::capture(m.core.dma); });
    // This payload ends with two words, the device count at size - 8 and the interrupts-enabled
    // flag at size - 4.
    const Bytes hle =
        savedOf<HleSection>([](Machine& m) { return HleSection::capture(m.bios, m.hardware->interrupts); });
    // The exchange position is a signed word at byte 11, so writing 0xFFFFFFFE there makes it -2.
    const Bytes sio = savedOf<SioSection>([](Machine& m) { return SioSection::capture(m.hardware->padPort, 0xFFFF); });
    // The messages below spell these sizes out, and a changed layout stops here first instead of
    // failing row after row.
    ASSERT_EQ(cpu.size(), 217u);
    ASSERT_EQ(gte.size(), 264u);
    // The hle payload: layout, 16 slots of 7 words, I_STAT, I_MASK, then the chain length.
    constexpr std::size_t kChain = 1 + 16 * 28 + 8;
    // Past the chain length come two arrays of 36 bytes, each a length word and eight words, then
    // seven single words: 457 + 4 + 72 + 28 = 561.
    constexpr std::size_t kHeapCount = kChain + 4 + 2 * 36 + 7 * 4;
    // The timing payload: 43 bytes of counters, the record's length word, then the record with
    // its version and the clock, boundary and remainder before the denominator.
    constexpr std::size_t kDenominator = 43 + 4 + 4 + 3 * 16;

    // Each row damages a copy of a good payload in one place, so only one check can answer. The
    // consumed count tells how far reading got. A wrong array length stops right after the length
    // word: 5 bytes for cpu, whose layout byte comes first, and 4 for gte, which has none. An
    // array longer than what is left also stops there, as in the gte payload cut to 10 bytes,
    // while a payload cut inside a single value is consumed to its end.
    const std::vector<Refused> cases{
        {"cpu layout 3", [&] { Bytes b = cpu; b[0] = 3; return b; }(), refusalOf<CpuSection>,
         "cpu section layout 3, this build writes 4"},
        {"cpu length 127", patched(cpu, 1, 127), refusalOf<CpuSection>,
         "the cpu section is 217 bytes and did not decode (5 consumed)"},
        {"cpu cut", cut(cpu, 216), refusalOf<CpuSection>, "the cpu section is 216 bytes and did not decode (216 consumed)"},
        {"gte length 255", patched(gte, 0, 255), refusalOf<GteSection>,
         "the gte section is 264 bytes and did not decode (4 consumed)"},
        {"gte cut", cut(gte, 10), refusalOf<GteSection>, "the gte section is 10 bytes and did not decode (4 consumed)"},
        {"images 4097", patched(images, 1, 4097), refusalOf<ImagesSection>, "images: 4097 residencies is past any machine's"},
        {"images ranges", patched(images, 1 + 4 + 4 + 4 + 8, 4097), refusalOf<ImagesSection>,
         "images: a residency of 4097 ranges is malformed"},
        {"images cut", cut(images, images.size() - 1), refusalOf<ImagesSection>,
         std::format("the images section is {} bytes and did not decode ({} consumed)", images.size() - 1,
                     images.size() - 1)},
        {"images layout", [&] { Bytes b = images; b[0] = 2; return b; }(), refusalOf<ImagesSection>,
         "images section layout 2, this build writes 1"},
        {"timing zero denominator",
         [&] { Bytes b = timing; std::fill_n(b.begin() + kDenominator, 16, 0); return b; }(), refusalOf<TimingSection>,
         "the timing section: timing record carries a zero display-phase denominator, which would divide by zero on "
         "the next pacing call"},
        {"timing cut", cut(timing, 40), refusalOf<TimingSection>,
         "the timing section is 40 bytes and did not decode (40 consumed)"},
        {"timing layout", [&] { Bytes b = timing; b[0] = 7; return b; }(), refusalOf<TimingSection>,
         "timing section layout 7, this build writes 8"},
        {"dma cut", cut(dma, 100), refusalOf<DmaSection>, "the dma section is 100 bytes and did not decode (100 consumed)"},
        {"dma owed past channel 6", patched(dma, dma.size() - 4, 0x80), refusalOf<DmaSection>,
         "the dma section carries owed DMA interrupt bits 0x80, outside the 7 channels"},
        {"dma layout", [&] { Bytes b = dma; b[0] = 9; return b; }(), refusalOf<DmaSection>,
         "dma section layout 9, this build writes 8"},
        {"hle chain 9", patched(hle, kChain, 9), refusalOf<HleSection>,
         "the hle section carries 9 registered interrupt elements, outside 0..8"},
        {"hle heap 4097", patched(hle, kHeapCount, 4097), refusalOf<HleSection>,
         "the hle section carries 4097 heap blocks, outside 0..4096"},
        {"hle devices 5", patched(hle, hle.size() - 8, 5), refusalOf<HleSection>,
         "the hle section carries 5 installed device control blocks, outside 0..4"},
        {"hle interrupts flag", patched(hle, hle.size() - 4, 2), refusalOf<HleSection>,
         "the hle section carries interrupts-enabled flag 2, outside 0..1"},
        {"hle chain array", patched(hle, kChain + 4, 31), refusalOf<HleSection>,
         std::format("the hle section is {} bytes and did not decode ({} consumed)", hle.size(), kChain + 8)},
        {"hle cut", cut(hle, hle.size() - 1), refusalOf<HleSection>,
         std::format("the hle section is {} bytes and did not decode ({} consumed)", hle.size() - 1, hle.size() - 1)},
        {"sio position 4", patched(sio, 11, 4), refusalOf<SioSection>,
         "the sio section carries exchange position 4, outside -1..3"},
        {"sio position -2", patched(sio, 11, 0xFFFFFFFE), refusalOf<SioSection>,
         "the sio section carries exchange position -2, outside -1..3"},
        {"sio cut", cut(sio, sio.size() - 1), refusalOf<SioSection>,
         std::format("the sio section is {} bytes and did not decode ({} consumed)", sio.size() - 1, sio.size() - 1)},
    };
    // EXPECT, not ASSERT, so every row is tried and a failure names its row.
    for (const Refused& c : cases) EXPECT_EQ(c.decodeIt(c.payload), c.message) << c.what;

    // The bounds themselves load.
    std::string error;
    // Raising the count to 4096 leaves the payload long enough, because the heap table is written
    // at its full length however few blocks are in use.
    EXPECT_TRUE(decode<HleSection>(patched(patched(hle, kChain, 8), kHeapCount, 4096), error)) << error;
    EXPECT_TRUE(decode<SioSection>(patched(sio, 11, 3), error)) << error;
    // 0x7F is all seven channels at once; the refused 0x80 is the next bit.
    EXPECT_TRUE(decode<DmaSection>(patched(dma, dma.size() - 4, 0x7F), error)) << error;
    // Read as a signed word this is -1, the lower bound.
    EXPECT_TRUE(decode<SioSection>(patched(sio, 11, 0xFFFFFFFF), error)) << error;
}

TEST(StateSections, TheHeapTableIsWrittenInFullWithOneBlockInUse) {
    Machine m;
    m.bios.heap.init(0x80100000, 0x1000);
    m.bios.heap.allocate(16);
    const Bytes one = encode(HleSection::capture(m.bios, m.hardware->interrupts));
    // The same region is initialised again, so the two captures differ only in the allocation.
    m.bios.heap.init(0x80100000, 0x1000);
    const Bytes none = encode(HleSection::capture(m.bios, m.hardware->interrupts));
    EXPECT_EQ(one.size(), none.size());
    // 49152 is 4096 blocks of 12 bytes, so the whole table must be present and not just the block
    // in use.
    EXPECT_GT(one.size(), 49152u);
}

}  // namespace
